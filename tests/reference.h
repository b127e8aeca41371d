// Plain versions of the program's optimised pieces, kept as references.
#pragma once

#include <cstdint>
#include <cstdio>

#include "picture.h"

void PlainExpandRow2(uint8_t* dest, const uint8_t* stored, int16_t width, int16_t packing);
void PlainExpandRow4(uint8_t* dest, const uint8_t* stored, int16_t width, int16_t packing);
void PlainExpandRow8(uint8_t* dest, const uint8_t* stored, int16_t width, int16_t packing);

// The PCX writer with its planes built pixel by pixel.
int PlainWritePCX(FILE* out, StoredRows& in, int width, int height, int bytesPerLine,
                  const uint8_t* red, const uint8_t* green, const uint8_t* blue, int colours,
                  const char* identification, RowExpander expand);
