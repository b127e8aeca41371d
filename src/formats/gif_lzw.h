// The LZW image data of a GIF file.
#pragma once

#include <cstdio>

#include "formats/writers.h"
#include "picture/picture.h"

// Reads `height` stored rows from `in`, expands `width` pixel values from each
// (one per byte) and writes them to `out` as LZW-coded GIF data sub-blocks,
// starting with a clear code and ending with the end code. Codes start
// `initialCodeBits` wide (the GIF minimum code size plus 1), 3 or 4; pixel
// values must be below 2^(initialCodeBits - 1). Writes nothing but the sub-blocks,
// then flushes `out`, and calls the settings' progress hook after each row. A
// stored row of `bytesPerLine` bytes must hold `width` pixels.
void LZWCompressImage(int initialCodeBits, FILE* out, StoredRows& in, int width, int height,
                      int bytesPerLine, RowExpander expand, const WriteSettings& settings);
