// The three row expanders. Each clears the start of `dest` that it owns, then
// makes one pass over the stored row; they keep no state between calls.
//
// A stored byte pair covers 8 output pixels, so every expander works a whole
// pair at a time through tables built at compile time: each entry holds the
// expansion of one stored byte, and the two bytes' entries combine with an OR
// because their bits never overlap. Only the last, partial group is copied
// pixel-exact, so nothing past the width is set.
#include <array>
#include <bit>
#include <cstring>

#include "picture/picture.h"

namespace {

// Width rounded up to a multiple of 4 bytes: the area every expander clears
// for one value per byte, so writers that read whole groups of 4 see zeros.
inline size_t RoundedWidth(int width) { return width > 0 ? size_t((width + 3) & ~3) : 0; }

constexpr int Bit(unsigned byte, int bit) { return (byte >> bit) & 1; }

template <typename T, typename F>
constexpr std::array<T, 256> MakeTable(F entry) {
    std::array<T, 256> table{};
    for (unsigned x = 0; x < 256; x++) table[x] = entry(x);
    return table;
}

// Bit 7 - i of x as byte i (in memory order) of 8 one-per-byte values.
constexpr auto Spread = MakeTable<uint64_t>([](unsigned x) {
    uint64_t v = 0;
    for (int i = 0; i < 8; i++) v |= uint64_t(Bit(x, 7 - i)) << (8 * i);
    return v;
});

// Bit 7 - i of x as the low bit of 2-bit field i, first field highest.
constexpr auto Spread2 = MakeTable<uint16_t>([](unsigned x) {
    unsigned v = 0;
    for (int i = 0; i < 8; i++) v |= unsigned(Bit(x, 7 - i)) << (14 - 2 * i);
    return uint16_t(v);
});

// Bit 7 - i of x as the low bit of 4-bit field i; byte j of the result (in
// memory order) holds fields 2j and 2j + 1.
constexpr auto Spread4 = MakeTable<uint32_t>([](unsigned x) {
    uint32_t v = 0;
    for (int i = 0; i < 8; i++) v |= uint32_t(Bit(x, 7 - i)) << (8 * (i / 2) + (i % 2 ? 0 : 4));
    return v;
});

// 8 colours, one value per byte: stored pixel i of a pair shown as bytes 2i
// and 2i + 1. From the first byte: green (bit 1) from bit 7 - 2i; from the
// second: red (bit 0) from bit 7 - 2i and blue (bit 2) from bit 6 - 2i.
constexpr auto Eight0A = MakeTable<uint64_t>([](unsigned x) {
    uint64_t v = 0;
    for (int i = 0; i < 4; i++) v |= uint64_t(2 * Bit(x, 7 - 2 * i)) * (0x0101ull << (16 * i));
    return v;
});
constexpr auto Eight0B = MakeTable<uint64_t>([](unsigned x) {
    uint64_t v = 0;
    for (int i = 0; i < 4; i++)
        v |= uint64_t(Bit(x, 7 - 2 * i) + 4 * Bit(x, 6 - 2 * i)) * (0x0101ull << (16 * i));
    return v;
});

// 8 colours, packing 4: stored pixel i of a pair as byte i, the value in both nibbles.
constexpr auto Eight4A = MakeTable<uint32_t>([](unsigned x) {
    uint32_t v = 0;
    for (int i = 0; i < 4; i++) v |= uint32_t(17 * 2 * Bit(x, 7 - 2 * i)) << (8 * i);
    return v;
});
constexpr auto Eight4B = MakeTable<uint32_t>([](unsigned x) {
    uint32_t v = 0;
    for (int i = 0; i < 4; i++)
        v |= uint32_t(17 * (Bit(x, 7 - 2 * i) + 4 * Bit(x, 6 - 2 * i))) << (8 * i);
    return v;
});

// In each 16-bit lane the byte x = b7..b0 becomes the low bits of 2-bit
// fields in stored order: b7..b4 in the lane's first byte in memory, b3..b0
// in its second, the first of each four highest.
inline uint64_t InterleaveLanes(uint64_t x) {
    x = (x >> 4 & 0x000F000F000F000Full) | (x & 0x000F000F000F000Full) << 8;
    x = (x | x << 2) & 0x3333333333333333ull;
    return (x | x << 1) & 0x5555555555555555ull;
}

// `bytes` is at most sizeof value at every call.
template <typename T>
inline void Put(uint8_t* dest, T value, size_t bytes) {
    std::memcpy(dest, &value, bytes);
}

// `bytes` is 1 or 2.
inline void PutBigEndian16(uint8_t* dest, unsigned value, size_t bytes) {
    uint8_t pair[2] = {uint8_t(value >> 8), uint8_t(value)};
    std::memcpy(dest, pair, bytes);
}

}  // namespace

