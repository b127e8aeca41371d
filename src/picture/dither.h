// Dithering an image into a colour mode's values, and the error a picture
// shows against the image it was made from. Pure computation: no file, no
// message.
//
// Light adds up linearly, so the error a pixel leaves is spread in linear
// light (sRGB decoded by a table of 256 values), while the colour a pixel
// takes is the nearest by how different colours look: Euclidean distance in
// Björn Ottosson's OKLab (in 8 colours, and without dithering; see
// dither.cpp for 2 and 4 colours and for ordered dithering). A pixel's
// light is first moved to the nearest colour the palette can mix, and the
// error each pixel carries is kept to -0.5..1.5 of the full intensity, so
// a run of colours the palette cannot reach cannot grow it without end. Every method runs in a fixed order on one thread, so
// the same image always gives the same values.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "picture/picture.h"

// An 8-bit RGB image in memory: `width` x `height` pixels of three bytes,
// red, green, blue, row after row with nothing between them.
struct RgbPixels {
    int width = 0, height = 0;
    std::unique_ptr<uint8_t[]> pixels;
    const uint8_t* Row(int y) const { return pixels.get() + size_t(y) * size_t(width) * 3; }
    uint8_t* Row(int y) { return pixels.get() + size_t(y) * size_t(width) * 3; }
};

enum class DitherMethod {
    None,            // each pixel the nearest colour, no error spread
    FloydSteinberg,  // 7/16, 3/16, 5/16, 1/16, serpentine (each row the other way)
    Atkinson,        // 1/8 to each of six neighbours; a quarter of the error is dropped
    Ordered,         // Bayer 8 x 8: depends only on the pixel and its place
};

// Intensity 0..255 in sRGB as linear light 0..1, and back (rounded, clamped).
float LinearOfSrgb(uint8_t value);
uint8_t SrgbOfLinear(float linear);

// Writes the value in `mode` of each of image's pixels to `values`, row after
// row, image.width x image.height of them.
void Dither(const RgbPixels& image, const ColourMode& mode, DitherMethod method, uint8_t* values);

// Stores row `y` of an image `width` pixels wide as 3 bytes a pixel.
using RgbRows = std::function<void(int y, uint8_t* rgb)>;

// How far `shown` looks from `target`, both `width` x `height`: both are
// blurred as the eye blurs them (Gaussian, sigma 1.5 pixels, edges
// repeated), in linear light when `linearLight` (else on the sRGB values
// themselves), each blurred pixel then taken as sRGB 0..255, and the root
// mean square of their differences over every pixel and its three channels.
double BlurredError(int width, int height, const RgbRows& target, const RgbRows& shown, bool linearLight = true);

// The rows of `values` (`valuesWidth` a row) of `mode` as the screen shows
// them, each value `repeat` columns wide, cut to `width` columns.
RgbRows ShownRows(const uint8_t* values, int valuesWidth, const ColourMode& mode, int repeat, int width);

// The rows of `image`, each pixel `repeat` columns wide, cut to `width`.
RgbRows RowsOf(const RgbPixels& image, int repeat, int width);
