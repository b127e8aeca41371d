// PCX version 5, run-length encoded, one bit per pixel in 1 to 3 planes.
//
// Header, 128 bytes, 16-bit fields little-endian:
//   0  manufacturer 0x0A     1  version 5     2  encoding 1 (run-length)
//   3  bits per pixel in each plane 1
//   4  window left 0         6  window top 0
//   8  window right width-1  10 window bottom height-1
//   12 horizontal resolution = width   14 vertical resolution = height
//   16 palette: 16 entries of red, green, blue; entries past the picture's
//      colours are white
//   64 reserved 0            65 planes: 1 (2 colours), 2 (4), 3 (8)
//   66 bytes per plane row B: ceil(width / 8) rounded up to even
//   68 palette information 1 70 filler, 58 zero bytes
//
// Then for each row from the top, its plane rows in order: plane k holds bit k
// of every pixel value, first pixel in bit 7 of the first byte, zero bits past
// the width. Each plane row of B bytes is run-length coded by itself: a run of
// m (2..63) equal bytes v, or a single byte v >= 0xC0, is written as 0xC0 + m,
// v; any other single byte as itself.
#include <cstring>

#include "writers.h"

namespace {

constexpr int HeaderSize = 128;
constexpr int MaxRun = 63;

void PutWord(uint8_t* p, int value) {
    p[0] = uint8_t(value);
    p[1] = uint8_t(value >> 8);
}

void PutRun(FILE* out, int count, uint8_t value) {
    if (count > 1 || value >= 0xC0) std::putc(0xC0 + count, out);
    std::putc(value, out);
}

}  // namespace

void PCXEncodeLine(FILE* out, const uint8_t* line, int n) {
    if (n <= 0) return;
    uint8_t value = line[0];
    int count = 1;
    for (int i = 1; i < n; i++) {
        if (line[i] == value && count < MaxRun) {
            count++;
            continue;
        }
        PutRun(out, count, value);
        value = line[i];
        count = 1;
    }
    PutRun(out, count, value);
}

int WritePCX(FILE* out, StoredRows& in, int width, int height, int bytesPerLine,
             const uint8_t* red, const uint8_t* green, const uint8_t* blue, int colours,
             const char* /*identification*/, RowExpander expand) {
    const int planes = colours == 2 ? 1 : colours == 4 ? 2 : 3;
    const int planeBytes = ((width + 7) / 8 + 1) & ~1;
    Block expanded = AllocZeroed(8 * size_t(bytesPerLine) + 8);
    Block stored = AllocZeroed(size_t(bytesPerLine));

    uint8_t header[HeaderSize] = {0x0A, 5, 1, 1};
    PutWord(header + 8, width - 1);
    PutWord(header + 10, height - 1);
    PutWord(header + 12, width);
    PutWord(header + 14, height);
    for (int i = 0; i < 16; i++) {
        uint8_t* entry = header + 16 + 3 * i;
        entry[0] = i < colours ? red[i] : 255;
        entry[1] = i < colours ? green[i] : 255;
        entry[2] = i < colours ? blue[i] : 255;
    }
    header[65] = uint8_t(planes);
    PutWord(header + 66, planeBytes);
    PutWord(header + 68, 1);
    std::fwrite(header, 1, HeaderSize, out);

    for (int r = 1; r <= height; r++) {
        ReadStoredRow(in, stored.get(), bytesPerLine);
        if (colours == 2) {
            // Packed one bit per pixel, the expansion is the plane row.
            expand(expanded.get(), stored.get(), int16_t(width), 1);
            PCXEncodeLine(out, expanded.get(), planeBytes);
        } else {
            // The stored row is no longer needed once expanded, so its buffer
            // holds each plane row in turn.
            expand(expanded.get(), stored.get(), int16_t(width), 0);
            for (int k = 0; k < planes; k++) {
                uint8_t* plane = stored.get();
                std::memset(plane, 0, size_t(bytesPerLine));
                for (int x = 0; x < width; x++)
                    if ((expanded[x] >> k) & 1) plane[x / 8] |= uint8_t(0x80 >> (x % 8));
                PCXEncodeLine(out, plane, planeBytes);
            }
        }
        PrintProgress(r, height);
    }
    return 0;
}
