// Windows and OS/2 BMP: 1, 2, 4, 8, 16, 24 or 32 bits per pixel,
// uncompressed, RLE8, RLE4 or in bit fields. Numbers are little-endian.
//
//   0  "BM"     2  file size     6  reserved     10 offset of the pixel data
//   14 info header size:
//        12      OS/2 1.x: 18 width (16 bits)  20 height (16 bits)
//                22 planes  24 bits per pixel
//        16-64   OS/2 2.x, any length from 16 on: the fields below as far as
//                they go, the rest taken as 0
//        40      Windows; 52 and 56 add masks; 108 (V4) and 124 (V5) more
//   Windows and OS/2 2.x:
//        18 width  22 height (negative: rows top-down)  26 planes
//        28 bits per pixel  30 compression  34 pixel data size (not used)
//        46 colours used  54 red, 58 green, 62 blue mask  66 alpha mask
//   Compression: 0 none; 1 RLE8; 2 RLE4; 3 bit fields (OS/2: Huffman);
//        4 JPEG (OS/2: RLE24); 5 PNG; 6 bit fields with alpha.
//   With a 40-byte header the masks of bit fields (3, or 4 with alpha)
//   follow it; otherwise they are the header's own.
//   Then the palette, up to 8 bits: 2^bits entries, or the colours used
//   when not 0, or as many as fit before the pixel data; blue, green, red,
//   and a zero byte except in OS/2 1.x's.
// Rows, bottom-up unless the height is negative, each padded to a multiple
// of 4 bytes; pixels left to right, the leftmost in the most significant
// bits; 24 bits are blue, green, red; 16 and 32 bits a little-endian number
// whose masks give red, green and blue (by default 5-5-5 and 8-8-8).
//
// RLE data runs bottom-up as pairs of bytes: n > 0, then a value: n pixels
// of it (RLE4: its high and low nibble by turns); or 0, then 0: end of
// line; 1: end of picture; 2, dx, dy: move right dx and up dy; n >= 3: n
// pixels follow as stored, padded to an even count of bytes. Pixels no run
// reaches are index 0; a run past the row's end stops at it.
#include <algorithm>
#include <cerrno>
#include <vector>

#include "formats/image_reader.h"
#include "picture/byte_order.h"
#include "picture/failure.h"

namespace {

constexpr int FileHeaderSize = 14;
// The most of the info header read: up to the blue mask's end.
constexpr uint32_t InfoFieldsRead = 52;

enum Compression : uint32_t { None = 0, RLE8 = 1, RLE4 = 2, BitFields = 3, JPEG = 4, PNG = 5, AlphaBitFields = 6 };

// One colour of a pixel in bit fields: its bits, moved down, scaled to 8.
struct Channel {
    uint32_t mask = 0;
    int shift = 0;
    uint64_t most = 0;  // the field's largest value; 0 for no field
    uint32_t Of(uint32_t pixel) const {
        return most == 0 ? 0 : uint32_t(uint64_t((pixel & mask) >> shift) * 255 / most);
    }
};

// Where the decoding of one stored row of RLE data begins: the offset of
// its first pair and the column it starts at; -1 for a row no data reaches.
struct RowStart {
    long long offset = -1;
    int x = 0;
};

struct BMPReader : ImageReader {
    FILE* in;
    std::string label;
    int bits = 0;
    uint32_t compression = None;
    bool bottomUp = true;
    long long dataOffset = 0;
    size_t rowBytes = 0;
    int row = 0;
    Channel red, green, blue;
    bool plainMasks = false;  // 32 bits of blue, green, red and one more byte
    // One row as stored, rowBytes long: fread stores exactly rowBytes. The
    // last byte ReadRow reads is 4w - 1 (32 bits), 3w - 1 (24), 2w - 1 (16),
    // w - 1 (8) or (w - 1) * bits / 8 (1, 2 and 4), each below w * bits / 8
    // rounded up, which rowBytes rounds up further to a multiple of 4.
    // RLE data fills no buffer: it is read a byte at a time.
    std::vector<uint8_t> data;

