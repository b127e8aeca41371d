// Little-endian fields of the headers the readers take apart: Little16
// reads p[0] and p[1], Little32 p[0] to p[3].
#pragma once

#include <cstdint>

inline uint16_t Little16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
inline uint32_t Little32(const uint8_t* p) { return uint32_t(Little16(p)) | uint32_t(Little16(p + 2)) << 16; }
