// The bits a pixel of a colour count takes, as several writers' file
// headers say it.
#pragma once

#include <cstdint>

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