    // RLE only: where each stored row's data begins, bottom row first, and
    // the stored row in which the data ends early (height when it does not).
    std::vector<RowStart> starts;
    int cutRow = 0;

    void ReadRow(uint32_t* pixels) override {
        if (compression == RLE8 || compression == RLE4) {
            ReadRLERow(pixels);
        } else {
            ReadStoredRow(pixels);
        }
        row++;
    }

    void ReadStoredRow(uint32_t* pixels) {
        const long long fileRow = bottomUp ? height - 1 - row : row;
        if (fseeko(in, off_t(dataOffset + fileRow * (long long)rowBytes), SEEK_SET) != 0)
            throw Failure(FailureKind::Read, SystemError(label, errno));
        if (std::fread(data.data(), 1, rowBytes, in) != rowBytes) {
            if (std::ferror(in)) throw Failure(FailureKind::Read, SystemError(label, errno));
            throw Failure(FailureKind::Truncated, label + ": BMP ends in picture row " + std::to_string(row));
        }
        const uint8_t* p = data.data();
        switch (bits) {
            case 24:
                for (int x = 0; x < width; x++, p += 3) pixels[x] = uint32_t(p[2]) << 16 | p[1] << 8 | p[0];
                break;
            case 32:
                if (plainMasks) {
                    for (int x = 0; x < width; x++, p += 4) pixels[x] = uint32_t(p[2]) << 16 | p[1] << 8 | p[0];
                } else {
                    for (int x = 0; x < width; x++, p += 4) pixels[x] = Colour(Little32(p));
                }
                break;
            case 16:
                for (int x = 0; x < width; x++, p += 2) pixels[x] = Colour(Little16(p));
                break;
            case 8:
                for (int x = 0; x < width; x++) pixels[x] = p[x];
                break;
            default: {  // 1, 2 and 4: fields in each byte from the most significant end
                const unsigned mask = (1u << bits) - 1, perByte = 8 / unsigned(bits);
                for (int x = 0; x < width; x++) {
                    const unsigned shift = 8 - unsigned(bits) * (unsigned(x) % perByte + 1);
                    pixels[x] = (p[unsigned(x) / perByte] >> shift) & mask;
                }
            }
        }
    }

    uint32_t Colour(uint32_t pixel) const { return red.Of(pixel) << 16 | green.Of(pixel) << 8 | blue.Of(pixel); }

    void ReadRLERow(uint32_t* pixels) {
        const int stored = height - 1 - row;
        if (stored >= cutRow)
            throw Failure(FailureKind::Truncated, label + ": BMP ends in picture row " + std::to_string(height - 1 - cutRow));
        std::fill_n(pixels, width, 0);
        const RowStart& start = starts[size_t(stored)];
        if (start.offset < 0) return;
        if (fseeko(in, off_t(start.offset), SEEK_SET) != 0) throw Failure(FailureKind::Read, SystemError(label, errno));
        DecodeRLERow(start, pixels, stored);
    }

    // How a row of RLE data ended: in `next` the stored row the data goes
    // on in (height or more at the picture's end) and where; `cut` when the
    // data ran out first.
    struct RowEnd {
        int next = 0;
        RowStart start;
        bool cut = false;
    };