static_assert(std::endian::native == std::endian::little,
              "the expansion tables hold bytes in little-endian memory order");

// Reads ceil(width / 8) bytes. Stores ceil(width / 8) bytes packed, or the
// cleared RoundedWidth(width) (the groups store `width`).
void ExpandRow2(uint8_t* dest, const uint8_t* stored, int16_t width, int16_t packing) {
    if (width <= 0) return;
    if (packing != 0) {
        size_t bytes = size_t((width + 7) / 8);
        std::memcpy(dest, stored, bytes);
        if (width % 8) dest[bytes - 1] &= uint8_t(0xFF00 >> (width % 8));
        return;
    }
    std::memset(dest, 0, RoundedWidth(width));
    int full = width / 8;
    for (int g = 0; g < full; g++) Put(dest + 8 * g, Spread[stored[g]], 8);
    if (width % 8) Put(dest + 8 * full, Spread[stored[full]], size_t(width % 8));
}

// Reads 2 * ceil(width / 8) bytes: a word of 4 pairs only while 4 whole
// pairs are left. Stores the cleared RoundedWidth(width); within it the
// groups store ceil(width / 4) bytes at packing 2, ceil(width / 2) at 4 and
// `width` at 0 and 8.
void ExpandRow4(uint8_t* dest, const uint8_t* stored, int16_t width, int16_t packing) {
    if (width <= 0) return;
    std::memset(dest, 0, RoundedWidth(width));
    const int full = width / 8, rest = width % 8;
    const uint8_t* pair = stored;
    switch (packing) {
        case 2: {
            // Four pairs at a time in one word: each pair's output is its two
            // bytes' bits interleaved, A's in the higher bit of each field.
            int g = 0;
            for (; g + 4 <= full; g += 4, pair += 8) {
                uint64_t word;
                std::memcpy(&word, pair, 8);
                const uint64_t a = InterleaveLanes(word & 0x00FF00FF00FF00FFull);
                const uint64_t b = InterleaveLanes(word >> 8 & 0x00FF00FF00FF00FFull);
                Put(dest + 2 * g, a << 1 | b, 8);
            }
            for (; g < full; g++, pair += 2)
                PutBigEndian16(dest + 2 * g, unsigned(Spread2[pair[0]] << 1 | Spread2[pair[1]]), 2);
            if (rest) {
                unsigned v = unsigned(Spread2[pair[0]] << 1 | Spread2[pair[1]]) & (0xFFFF0000u >> (2 * rest));
                PutBigEndian16(dest + 2 * full, v, size_t((2 * rest + 7) / 8));
            }
            return;
        }
        case 4:
            for (int g = 0; g < full; g++, pair += 2)
                Put(dest + 4 * g, Spread4[pair[0]] << 1 | Spread4[pair[1]], 4);
            if (rest) {
                Put(dest + 4 * full, Spread4[pair[0]] << 1 | Spread4[pair[1]], size_t((rest + 1) / 2));
                if (rest % 2) dest[4 * full + rest / 2] &= 0xF0;  // the pixel past the width
            }
            return;
        default:  // 0 and 8: one value per byte
            for (int g = 0; g < full; g++, pair += 2)
                Put(dest + 8 * g, Spread[pair[0]] << 1 | Spread[pair[1]], 8);
            if (rest) Put(dest + 8 * full, Spread[pair[0]] << 1 | Spread[pair[1]], size_t(rest));
            return;
    }
}

// Reads 2 * ceil(width / 8) bytes, a pair per 4 stored pixels. Stores the
// cleared RoundedWidth(width); within it the groups store `width` rounded
// up to even at packing 0, ceil(width / 2) bytes at 4.
void ExpandRow8(uint8_t* dest, const uint8_t* stored, int16_t width, int16_t packing) {
    if (width <= 0) return;
    std::memset(dest, 0, RoundedWidth(width));
    // Stored pixels, the last one also when only its first copy is in the width.
    const int pixels = (width + 1) / 2, full = pixels / 4, rest = pixels % 4;
    const uint8_t* pair = stored;
    if (packing == 0) {
        for (int g = 0; g < full; g++, pair += 2) Put(dest + 8 * g, Eight0A[pair[0]] | Eight0B[pair[1]], 8);
        if (rest) Put(dest + 8 * full, Eight0A[pair[0]] | Eight0B[pair[1]], size_t(2 * rest));
    } else {
        for (int g = 0; g < full; g++, pair += 2) Put(dest + 4 * g, Eight4A[pair[0]] | Eight4B[pair[1]], 4);
        if (rest) Put(dest + 4 * full, Eight4A[pair[0]] | Eight4B[pair[1]], size_t(rest));
    }
}
