// The writer contract. Every writer takes, in this order: the open output
// stream, the stored rows positioned at row 0, the header's width, height and
// bytesPerLine, the mode's red, green and blue tables and colour count, its
// own arguments, and last the mode's RowExpander. A writer reads every stored
// row itself (ReadStoredRow), takes its buffers from AllocZeroed once per
// picture, and prints the progress line after each row it writes.
//
// The driver ignores the writers' int results: a writer's failure reaches it
// as a thrown Failure, or as the output stream's error indicator, which the
// driver tests when it finishes the output.
#pragma once

#include <cstdint>
#include <cstdio>

#include "picture/picture.h"

// PCX version 5, run-length encoded, 1 to 3 bit planes. `identification` is
// accepted like the other writers' texts but a PCX file holds no text.
int WritePCX(FILE* out, StoredRows& in, int width, int height, int bytesPerLine,
             const uint8_t* red, const uint8_t* green, const uint8_t* blue, int colours,
             const char* identification, RowExpander expand);

// Builds the 2 (4 colours) or 3 (8 colours) PCX plane rows of one stored row,
// planeBytes apart from `planes`, each ceil(width / 8) bytes with zero bits
// past the width.
void PCXBuildPlanes(uint8_t* planes, int planeBytes, const uint8_t* stored, int width, int colours);

// Writes the PCX run-length coding of the n bytes of one plane row; a line of
// no bytes writes nothing.
void PCXEncodeLine(FILE* out, const uint8_t* line, int n);

// PNG, palette colour at bit depth 1, 2 or 4, with three tEXt chunks (the
// author, the copyright and the software) unless `texts` is false, through
// libpng. Throws Failure with libpng's message when the library fails.
void WritePNG(FILE* out, StoredRows& in, int width, int height, int bytesPerLine,
              const uint8_t* red, const uint8_t* green, const uint8_t* blue, int colours,
              bool texts, RowExpander expand);

// TIFF, palette colour at 1, 2 or 4 bits per sample in one strip, through
// libtiff, which writes through `out`'s descriptor; `outName` names the file
// in libtiff's messages. A null `outName` means `out` is standard output,
// which libtiff may not be able to seek in: the file is then made in a
// temporary file and copied out. `compression` is the TIFF code: 1 none, 5
// LZW, 32773 PackBits. `description`, when not empty, is the image
// description. Throws Failure with libtiff's first error when the file
// cannot be written.
int WriteTIFF(FILE* out, StoredRows& in, int width, int height, int bytesPerLine,
              const uint8_t* red, const uint8_t* green, const uint8_t* blue, int colours,
              uint16_t compression, const char* description, const char* outName,
              RowExpander expand);
// The three-line GIF trademark notice; the commands print it on standard
// error before every GIF they write.
extern const char GIFNoticeText[];

// GIF89a with `comment` as a comment extension (GIF87a without one, also for
// an empty text), one LZW-coded image as wide as the picture rounded up to a
// multiple of 4. Returns 0, -1 when the output stream's error indicator is
// set after the trailer, or 1 without writing anything when `out` is null.
int WriteGIF(FILE* out, StoredRows& in, int width, int height, int bytesPerLine,
             const uint8_t* red, const uint8_t* green, const uint8_t* blue, int colours,
             const char* comment, RowExpander expand);

// Writes the low byte of `value`, then the high byte.
void PutWordLE(uint16_t value, FILE* out);
// Encapsulated PostScript (EPSF 2.0), one page: one grey plane (2 colours) or
// red, green and blue planes (4 and 8 colours), run-length coded hex data.
int WriteEPS(FILE* out, StoredRows& in, int width, int height, int bytesPerLine,
             const uint8_t* red, const uint8_t* green, const uint8_t* blue, int colours,
             RowExpander expand);
// Windows BMP, uncompressed: 1 bit per pixel for 2 colours, 4 bits for 4 and
// 8, rows bottom-up. `in` must be seekable: each stored row is sought from
// the position `in` stands at when the writer starts.
int WriteBMP(FILE* out, StoredRows& in, int width, int height, int bytesPerLine,
             const uint8_t* red, const uint8_t* green, const uint8_t* blue, int colours,
             RowExpander expand);

// The pixel rows of a BMP file, bottom row first, at 1 and at 4 bits per pixel.
void BMPRows1(FILE* out, StoredRows& in, int width, int height, int bytesPerLine,
              RowExpander expand);
void BMPRows4(FILE* out, StoredRows& in, int width, int height, int bytesPerLine,
              RowExpander expand);
