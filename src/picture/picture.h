// Screen pictures: the colour modes, the row expanders and the stored rows.
//
// A picture is `height` stored rows of `bytesPerLine` bytes, top row first,
// after its header or without one (header.h says what the header holds).
//
// Stored row layouts (bit 7 is the most significant bit, pixels left to right):
//   2 colours: pixel k is bit 7 - k%8 of byte k/8; a set bit is white.
//   4 colours: groups of 8 pixels in byte pairs A (green plane), B (red plane);
//              pixel i of a group is 2 * bit(7-i, A) + bit(7-i, B).
//   8 colours: groups of 4 stored pixels in byte pairs A, B; stored pixel i is
//              bit(7-2i, B) + 2 * bit(7-2i, A) + 4 * bit(6-2i, B), shown two
//              output pixels wide. Bit 6-2i of A is unused.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "picture/header.h"

// The file extension screen pictures go by: a to-picture batch names its
// outputs with it.
inline constexpr char PictureExtension[] = ".pic";

// Unpacks one stored row into `dest`. With `packing` 0 it writes one pixel
// value per byte; otherwise pixels are packed into `packing`-bit fields, the
// first pixel in the most significant bits. Each expander first clears the
// part of `dest` it owns, so nothing of an earlier row survives there.
//
// What an expander touches, for any packing (nothing for a width of 0 or
// less): it reads the first LeastBytesPerLine(width, colours) bytes of
// `stored`, which CheckPicture makes sure bytesPerLine covers; it stores
// into the first `width` rounded up to a multiple of 4 bytes of `dest`, at
// most width + 3, and no further. Every writer's row buffer relies on it:
// `width + 8` bytes hold a row, and so do 8 * bytesPerLine, as bytesPerLine
// is at least ceil(width / 8) in every mode.
using RowExpander = void (*)(uint8_t* dest, const uint8_t* stored, int16_t width, int16_t packing);

// Packings: 0 and any non-zero value (one bit per pixel). Clears width
// rounded up to 4 bytes (packing 0) or ceil(width / 8) bytes.
void ExpandRow2(uint8_t* dest, const uint8_t* stored, int16_t width, int16_t packing);
// Packings: 0, 2, 4 and 8. Clears width rounded up to 4 bytes.
void ExpandRow4(uint8_t* dest, const uint8_t* stored, int16_t width, int16_t packing);
// Packings: 0 and 4. Clears width rounded up to 4 bytes.
void ExpandRow8(uint8_t* dest, const uint8_t* stored, int16_t width, int16_t packing);

// One colour mode: its palette tables (8-bit intensities indexed by pixel
// value, one entry per colour) and its expander.
struct ColourMode {
    int colours;
    const uint8_t* red;
    const uint8_t* green;
    const uint8_t* blue;
    RowExpander expand;
};

// The mode for a header's `mode` byte, or nullptr when it is not 0, 2 or 8.
const ColourMode* FindColourMode(uint8_t mode);


// Heap blocks from AllocZeroed, released with free().
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
using Block = std::unique_ptr<uint8_t[], FreeDeleter>;

// A zero-filled block of `size` bytes. Throws std::bad_alloc, which
// FailureText words "out of memory", when memory is exhausted, so callers
// never see a null block.
Block AllocZeroed(size_t size);

// The stored rows of one picture as the writers read them; row_sources.h
// says where the stream comes from.
struct StoredRows {
    FILE* stream;       // positioned at the first stored row
    long missing = 0;   // bytes the rows lacked because the input ended early
    int readError = 0;  // errno of a failed read, 0 when every read worked
};

// Reads one stored row with a single read. When the input ends early the
// bytes not read keep the buffer's earlier content, and the shortfall is
// added to `in.missing`; a read error is kept in `in.readError`.
void ReadStoredRow(StoredRows& in, uint8_t* row, int bytesPerLine);

// Reads `wanted` bytes of stored rows with a single read and returns how
// many it got; the shortfall and a read error are kept as ReadStoredRow
// keeps them.
size_t ReadStoredBytes(StoredRows& in, uint8_t* bytes, size_t wanted);

// A picture: its header (for a headerless dump, the values derived from it),
// its colour mode once checked, and its stored rows, from the input or from
// one of the row sources.
struct Picture {
    PictureHeader header{};
    bool hasHeader = false;
    const ColourMode* mode = nullptr;
    StoredRows rows{};
};

// The bytes of the picture's stored rows: height x bytesPerLine.
long RowBytes(const Picture& picture);

// Throws Failure when the header cannot be converted: a colour mode other than
// 0, 2 and 8, a negative size, or a width the stored row cannot hold
// (CheckPictureHeader, which `words` name a dump's mode for); sets the
// picture's colour mode when it can.
void CheckPicture(Picture& picture, const std::string& label, const SettingWords& words);
