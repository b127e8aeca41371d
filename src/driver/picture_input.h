// Reading a picture's start: the header, or the derived values of a
// headerless dump, checked before anything is written.
#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "picture.h"

// A headerless dump holds at most this many 128-byte lines: its height must
// fit a signed 16-bit value.
inline constexpr long MaxDumpLines = 32767;
inline constexpr int DumpWidth = 512;
inline constexpr int DumpBytesPerLine = 128;

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};

// The stored rows of a picture in a stream of pictures, taken from `source`
// in blocks but never past the picture's last byte.
struct RowsAhead {
    FILE* source;
    long remaining;  // bytes of the rows not yet taken from `source`
    long taken = 0;  // bytes taken from `source`
};

struct Picture {
    PictureHeader header{};
    bool hasHeader = false;
    const ColourMode* mode = nullptr;
    StoredRows rows{};
    // Stored rows held in memory: a headerless dump from an input that cannot
    // be repositioned, or rows kept for a writer that seeks (HoldRowsInMemory).
    // The rows are then read back from this memory stream.
    std::vector<uint8_t> dump;
    std::unique_ptr<FILE, FileCloser> dumpStream;
    // Rows read through a buffer from a stream of pictures (ReadRowsAhead);
    // the stream closes before the buffer and the count it uses go.
    std::unique_ptr<RowsAhead> ahead;
    std::unique_ptr<char[]> aheadBuffer;
    std::unique_ptr<FILE, FileCloser> aheadStream;
};

// Reads the header of the picture that starts at the current position of
// `in`, or the whole of a headerless dump, and checks it. Returns nothing when
// the input holds no byte at all. Throws Failure, naming `label` and the
// field, when the picture is rejected. An input without the header that
// begins with another file format's signature is refused, unless `dumpGiven`
// says the user named it a dump (-m).
std::optional<Picture> ReadPicture(FILE* in, uint8_t headerlessMode, bool dumpGiven,
                                   const std::string& label);

// Reads the header of a picture that has to have one, because the input is a
// stream of pictures (pipe mode); `taken` holds its first bytes when they
// were read already. Returns nothing when there is no byte at all. Without the magic, `hasHeader` is false and the fields are
// unset. Nothing is checked, and no headerless fallback reads further.
// Throws Failure, naming `label`, on a read error or an incomplete header.
std::optional<Picture> ReadPictureHeader(FILE* in, const std::string& label,
                                         std::string_view taken = {});

// Reads the picture's stored rows (height x bytesPerLine bytes, or as many as
// the input still holds) into memory and points `picture.rows` at them, so a
// writer can seek among rows from an input that cannot be repositioned. Reads
// no byte beyond the picture. A picture already in memory is left as it is.
void HoldRowsInMemory(Picture& picture, const std::string& label);

// Points `picture.rows` at a buffered stream over the next height x
// bytesPerLine bytes of `in`, the picture's stored rows, so that they are
// read in blocks from an unbuffered input and yet no byte of what follows the
// picture is taken. Bytes are read only as the rows are. Throws Failure,
// naming `label`, when the stream cannot be made.
void ReadRowsAhead(Picture& picture, FILE* in, const std::string& label);

// How many bytes of the picture's stored rows ReadRowsAhead has taken from its
// input so far, whoever read them (a writer, or HoldRowsInMemory); 0 before
// ReadRowsAhead is called.
long RowBytesTaken(const Picture& picture);

// Throws Failure when the header cannot be converted: a colour mode other than
// 0, 2 and 8, a negative size, or a width the stored row cannot hold.
void CheckPicture(Picture& picture, const std::string& label);