    // Decodes stored row `stored` from `start`, the input already there,
    // into `pixels` when not null (which then hold `width` zeros), else only
    // finding where it ends. Every run stores its pixels at x up to width - 1
    // at most: runs stop at the row's end, and a stored run that would pass
    // it is refused.
    RowEnd DecodeRLERow(const RowStart& start, uint32_t* pixels, int stored) {
        RowEnd end;
        long long at = start.offset;
        int x = start.x;
        auto next = [&](int& byte) {
            byte = std::getc(in);
            if (byte == EOF) {
                if (std::ferror(in)) throw Failure(FailureKind::Read, SystemError(label, errno));
                return false;
            }
            at++;
            return true;
        };
        const bool four = compression == RLE4;
        for (;;) {
            int count, value;
            if (!next(count) || !next(value)) {
                // The top row filled to its end needs no end of picture.
                end.cut = !(stored == height - 1 && x == width);
                end.next = height;
                return end;
            }
            if (count > 0) {
                const int n = std::min(count, width - x);
                if (pixels) {
                    for (int i = 0; i < n; i++)
                        pixels[x + i] = four ? (i % 2 == 0 ? value >> 4 : value & 15) : value;
                }
                x += n;
                continue;
            }
            if (value == 0 || value == 1) {  // end of line, end of picture
                end.next = value == 0 ? stored + 1 : height;
                end.start = {at, 0};
                return end;
            }
            if (value == 2) {  // a move right and up
                int dx, dy;
                if (!next(dx) || !next(dy)) {
                    end.cut = true;
                    end.next = height;
                    return end;
                }
                x = std::min(x + dx, width);
                if (dy == 0) continue;
                end.next = stored + dy;
                end.start = {at, x};
                return end;
            }
            // `value` pixels as stored, in whole bytes padded to an even count.
            if (value > width - x)
                throw Failure(FailureKind::Image, label + ": BMP's RLE data runs past the end of picture row " +
                              std::to_string(height - 1 - stored));
            const int bytes = four ? (value + 1) / 2 : value;
            for (int i = 0; i < bytes + bytes % 2; i++) {
                int byte;
                if (!next(byte)) {
                    end.cut = true;
                    end.next = height;
                    return end;
                }
                if (!pixels || i >= bytes) continue;
                if (!four) {
                    pixels[x + i] = uint32_t(byte);
                } else {
                    pixels[x + 2 * i] = uint32_t(byte >> 4);
                    if (2 * i + 1 < value) pixels[x + 2 * i + 1] = uint32_t(byte & 15);
                }
            }
            x += value;
        }
    }

    // Finds where each stored row's RLE data begins, reading it all once.
    void FindRLERows() {
        // One entry a row: at most 32767, as CheckImageSize has made sure.
        starts.assign(size_t(height), RowStart{});
        cutRow = height;
        if (fseeko(in, off_t(dataOffset), SEEK_SET) != 0) throw Failure(FailureKind::Read, SystemError(label, errno));
        RowStart start{dataOffset, 0};
        for (int stored = 0; stored < height;) {
            starts[size_t(stored)] = start;
            const RowEnd end = DecodeRLERow(start, nullptr, stored);
            if (end.cut) {
                cutRow = stored;
                return;
            }
            stored = end.next;
            start = end.start;
        }
    }
};

void ReadExactly(FILE* in, uint8_t* bytes, size_t n, const std::string& label, const char* what) {
    if (std::fread(bytes, 1, n, in) == n) return;
    if (std::ferror(in)) throw Failure(FailureKind::Read, SystemError(label, errno));
    throw Failure(FailureKind::Truncated, label + ": BMP ends in its " + what);
}

std::string HexMask(uint32_t mask) {
    char text[11];  // "0x" and at most 8 hex digits, and the terminating zero
    std::snprintf(text, sizeof text, "0x%X", unsigned(mask));
    return text;
}

// The channel of `mask`, which must be one run of set bits.
Channel MaskChannel(uint32_t mask, const char* name, const std::string& label) {
    Channel c;
    c.mask = mask;
    if (mask == 0) return c;
    while (!(mask >> c.shift & 1)) c.shift++;
    const uint64_t field = uint64_t(mask) >> c.shift;
    if ((field & (field + 1)) != 0)
        throw Failure(FailureKind::Image, label + ": BMP's " + name + " mask " + HexMask(mask) + " is not one run of bits");
    c.most = field;
    return c;
}

std::string CompressionName(uint32_t compression, bool os2) {
    switch (compression) {
        case RLE8: return " (RLE8)";
        case RLE4: return " (RLE4)";
        case BitFields: return os2 ? " (OS/2 Huffman)" : " (bit fields)";
        case JPEG: return os2 ? " (OS/2 RLE24)" : " (embedded JPEG)";
        case PNG: return " (embedded PNG)";
        case AlphaBitFields: return " (bit fields with alpha)";
        default: return "";
    }
}

}  // namespace

