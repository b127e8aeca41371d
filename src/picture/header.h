// The screen picture's header: the one place that knows its bytes.
//
// A picture is `height` stored rows of `bytesPerLine` bytes, top row first,
// optionally preceded by a 10-byte big-endian header:
//
//   offset 0  2 bytes  magic         0x4A 0xFC
//   offset 2  2 bytes  width         pixels per output row   (signed 16-bit)
//   offset 4  2 bytes  height        rows                    (signed 16-bit)
//   offset 6  2 bytes  bytesPerLine  bytes per stored row    (signed 16-bit)
//   offset 8  1 byte   mode          0 = 4 colours, 2 = 2 colours, 8 = 8 colours
//   offset 9  1 byte   spare         ignored
//
// Without the magic the input is a headerless dump: 512 pixels wide, 128 bytes
// per line, as many lines as the file holds, the mode given by -m.
//
// Everything here works on bytes already read; nothing opens or reads a file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "picture/setting_words.h"

inline constexpr uint16_t PictureMagic = 0x4AFC;
inline constexpr int PictureHeaderSize = 10;

// A headerless dump holds at most this many 128-byte lines: its height must
// fit a signed 16-bit value.
inline constexpr long MaxDumpLines = 32767;
inline constexpr int DumpWidth = 512;
inline constexpr int DumpBytesPerLine = 128;

// The header's fields; a headerless dump gets the values derived from it.
struct PictureHeader {
    int16_t width;
    int16_t height;
    int16_t bytesPerLine;
    uint8_t mode;
    uint8_t spare;
};

// Whether the first `got` bytes of an input begin with the magic.
bool HasPictureMagic(const uint8_t* bytes, size_t got);

// Whether an input that ended after its first `got` bytes could still be the
// start of a header: it holds at least one byte, fewer than a header, and
// those it holds agree with the magic. Its fields are unknown, so it is
// refused rather than guessed at as a dump.
bool IsIncompleteHeader(const uint8_t* bytes, size_t got);

// The header in the first `got` bytes of an input, or nothing when they do
// not begin with the magic or are fewer than a header's.
std::optional<PictureHeader> ParsePictureHeader(const uint8_t* bytes, size_t got);

// The header's bytes: the magic, then the fields as ParsePictureHeader reads
// them back.
std::array<uint8_t, PictureHeaderSize> PictureHeaderBytes(const PictureHeader& header);

// The values of a headerless dump of `size` bytes in the colour mode `mode`
// (from -m): its last line may be partial. `size` is at most MaxDumpLines
// lines, so the height fits.
PictureHeader DumpHeader(uint64_t size, uint8_t mode);

// The refusal of a header field whose value is negative.
std::string NegativeFieldText(const std::string& label, const char* field, int value);

struct ColourMode;

// Returns the header's colour mode, or throws Failure, naming `label`, when
// the header cannot be converted: a colour mode other than 0, 2 and 8 (for a
// dump, `fromDump`, the one given for it, which `words` name), a negative
// size, or a width the stored row cannot hold.
const ColourMode& CheckPictureHeader(const PictureHeader& header, bool fromDump, const std::string& label,
                                     const SettingWords& words);
