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
// v; any other single byte as itself (pcx_runs.cpp).
#include <bit>
#include <cstring>

#include "formats/fields.h"
#include "formats/pcx_runs.h"
#include "formats/writers.h"
#include "picture/byte_order.h"

namespace {

constexpr int HeaderSize = 128;

// Sixteen stored byte pairs at a time: the first and the second byte of
// each pair apart, as the compiler's vector lanes on any processor.
using Lanes = uint8_t __attribute__((vector_size(16)));
using PairLanes = uint16_t __attribute__((vector_size(32)));

}  // namespace

static_assert(std::endian::native == std::endian::little, "a stored pair's first byte is its low byte");

// Plane k of one row holds bit k of each pixel value: for 4 colours that is
// the second byte of each stored pair (k = 0) and the first (k = 1); for 8
// colours, red and blue from the second byte and green from the first, each
// from every other bit (bits 7, 5, 3, 1; blue 6, 4, 2, 0) shown twice.
void PCXBuildPlanes(uint8_t* planes, int planeBytes, const uint8_t* stored, int width, int colours) {
    const int bytes = (width + 7) / 8;
    uint8_t* plane0 = planes;
    uint8_t* plane1 = planes + planeBytes;
    uint8_t* plane2 = planes + 2 * planeBytes;
    int g = 0;
    for (; g + 16 <= bytes; g += 16) {
        PairLanes pairs;
        std::memcpy(&pairs, stored + 2 * g, sizeof pairs);
        const Lanes a = __builtin_convertvector(pairs & 0xFF, Lanes);  // little-endian: the first byte
        const Lanes b = __builtin_convertvector(pairs >> 8, Lanes);
        if (colours == 4) {
            std::memcpy(plane0 + g, &b, sizeof b);
            std::memcpy(plane1 + g, &a, sizeof a);
            continue;
        }
        const Lanes green = a & 0xAA, red = b & 0xAA, blue = b & 0x55;
        const Lanes planeRed = red | red >> 1, planeGreen = green | green >> 1, planeBlue = blue | blue << 1;
        std::memcpy(plane0 + g, &planeRed, sizeof planeRed);
        std::memcpy(plane1 + g, &planeGreen, sizeof planeGreen);
        std::memcpy(plane2 + g, &planeBlue, sizeof planeBlue);
    }
    for (; g < bytes; g++) {
        const unsigned a = stored[2 * g], b = stored[2 * g + 1];
        if (colours == 4) {
            plane0[g] = uint8_t(b);
            plane1[g] = uint8_t(a);
            continue;
        }
        const unsigned green = a & 0xAA, red = b & 0xAA, blue = b & 0x55;
        plane0[g] = uint8_t(red | red >> 1);
        plane1[g] = uint8_t(green | green >> 1);
        plane2[g] = uint8_t(blue | blue << 1);
    }
    if (width % 8) {
        uint8_t mask = uint8_t(0xFF00 >> (width % 8));  // no bit past the width
        for (int k = 0; k < (colours == 4 ? 2 : 3); k++) planes[k * planeBytes + bytes - 1] &= mask;
    }
}

void WritePCX(FILE* out, Picture& picture, const WriteSettings& settings) {
    StoredRows& in = picture.rows;
    const int width = picture.header.width, height = picture.header.height;
    const int bytesPerLine = picture.header.bytesPerLine;
    const ColourMode& mode = *picture.mode;
    const int colours = mode.colours;
    const int planes = ValueBits(colours);
    const int planeBytes = ((width + 7) / 8 + 1) & ~1;  // at most ceil(width / 8) + 1
    // The header check holds bytesPerLine to at least ceil(width /
    // 8) in 2 colours and 2 ceil(width / 8) in 4 and 8. In 2 colours the
    // expander stores ceil(width / 8) bytes here and a plane row of
    // planeBytes is read, its last byte zero from the allocation; in 4 and
    // 8, PCXBuildPlanes stores 3 plane rows at most, 3 planeBytes. Both lie
    // within 8 bytesPerLine + 8.
    Block expanded = AllocZeroed(8 * size_t(bytesPerLine) + 8);
    // ReadStoredRow stores bytesPerLine; PCXBuildPlanes reads 2 ceil(width /
    // 8) of them, and the last plane row stores ceil(width / 8) back.
    Block stored = AllocZeroed(size_t(bytesPerLine));

    uint8_t header[HeaderSize] = {0x0A, 5, 1, 1};  // fixed fields, the last at offsets 68 and 69
    PutLittleEndian(header + 8, uint32_t(width - 1), 2);
    PutLittleEndian(header + 10, uint32_t(height - 1), 2);
    PutLittleEndian(header + 12, uint32_t(width), 2);
    PutLittleEndian(header + 14, uint32_t(height), 2);
    for (int i = 0; i < 16; i++) {
        uint8_t* entry = header + 16 + 3 * i;
        entry[0] = i < colours ? mode.red[i] : 255;
        entry[1] = i < colours ? mode.green[i] : 255;
        entry[2] = i < colours ? mode.blue[i] : 255;
    }
    header[65] = uint8_t(planes);
    PutLittleEndian(header + 66, uint32_t(planeBytes), 2);
    PutLittleEndian(header + 68, 1, 2);
    std::fwrite(header, 1, HeaderSize, out);

    PCXRuns runs(out);
    for (int r = 1; r <= height; r++) {
        ReadStoredRow(in, stored.get(), bytesPerLine);
        if (colours == 2) {
            // Packed one bit per pixel, the expansion is the plane row.
            mode.expand(expanded.get(), stored.get(), int16_t(width), 1);
            PCXPutLine(runs, expanded.get(), planeBytes);
        } else {
            PCXBuildPlanes(expanded.get(), planeBytes, stored.get(), width, colours);
            for (int k = 0; k < planes; k++) PCXPutLine(runs, expanded.get() + k * planeBytes, planeBytes);
            // The stored-row buffer ends each row holding the last plane row,
            // zero past it: an input that ends early leaves those bytes in the
            // rows that follow.
            std::memset(stored.get(), 0, size_t(bytesPerLine));
            std::memcpy(stored.get(), expanded.get() + (planes - 1) * planeBytes, size_t((width + 7) / 8));
        }
        ReportProgress(settings, r, height);
    }
    PCXFlushRuns(runs);
}
