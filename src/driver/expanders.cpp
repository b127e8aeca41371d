// The three row expanders. Each clears the start of `dest` that it owns, then
// makes one pass over the stored row; they keep no state between calls.
#include <cstring>

#include "picture.h"

namespace {

inline int Bit(uint8_t byte, int bit) { return (byte >> bit) & 1; }

// Width rounded up to a multiple of 4 bytes: the area every expander clears
// for one value per byte, so writers that read whole groups of 4 see zeros.
inline size_t RoundedWidth(int width) { return width > 0 ? size_t((width + 3) & ~3) : 0; }

}  // namespace

void ExpandRow2(uint8_t* dest, const uint8_t* stored, int16_t width, int16_t packing) {
    if (packing == 0) {
        std::memset(dest, 0, RoundedWidth(width));
        for (int k = 0; k < width; k++) dest[k] = uint8_t(Bit(stored[k / 8], 7 - k % 8));
        return;
    }
    // Packed, the row is the stored bits themselves, with the bits after the
    // last pixel cleared: a copy, not a pass per pixel.
    if (width <= 0) return;
    size_t bytes = size_t((width + 7) / 8);
    std::memcpy(dest, stored, bytes);
    if (width % 8) dest[bytes - 1] &= uint8_t(0xFF << (8 - width % 8));
}

void ExpandRow4(uint8_t* dest, const uint8_t* stored, int16_t width, int16_t packing) {
    std::memset(dest, 0, RoundedWidth(width));
    int shift = packing == 0 ? 0 : 8 - packing;
    uint8_t* current = dest;
    for (int k = 0; k < width; k++) {
        int g = k / 8, b = 7 - k % 8;
        int v = 2 * Bit(stored[2 * g], b) + Bit(stored[2 * g + 1], b);
        if (packing == 0) {
            dest[k] = uint8_t(v);
            continue;
        }
        *current |= uint8_t(v << shift);
        shift -= packing;
        if (shift < 0) {
            shift = 8 - packing;
            current++;
        }
    }
}

void ExpandRow8(uint8_t* dest, const uint8_t* stored, int16_t width, int16_t packing) {
    std::memset(dest, 0, RoundedWidth(width));
    for (int j = 0; j < (width + 1) / 2; j++) {
        int g = j / 4, i = j % 4;
        uint8_t a = stored[2 * g], b = stored[2 * g + 1];
        int v = Bit(b, 7 - 2 * i) + 2 * Bit(a, 7 - 2 * i) + 4 * Bit(b, 6 - 2 * i);
        if (packing == 0) {
            dest[2 * j] = dest[2 * j + 1] = uint8_t(v);
        } else {
            dest[j] = uint8_t(16 * v + v);
        }
    }
}