bool BeginsAsBMP(std::span<const uint8_t> start) {
    if (start.size() < InputTestLength || start[0] != 'B' || start[1] != 'M') return false;
    const uint32_t info = Little32(&start[14]);
    return info == 12 || (info >= 16 && info <= 64) || info == 108 || info == 124;
}

std::unique_ptr<ImageReader> OpenBMPReader(FILE* in, const std::string& label, const ImageLimits& limits) {
    auto reader = std::make_unique<BMPReader>();
    reader->in = in;
    reader->label = label;
    // The file header and the first InfoFieldsRead bytes of the info header,
    // zero past what it holds. The reads store bytes 0 to 17, then 18 up to
    // 14 + the info header's size, at most 14 + InfoFieldsRead; the last
    // field looked at, the blue mask, is bytes 62 to 65.
    uint8_t head[FileHeaderSize + InfoFieldsRead] = {};
    ReadExactly(in, head, FileHeaderSize + 4, label, "header");
    const uint32_t infoSize = Little32(head + 14);
    if (infoSize != 12 && infoSize < 16)
        throw Failure(FailureKind::Image, label + ": BMP info header of " + std::to_string(infoSize) + " bytes is not one of 12 or 16 and more");
    const bool os1 = infoSize == 12;
    // OS/2 2.x's header is 16 to 64 bytes; Windows' 40, 52, 56, 108 or 124.
    const bool os2 = os1 || (infoSize <= 64 && infoSize != 40 && infoSize != 52 && infoSize != 56);
    ReadExactly(in, head + FileHeaderSize + 4, std::min(infoSize, InfoFieldsRead) - 4, label, "header");

    long long width, height;
    uint32_t compression = None, coloursUsed = 0;
    if (os1) {
        width = Little16(head + 18);
        height = Little16(head + 20);
        reader->bits = Little16(head + 24);
    } else {
        width = int32_t(Little32(head + 18));
        height = int32_t(Little32(head + 22));
        reader->bits = Little16(head + 28);
        compression = Little32(head + 30);
        coloursUsed = Little32(head + 46);
    }
    const int bits = reader->bits;
    const std::string kind = "BMP compression " + std::to_string(compression) + CompressionName(compression, os2);
    const bool masked = !os2 && (compression == BitFields || compression == AlphaBitFields);
    const bool coded = compression == RLE8 || compression == RLE4;
    // Embedded JPEG and PNG data may give 0 bits per pixel: named first.
    if (!coded && !masked && compression != None)
        throw Failure(FailureKind::Image, label + ": " + kind + " is not read; only none, RLE8, RLE4 and bit fields are");
    if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        throw Failure(FailureKind::Image, label + ": BMP of " + std::to_string(bits) +
                      " bits per pixel; only 1, 2, 4, 8, 16, 24 and 32 are read");
    if (coded) {
        const int needed = compression == RLE8 ? 8 : 4;
        if (bits != needed)
            throw Failure(FailureKind::Image, label + ": " + kind + " of " + std::to_string(bits) + " bits per pixel; it takes " +
                          std::to_string(needed));
        if (height < 0) throw Failure(FailureKind::Image, label + ": " + kind + " with rows top-down; such rows run bottom-up");
    } else if (masked && bits < 16) {
        throw Failure(FailureKind::Image, label + ": " + kind + " of " + std::to_string(bits) + " bits per pixel; they take 16, 24 or 32");
    }
    reader->compression = compression;
    reader->bottomUp = height > 0;
    if (height < 0) height = -height;
    CheckImageSize(width, height, label, limits);
    reader->width = int(width);
    reader->height = int(height);

    // The masks of red, green and blue, in the header or in the 12 bytes
    // after a 40-byte one (16 with alpha, whose mask is not used).
    long long tableStart = FileHeaderSize + infoSize;
    uint32_t masks[3] = {};
    if (masked) {
        const int count = compression == AlphaBitFields ? 4 : 3;
        if (infoSize == 40) {
            uint8_t after[16];  // the 4 masks at most, 4 bytes each
            ReadExactly(in, after, size_t(4 * count), label, "masks");
            for (int i = 0; i < 3; i++) masks[i] = Little32(after + 4 * i);
            tableStart += 4 * count;
        } else {  // 52 bytes or more, as os2 is false
            for (int i = 0; i < 3; i++) masks[i] = Little32(head + 54 + 4 * i);
        }
    }
    if (bits == 16 || bits == 32) {
        if (!masked || (masks[0] == 0 && masks[1] == 0 && masks[2] == 0)) {
            // The masks of no bit fields, and of none given.
            masks[0] = bits == 16 ? 0x7C00 : 0xFF0000;
            masks[1] = bits == 16 ? 0x3E0 : 0xFF00;
            masks[2] = bits == 16 ? 0x1F : 0xFF;
        }
    } else if (masked && (masks[0] != 0xFF0000 || masks[1] != 0xFF00 || masks[2] != 0xFF)) {
        // 24 bits take their one layout; the loop reads it without masks.
        throw Failure(FailureKind::Image, label + ": " + kind + " of 24 bits per pixel is read only as blue, green, red");
    }
    const char* names[] = {"red", "green", "blue"};
    for (int i = 0; i < 3; i++) {
        if (bits < 32 && masks[i] >> bits != 0)
            throw Failure(FailureKind::Image, label + ": BMP's " + names[i] + " mask " + HexMask(masks[i]) + " reaches past its " +
                          std::to_string(bits) + " bits");
        for (int j = 0; j < i; j++)
            if (masks[i] & masks[j])
                throw Failure(FailureKind::Image, label + ": BMP's " + names[j] + " and " + names[i] + " masks " + HexMask(masks[j]) +
                              " and " + HexMask(masks[i]) + " overlap");
    }
    reader->red = MaskChannel(masks[0], names[0], label);
    reader->green = MaskChannel(masks[1], names[1], label);
    reader->blue = MaskChannel(masks[2], names[2], label);
    reader->plainMasks = masks[0] == 0xFF0000 && masks[1] == 0xFF00 && masks[2] == 0xFF;

    // The pixel data begins where the header says; an offset of 0, or one
    // at the palette's start, stands for right after the palette.
    const long long offset = Little32(head + 10);
    if (offset != 0 && offset < tableStart)
        throw Failure(FailureKind::Image, label + ": BMP's pixel data offset " + std::to_string(offset) + " lies inside its headers");
    reader->dataOffset = std::max(offset, tableStart);
    if (bits <= 8) {
        // At most 1 << bits <= 256 entries, and indices of at most 8 bits;
        // fewer entries than the indices reach are left to the survey. A
        // palette cut short by the pixel data ends there.
        const uint32_t most = 1u << bits;
        const size_t entrySize = os1 ? 3 : 4;
        uint32_t entries = coloursUsed == 0 || coloursUsed > most ? most : coloursUsed;
        if (offset > tableStart)
            entries = uint32_t(std::min<long long>(entries, (offset - tableStart) / (long long)entrySize));
        if (entries == 0) throw Failure(FailureKind::Image, label + ": BMP of " + std::to_string(bits) + " bits per pixel has no palette");
        if (offset <= tableStart) reader->dataOffset = tableStart + (long long)(entries * entrySize);
        // Read whole; entry i's last byte is at i * entrySize + 2.
        std::vector<uint8_t> table(entries * entrySize);
        if (fseeko(in, off_t(tableStart), SEEK_SET) != 0) throw Failure(FailureKind::Read, SystemError(label, errno));
        ReadExactly(in, table.data(), table.size(), label, "palette");
        for (uint32_t i = 0; i < entries; i++) {
            const uint8_t* e = &table[i * entrySize];
            reader->palette.push_back(uint32_t(e[2]) << 16 | e[1] << 8 | e[0]);
        }
    }
    if (coded) {
        reader->FindRLERows();
    } else {
        // At most 131,068 bytes: 32767 pixels of 32 bits.
        reader->rowBytes = (size_t(width) * size_t(bits) + 31) / 32 * 4;
        reader->data.resize(reader->rowBytes);
    }
    return reader;
}
