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
#include <array>
#include <bit>
#include <cstring>

#include "fields.h"
#include "writers.h"

namespace {

constexpr int HeaderSize = 128;
constexpr int MaxRun = 63;

// Green from the first byte of a pair and red and blue from the second each
// come from every other bit; an 8-colour plane row shows each twice.
constexpr std::array<uint8_t, 256> MakeDoubled() {
    std::array<uint8_t, 256> table{};
    for (unsigned x = 0; x < 256; x++)
        for (int i = 0; i < 4; i++)
            if (x & (0x80u >> (2 * i))) table[x] |= uint8_t(0xC0u >> (2 * i));
    return table;
}
constexpr std::array<uint8_t, 256> Doubled = MakeDoubled();

// Plane k of one row holds bit k of each pixel value: for 4 colours that is
// the second byte of each stored pair (k = 0) and the first (k = 1); for 8
// colours, red and blue from the second byte and green from the first.
void BuildPlanes(uint8_t* planes, int planeBytes, const uint8_t* stored, int width, int colours) {
    const int bytes = (width + 7) / 8;
    uint8_t* plane0 = planes;
    uint8_t* plane1 = planes + planeBytes;
    uint8_t* plane2 = planes + 2 * planeBytes;
    if (colours == 4) {
        for (int g = 0; g < bytes; g++) {
            plane0[g] = stored[2 * g + 1];
            plane1[g] = stored[2 * g];
        }
    } else {
        for (int g = 0; g < bytes; g++) {
            uint8_t a = stored[2 * g], b = stored[2 * g + 1];
            plane0[g] = Doubled[b];
            plane1[g] = Doubled[a];
            plane2[g] = Doubled[uint8_t(b << 1)];
        }
    }
    if (width % 8) {
        uint8_t mask = uint8_t(0xFF00 >> (width % 8));  // no bit past the width
        for (int k = 0; k < (colours == 4 ? 2 : 3); k++) planes[k * planeBytes + bytes - 1] &= mask;
    }
}

}  // namespace

static_assert(std::endian::native == std::endian::little,
              "a run ends at the lowest differing byte of a word read from memory");

void PCXEncodeLine(FILE* out, const uint8_t* line, int n) {
    // Runs are gathered here and written in blocks, not a byte at a time.
    uint8_t coded[1024];
    uint8_t* p = coded;
    // Room for the most one step adds: eight single bytes of two each.
    uint8_t* const full = coded + sizeof coded - 16;
    int i = 0;
    while (i < n) {
        // Bytes that differ from the next one are single: eight compared at
        // a time, from two words a byte apart, while both lie in the line.
        int singles = 0;
        if (i + 9 <= n) {
            uint64_t word, next;
            std::memcpy(&word, line + i, 8);
            std::memcpy(&next, line + i + 1, 8);
            const uint64_t same = word ^ next;
            // The lowest byte of `same` that is 0 marks the first equal pair.
            const uint64_t zero = (same - 0x0101010101010101ull) & ~same & 0x8080808080808080ull;
            singles = zero ? std::countr_zero(zero) / 8 : 8;
        }
        int count = 1;
        if (singles > 0) {
            for (int k = 0; k < singles; k++) {
                const uint8_t value = line[i + k];
                const int marked = value >= 0xC0;  // it would read as a count byte
                p[0] = 0xC1;
                p[marked] = value;
                p += 1 + marked;
            }
            i += singles;
        } else {
            const uint8_t value = line[i];
            if (i + 1 < n && line[i + 1] == value) {
                // A run: compared eight bytes at a time while they lie in the line.
                const int limit = n - i < MaxRun ? n - i : MaxRun;
                const uint64_t pattern = value * 0x0101010101010101ull;
                count = 2;
                while (count + 8 <= limit) {
                    uint64_t word;
                    std::memcpy(&word, line + i + count, 8);
                    const uint64_t differ = word ^ pattern;
                    if (differ) {
                        count += std::countr_zero(differ) / 8;
                        break;
                    }
                    count += 8;
                }
                if (count + 8 > limit)
                    while (count < limit && line[i + count] == value) count++;
            }
            i += count;
            // A count byte for a run, and for a single byte that would read as one.
            const int marked = count > 1 || value >= 0xC0;
            p[0] = uint8_t(0xC0 + count);
            p[marked] = value;
            p += 1 + marked;
        }
        if (p > full) {
            std::fwrite(coded, 1, size_t(p - coded), out);
            p = coded;
        }
    }
    if (p > coded) std::fwrite(coded, 1, size_t(p - coded), out);
}

int WritePCX(FILE* out, StoredRows& in, int width, int height, int bytesPerLine,
             const uint8_t* red, const uint8_t* green, const uint8_t* blue, int colours,
             const char* /*identification*/, RowExpander expand) {
    const int planes = ValueBits(colours);
    const int planeBytes = ((width + 7) / 8 + 1) & ~1;
    Block expanded = AllocZeroed(8 * size_t(bytesPerLine) + 8);
    Block stored = AllocZeroed(size_t(bytesPerLine));

    uint8_t header[HeaderSize] = {0x0A, 5, 1, 1};
    PutLittleEndian(header + 8, uint32_t(width - 1), 2);
    PutLittleEndian(header + 10, uint32_t(height - 1), 2);
    PutLittleEndian(header + 12, uint32_t(width), 2);
    PutLittleEndian(header + 14, uint32_t(height), 2);
    for (int i = 0; i < 16; i++) {
        uint8_t* entry = header + 16 + 3 * i;
        entry[0] = i < colours ? red[i] : 255;
        entry[1] = i < colours ? green[i] : 255;
        entry[2] = i < colours ? blue[i] : 255;
    }
    header[65] = uint8_t(planes);
    PutLittleEndian(header + 66, uint32_t(planeBytes), 2);
    PutLittleEndian(header + 68, 1, 2);
    std::fwrite(header, 1, HeaderSize, out);

    for (int r = 1; r <= height; r++) {
        ReadStoredRow(in, stored.get(), bytesPerLine);
        if (colours == 2) {
            // Packed one bit per pixel, the expansion is the plane row.
            expand(expanded.get(), stored.get(), int16_t(width), 1);
            PCXEncodeLine(out, expanded.get(), planeBytes);
        } else {
            BuildPlanes(expanded.get(), planeBytes, stored.get(), width, colours);
            for (int k = 0; k < planes; k++) PCXEncodeLine(out, expanded.get() + k * planeBytes, planeBytes);
            // The stored-row buffer ends each row holding the last plane row,
            // zero past it: an input that ends early leaves those bytes in the
            // rows that follow.
            std::memset(stored.get(), 0, size_t(bytesPerLine));
            std::memcpy(stored.get(), expanded.get() + (planes - 1) * planeBytes, size_t((width + 7) / 8));
        }
        PrintProgress(in, r, height);
    }
    return 0;
}
