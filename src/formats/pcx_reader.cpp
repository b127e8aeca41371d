// PCX, run-length encoded, with 1 to 3 planes of one bit per pixel or one
// plane of 8 bits.
//
// Header, 128 bytes, 16-bit fields little-endian:
//   0  manufacturer 0x0A   1  version   2  encoding 1 (run-length)
//   3  bits per pixel in each plane: 1 or 8
//   4  window left   6  top   8  right   10 bottom (the last pixel's column and row)
//   16 palette: 16 entries of red, green, blue, for 2 and 3 planes
//   65 planes: 1 to 3 with 1 bit, 1 with 8 bits
//   66 bytes per plane row
// Then each row from the top, its plane rows in order; pixel x's value has
// bit k from plane k (1 bit), or is the byte of plane 0 (8 bits). The data is
// one run-length coded stream: a byte 0xC0 + m (m from 0 to 63) stands for m
// copies of the next byte, any smaller byte for itself. One plane of one bit
// is black and white; 8 bits take their 256 colours from the 769 bytes at
// the file's end: 0x0C, then red, green, blue of each.
#include <cerrno>
#include <vector>

#include "formats/image_reader.h"
#include "picture/byte_order.h"
#include "picture/failure.h"

namespace {

constexpr int HeaderSize = 128;
constexpr long PaletteSize = 769;

struct PCXReader : ImageReader {
    FILE* in;
    std::string label;
    int bits = 0, planes = 0, planeBytes = 0;
    int row = 0;
    int runLeft = 0;  // copies of `runValue` still due: runs may go on into the next row
    uint8_t runValue = 0;
    // One row's plane rows, planes * planeBytes bytes. Decode stores one byte
    // a step, only while `at` is below the size: a run that crosses the row's
    // end keeps the rest in runLeft instead. ReadRow reads byte x < w (8
    // bits) or k * planeBytes + x / 8 with x / 8 < planeBytes (1 bit), since
    // planeBytes is at least w * bits / 8 rounded up, which is checked.
    std::vector<uint8_t> data;

    int Next() {
        int c = std::getc(in);
        if (c == EOF) {
            if (std::ferror(in)) throw Failure(FailureKind::Read, SystemError(label, errno));
            throw Failure(FailureKind::Truncated, label + ": PCX ends in picture row " + std::to_string(row));
        }
        return c;
    }

    void Decode() {
        for (size_t at = 0; at < data.size();) {
            if (runLeft == 0) {
                int c = Next();
                if (c >= 0xC0) {
                    runLeft = c - 0xC0;
                    runValue = uint8_t(Next());
                    continue;
                }
                data[at++] = uint8_t(c);
                continue;
            }
            data[at++] = runValue;
            runLeft--;
        }
    }

    void ReadRow(uint32_t* pixels) override {
        Decode();
        if (bits == 8) {
            for (int x = 0; x < width; x++) pixels[x] = data[size_t(x)];
        } else {
            for (int x = 0; x < width; x++) {
                uint32_t value = 0;
                for (int k = 0; k < planes; k++)
                    value |= uint32_t(data[size_t(k * planeBytes + x / 8)] >> (7 - x % 8) & 1) << k;
                pixels[x] = value;
            }
        }
        row++;
    }
};

}  // namespace

std::unique_ptr<ImageReader> OpenPCXReader(FILE* in, const std::string& label, const ImageLimits& limits) {
    uint8_t h[HeaderSize];  // read whole; the fields read end at byte 67
    if (std::fread(h, 1, HeaderSize, in) != HeaderSize) {
        if (std::ferror(in)) throw Failure(FailureKind::Read, SystemError(label, errno));
        throw Failure(FailureKind::Truncated, label + ": PCX ends in its header");
    }
    auto reader = std::make_unique<PCXReader>();
    reader->in = in;
    reader->label = label;
    reader->bits = h[3];
    reader->planes = h[65];
    reader->planeBytes = Little16(h + 66);
    const int bits = reader->bits, planes = reader->planes;
    if (h[2] != 1) throw Failure(FailureKind::Image, label + ": PCX encoding " + std::to_string(h[2]) + " is not run-length (1)");
    if (!(bits == 1 && planes >= 1 && planes <= 3) && !(bits == 8 && planes == 1))
        throw Failure(FailureKind::Image, label + ": PCX of " + std::to_string(planes) + " planes of " + std::to_string(bits) +
                      " bits; only 1 to 3 planes of 1 bit and 1 plane of 8 bits are read");
    const long left = Little16(h + 4), top = Little16(h + 6), right = Little16(h + 8), bottom = Little16(h + 10);
    CheckImageSize(right - left + 1, bottom - top + 1, label, limits);
    reader->width = int(right - left + 1);
    reader->height = int(bottom - top + 1);
    const long needed = (long(reader->width) * bits + 7) / 8;
    if (reader->planeBytes < needed)
        throw Failure(FailureKind::Image, label + ": PCX rows of " + std::to_string(reader->planeBytes) + " bytes per plane cannot hold " +
                      std::to_string(reader->width) + " pixels");
    reader->data.resize(size_t(planes) * size_t(reader->planeBytes));

    // At most 256 entries: 256 for 8 bits, 2 or 1 << planes (up to 8) for 1
    // bit. Indices are a byte, or one bit from each of at most 3 planes.
    if (bits == 8) {
        uint8_t table[PaletteSize];  // read whole; entry 255's last byte is 3 + 3 * 255 = 768
        if (std::fseek(in, -PaletteSize, SEEK_END) != 0 || ftello(in) < HeaderSize ||
            std::fread(table, 1, PaletteSize, in) != size_t(PaletteSize) || table[0] != 0x0C)
            throw Failure(FailureKind::Image, label + ": PCX of 8 bits has no 256-colour palette at its end");
        for (int i = 0; i < 256; i++)
            reader->palette.push_back(uint32_t(table[1 + 3 * i]) << 16 | table[2 + 3 * i] << 8 | table[3 + 3 * i]);
        if (std::fseek(in, HeaderSize, SEEK_SET) != 0) throw Failure(FailureKind::Read, SystemError(label, errno));
    } else if (planes == 1) {
        reader->palette = {0x000000, 0xFFFFFF};
    } else {
        for (int i = 0; i < 1 << planes; i++)  // bytes 16 to 39 of the header at most
            reader->palette.push_back(uint32_t(h[16 + 3 * i]) << 16 | h[17 + 3 * i] << 8 | h[18 + 3 * i]);
    }
    return reader;
}
