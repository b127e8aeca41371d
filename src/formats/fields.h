// What several writers' file headers hold alike: little-endian numbers and
// the bits a pixel of a colour count takes.
#pragma once

#include <cstdint>

// Puts the low `bytes` bytes of `value` at `p`, the least significant first:
// the 16- and 32-bit fields of the PCX, BMP and GIF headers.
inline void PutLittleEndian(uint8_t* p, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; i++) p[i] = uint8_t(value >> (8 * i));
}

// The bits that hold a pixel value: 1, 2 or 3 for 2, 4 or 8 colours (a PCX
// file's planes, the size of a GIF colour table).
inline int ValueBits(int colours) {
    int bits = 1;
    while ((1 << bits) < colours && bits < 8) bits++;
    return bits;
}

// The bits of a pixel packed at a power-of-two depth: 1, 2 or 4 for 2, 4 or
// 8 colours (PNG's bit depth, the bits per sample of TIFF and EPS).
inline int PackedBits(int colours) {
    const int bits = ValueBits(colours);
    return bits == 3 ? 4 : bits;
}
