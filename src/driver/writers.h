// The writer contract. Every writer takes, in this order: the open output
// stream, the stored rows positioned at row 0, the header's width, height and
// bytesPerLine, the mode's red, green and blue tables and colour count, its
// own arguments, and last the mode's RowExpander. A writer reads every stored
// row itself (ReadStoredRow), takes its buffers from AllocZeroed once per
// picture, and prints the progress line after each row it writes.
#pragma once

#include <cstdint>
#include <cstdio>

#include "picture.h"

// PCX version 5, run-length encoded, 1 to 3 bit planes. `identification` is
// accepted like the other writers' texts but a PCX file holds no text.
int WritePCX(FILE* out, StoredRows& in, int width, int height, int bytesPerLine,
             const uint8_t* red, const uint8_t* green, const uint8_t* blue, int colours,
             const char* identification, RowExpander expand);

// Writes the PCX run-length coding of the n bytes of one plane row; a line of
// no bytes writes nothing.
void PCXEncodeLine(FILE* out, const uint8_t* line, int n);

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
