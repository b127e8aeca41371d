// Windows BMP, uncompressed, at 1, 4, 8 or 24 bits per pixel.
//
//   0  "BM"     2  file size     6  reserved     10 offset of the pixel data
//   14 info header size: 12 (OS/2) or 40 and more (Windows; later versions
//      add fields after the first 40 bytes, which are the same)
//   OS/2:    18 width (16 bits)  20 height (16 bits)  22 planes  24 bits per pixel
//   Windows: 18 width  22 height (negative: rows top-down)  26 planes
//            28 bits per pixel  30 compression (0: none)  46 colours used
//   then the palette: 2^bits entries (Windows: the colours used, when not 0)
//   of blue, green, red, and a zero byte except in OS/2's.
// Rows, bottom-up unless the height is negative, each padded to a multiple
// of 4 bytes; pixels left to right, the leftmost in the most significant
// bits; 24 bits are blue, green, red.
#include <cerrno>
#include <vector>

#include "formats/image_reader.h"
#include "picture/byte_order.h"
#include "picture/failure.h"

namespace {

constexpr int FileHeaderSize = 14;

struct BMPReader : ImageReader {
    FILE* in;
    std::string label;
    int bits = 0;
    bool bottomUp = true;
    long long dataOffset = 0;
    size_t rowBytes = 0;
    int row = 0;
    // One row as stored, rowBytes long: fread stores exactly rowBytes. The
    // last byte ReadRow reads is 3w - 1 (24 bits), w - 1 (8) or
    // (w - 1) * bits / 8 (1 and 4), each below w * bits / 8 rounded up, which
    // rowBytes rounds up further to a multiple of 4.
    std::vector<uint8_t> data;

    void ReadRow(uint32_t* pixels) override {
        const long long fileRow = bottomUp ? height - 1 - row : row;
        if (fseeko(in, off_t(dataOffset + fileRow * (long long)rowBytes), SEEK_SET) != 0)
            throw Failure(SystemError(label, errno));
        if (std::fread(data.data(), 1, rowBytes, in) != rowBytes) {
            if (std::ferror(in)) throw Failure(SystemError(label, errno));
            throw Failure(label + ": BMP ends in picture row " + std::to_string(row));
        }
        const uint8_t* p = data.data();
        switch (bits) {
            case 24:
                for (int x = 0; x < width; x++, p += 3) pixels[x] = uint32_t(p[2]) << 16 | p[1] << 8 | p[0];
                break;
            case 8:
                for (int x = 0; x < width; x++) pixels[x] = p[x];
                break;
            default: {  // 1 and 4: fields in each byte from the most significant end
                const unsigned mask = (1u << bits) - 1, perByte = 8 / unsigned(bits);
                for (int x = 0; x < width; x++) {
                    const unsigned shift = 8 - unsigned(bits) * (unsigned(x) % perByte + 1);
                    pixels[x] = (p[unsigned(x) / perByte] >> shift) & mask;
                }
            }
        }
        row++;
    }
};

void ReadExactly(FILE* in, uint8_t* bytes, size_t n, const std::string& label, const char* what) {
    if (std::fread(bytes, 1, n, in) == n) return;
    if (std::ferror(in)) throw Failure(SystemError(label, errno));
    throw Failure(label + ": BMP ends in its " + what);
}

}  // namespace

std::unique_ptr<ImageReader> OpenBMPReader(FILE* in, const std::string& label) {
    auto reader = std::make_unique<BMPReader>();
    reader->in = in;
    reader->label = label;
    // The file header and the first 40 bytes of the info header. The reads
    // store bytes 0 to 17, then 18 to 25 (OS/2) or 18 to 53 (Windows); the
    // last field read, the colours used, is bytes 46 to 49.
    uint8_t head[FileHeaderSize + 40] = {};
    ReadExactly(in, head, FileHeaderSize + 4, label, "header");
    const uint32_t infoSize = Little32(head + 14);
    const bool os2 = infoSize == 12;
    if (!os2 && infoSize < 40)
        throw Failure(label + ": BMP info header of " + std::to_string(infoSize) + " bytes is not one of 12 or 40 and more");
    ReadExactly(in, head + FileHeaderSize + 4, (os2 ? 12 : 40) - 4, label, "header");

    long long width, height;
    uint32_t compression = 0, coloursUsed = 0;
    if (os2) {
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
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24)
        throw Failure(label + ": BMP of " + std::to_string(bits) + " bits per pixel; only 1, 4, 8 and 24 are read");
    if (compression != 0)
        throw Failure(label + ": BMP compression " + std::to_string(compression) + "; only uncompressed BMP is read");
    reader->bottomUp = height > 0;
    if (height < 0) height = -height;
    CheckImageSize(width, height, label);
    reader->width = int(width);
    reader->height = int(height);
    reader->dataOffset = Little32(head + 10);
    // At most 98,304 bytes: 32767 pixels of 24 bits.
    reader->rowBytes = (size_t(width) * size_t(bits) + 31) / 32 * 4;
    reader->data.resize(reader->rowBytes);

    if (bits <= 8) {
        // At most 1 << bits <= 256 entries, and indices of at most 8 bits;
        // fewer entries than the indices reach are left to the survey.
        const uint32_t most = 1u << bits;
        const uint32_t entries = coloursUsed == 0 || coloursUsed > most ? most : coloursUsed;
        const size_t entrySize = os2 ? 3 : 4;
        // Read whole; entry i's last byte is at i * entrySize + 2.
        std::vector<uint8_t> table(entries * entrySize);
        if (std::fseek(in, long(FileHeaderSize + infoSize), SEEK_SET) != 0) throw Failure(SystemError(label, errno));
        ReadExactly(in, table.data(), table.size(), label, "palette");
        for (uint32_t i = 0; i < entries; i++) {
            const uint8_t* e = &table[i * entrySize];
            reader->palette.push_back(uint32_t(e[2]) << 16 | e[1] << 8 | e[0]);
        }
    }
    return reader;
}
