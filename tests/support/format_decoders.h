// The independent decoders by name, each reading the files of a format, and
// the picture a format's file shows: what the tables of conversions through
// the program compare each decoded file with.
#pragma once

#include <optional>
#include <string>

#include "decoders.h"
#include "formats/output_formats.h"

struct Decoder {
    const char* name;
    // The decoder's reading of a file of `format` that holds a picture of
    // `width` x `height` pixels.
    std::optional<RgbImage> (*decode)(const std::string& path, const OutputFormat& format, int width, int height);
};

// Pillow, which also checks that it recognises the file as `format`.
extern const Decoder Pillow;
extern const Decoder Pcxtoppm, Bmptopnm, Giflib;
// Ghostscript, a device pixel a picture pixel at any size of picture.
extern const Decoder Ghostscript;

// The picture as a file of `format` shows it. A GIF's width is rounded up to
// a multiple of 4, showing stored pixels past the width. Its expander counts
// in 16 bits: a row rounded up to 32768 is expanded 32767 wide, leaving the
// last column 0 (8 colours show the last stored pixel there as usual).
RgbImage Shown(const OutputFormat& format, int mode, int width, int height, int bytesPerLine, const Bytes& rows);

// `decoded` is `expected`, pixel for pixel; the first pixel that differs is
// named.
void ExpectSamePicture(const std::optional<RgbImage>& decoded, const RgbImage& expected);
