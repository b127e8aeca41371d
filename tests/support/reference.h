// Plain versions of the program's optimised pieces, kept as references.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "formats/writers.h"
#include "picture/picture.h"
#include "support.h"

// The file that `writer` (WritePCX or PlainWritePCX) makes, in memory, of
// stored `rows` of a picture in `mode`.
Bytes WrittenInMemory(decltype(&WritePCX) writer, const Bytes& rows, int width, int height, int bytesPerLine,
                      int mode);

void PlainExpandRow2(uint8_t* dest, const uint8_t* stored, int16_t width, int16_t packing);
void PlainExpandRow4(uint8_t* dest, const uint8_t* stored, int16_t width, int16_t packing);
void PlainExpandRow8(uint8_t* dest, const uint8_t* stored, int16_t width, int16_t packing);

// PCX run coding a byte at a time.
void PlainPCXEncodeLine(FILE* out, const uint8_t* line, int n);
// The PCX writer with its planes built pixel by pixel.
void PlainWritePCX(FILE* out, Picture& picture, const WriteSettings& settings);

// GIF image data from a string table kept in a std::map, codes packed
// into a bit string and cut into sub-blocks at the end.
void PlainLZWCompressImage(int initialCodeBits, FILE* out, StoredRows& in, int width, int height,
                           int bytesPerLine, RowExpander expand);

// The EPS sample data sample by sample: the hex text of the plane rows (whole
// bytes of packed samples), runs built a byte at a time.
void PlainEPSPlaneRows(FILE* out, int bitsPerSample, const std::vector<std::vector<uint8_t>>& rows);
// Everything the EPS writer writes after its image operator, pixel by pixel.
void PlainEPSImageData(FILE* out, StoredRows& in, int width, int height, int bytesPerLine,
                       int colours, RowExpander expand);

// BMP rows at 4 bits per pixel, nibbles joined pixel by pixel.
void PlainBMPRows4(FILE* out, StoredRows& in, int width, int height, int bytesPerLine,
                   RowExpander expand);
