// The writer contract. Every writer takes the open output stream, the
// picture, checked, with its stored rows positioned at row 0, and the
// settings below. A writer reads every stored row itself (ReadStoredRow),
// takes its buffers from AllocZeroed once per picture, and calls the
// progress hook after each row it writes.
//
// A writer's failure reaches the caller as a thrown Failure, or as the
// output stream's error indicator, which the caller tests when it finishes
// the output. Nothing here prints: messages are the commands' business.
#pragma once

#include <cstdint>
#include <cstdio>

#include "picture/buffer_sizes.h"
#include "picture/picture.h"

// The GIF comment, which every GIF of the program has carried, so its
// length is part of those files.
inline constexpr char IdentificationText[] = "kavlo by Johan Kavlo, (c) 1997";
static_assert(sizeof IdentificationText - 1 == 30, "the identification text is 30 characters");

// The program's name and version, "kavlo 0.8.0": the PNG's Software text and
// the TIFF's Software tag. The version is the build's (CMake's project
// version), so the files, --version and the package say the same.
#ifndef KAVLO_PROGRAM_VERSION
#error "KAVLO_PROGRAM_VERSION (the project's version, as text) must be defined by the build"
#endif
inline constexpr char SoftwareText[] = "kavlo " KAVLO_PROGRAM_VERSION;

// What a writer needs besides the stream and the picture.
struct WriteSettings {
    // The GIF comment; null: no text in any format (--no-text). When it is
    // not null, a PNG carries SoftwareText, and so does a TIFF unless it is
    // empty.
    const char* identification = nullptr;
    // The output's name in messages; null: standard output.
    const char* outputName = nullptr;
    // Whether `out` is a file opened for this picture alone, at its start, so
    // that a library may write through its descriptor and seek in it. When
    // not (standard output, a stream in memory), a writer that needs that
    // makes the file in a temporary one and copies it out.
    bool outputIsFile = false;
    // The variant letter: the -T argument's first character, or a pipe
    // request's second; 0 for none. Each writer reads its own letters.
    char variant = 0;
    // Called with (progressUser, rows written, height) after each row, in the
    // order the rows are written; null for no progress.
    void (*progress)(void* user, int done, int height) = nullptr;
    void* progressUser = nullptr;
    // Called with (warningUser, line) for each warning libpng or libtiff
    // gives while the file is written, the line worded as the library's own
    // handler words it ("libpng warning: Image width is zero in IHDR"), with
    // no newline; null: warnings are dropped. It is called from inside the
    // library, so it must not throw.
    void (*warning)(void* user, const char* line) = nullptr;
    void* warningUser = nullptr;
    // How many threads a writer may use for one picture; the PNG writer
    // compresses on that many (at most 16). The file's bytes are the same
    // whatever the number.
    int threads = 1;
};

// Calls the settings' progress hook, when there is one.
inline void ReportProgress(const WriteSettings& settings, int done, int height) {
    if (settings.progress) settings.progress(settings.progressUser, done, height);
}

// PCX version 5, run-length encoded, 1 to 3 bit planes. A PCX file holds no
// text, so the identification is not written.
void WritePCX(FILE* out, Picture& picture, const WriteSettings& settings);

// Builds the 2 (4 colours) or 3 (8 colours) PCX plane rows of one stored row,
// planeBytes apart from `planes`, each ceil(width / 8) bytes with zero bits
// past the width.
void PCXBuildPlanes(uint8_t* planes, int planeBytes, const uint8_t* stored, int width, int colours);

// Writes the PCX run-length coding of the n bytes of one plane row; a line of
// no bytes writes nothing.
void PCXEncodeLine(FILE* out, const uint8_t* line, int n);

// PNG, palette colour at bit depth 1, 2 or 4, with the tEXt chunks of
// PNGTexts when there is an identification, the rows compressed by
// libdeflate on up to `threads` threads. Throws Failure when libdeflate or
// zlib cannot be loaded or fail; a failed write leaves the stream's error
// indicator set, with errno as that write left it.
void WritePNG(FILE* out, Picture& picture, const WriteSettings& settings);

// The PNG's tEXt chunks, keyword and text, in the order they are written:
// the program that made the file, and nothing that claims an author or a
// copyright holder, which are the picture's owner's to say. Here rather than
// in the writer so that a PNG made elsewhere (the browser page builds its
// own) carries the same texts.
inline constexpr const char* PNGTexts[][2] = {
    {"Software", SoftwareText},
};

// TIFF, palette colour at 1, 2 or 4 bits per sample in one strip, through
// libtiff, which writes through `out`'s descriptor when the settings say it
// is a file of its own; otherwise (standard output, which libtiff may not be
// able to seek in, or a stream in memory) the file is laid out in memory,
// or in a temporary file once it passes TIFFMemoryLimit bytes, and copied
// out when it is complete. The output's name names the file in libtiff's
// messages. The variant chooses the compression: p
// PackBits, n none, anything else LZW. An identification that is not empty
// puts SoftwareText in the Software tag. Throws Failure when the file cannot
// be written: the system's reason for a write that failed ("out.tif: File
// too large"), else libtiff's first error.
void WriteTIFF(FILE* out, Picture& picture, const WriteSettings& settings);

// The most bytes of a TIFF for an output that is not a file that are laid
// out in memory: 8 MiB (a 4000 x 4000 picture of 8 colours uncompressed is
// 7.6 MiB; with LZW far larger ones fit). A larger file goes on in a
// temporary file, so that a picture of a gigabyte does not take as much
// memory again, beside what an encoding to memory already holds. The fuzz
// build makes it small, so that inputs of a few rows reach the move to the
// temporary file.
inline constexpr size_t TIFFMemoryLimit = BufferSize(size_t(8) << 20, 4096);

// WriteTIFF with at most `memoryLimit` bytes in memory: the tests make it
// a few bytes, so that the file moves to its temporary file at its start,
// in its strip and in its directory.
void WriteTIFFInMemoryUpTo(FILE* out, Picture& picture, const WriteSettings& settings, size_t memoryLimit);

// The three-line GIF trademark notice; the commands print it on standard
// error before every GIF they write.
extern const char GIFNoticeText[];

// GIF89a with the identification as a comment extension (GIF87a without
// one, also for an empty text), one LZW-coded image as wide as the picture
// rounded up to a multiple of 4. Throws Failure, writing and reading
// nothing, when `out` is null.
void WriteGIF(FILE* out, Picture& picture, const WriteSettings& settings);

// Writes the low byte of `value`, then the high byte.
void PutWordLE(uint16_t value, FILE* out);

// Encapsulated PostScript (EPSF 2.0), one page: one grey plane (2 colours) or
// red, green and blue planes (4 and 8 colours), run-length coded hex data.
void WriteEPS(FILE* out, Picture& picture, const WriteSettings& settings);

// Windows BMP, uncompressed: 1 bit per pixel for 2 colours, 4 bits for 4 and
// 8, rows bottom-up. The picture's rows must be seekable: each stored row is
// sought from the position the stream stands at when the writer starts.
void WriteBMP(FILE* out, Picture& picture, const WriteSettings& settings);

// The pixel rows of a BMP file, bottom row first, at 1 and at 4 bits per pixel.
void BMPRows1(FILE* out, Picture& picture, const WriteSettings& settings);
void BMPRows4(FILE* out, Picture& picture, const WriteSettings& settings);

// The screen picture with its header, its stored rows as they are read,
// top row first. A failed write leaves the stream's error indicator set.
void WriteScreenPicture(FILE* out, Picture& picture, const WriteSettings& settings);
