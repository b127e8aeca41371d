// Numbers stored a byte at a time: the screen picture's header and the
// PNG's numbers are big-endian, the PCX, BMP and GIF headers little-endian.
// Each function reads or stores exactly the bytes its name or `bytes` says,
// from `p` on.
#pragma once

#include <cstdint>

inline uint16_t Big16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }

inline void PutBig16(uint8_t* p, uint16_t value) {
    p[0] = uint8_t(value >> 8);
    p[1] = uint8_t(value);
}

inline void PutBig32(uint8_t* p, uint32_t value) {
    PutBig16(p, uint16_t(value >> 16));
    PutBig16(p + 2, uint16_t(value));
}

inline uint16_t Little16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
inline uint32_t Little32(const uint8_t* p) { return uint32_t(Little16(p)) | uint32_t(Little16(p + 2)) << 16; }

// Puts the low `bytes` bytes of `value` at `p`, the least significant first.
inline void PutLittleEndian(uint8_t* p, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; i++) p[i] = uint8_t(value >> (8 * i));
}
