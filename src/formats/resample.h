// Scaling an image to a screen picture's size, by Sean Barrett's
// stb_image_resize (Debian's libstb-dev, header only): an axis that shrinks
// averages the source pixels each target pixel covers (a box filter) in
// linear light, so that a fine pattern keeps its brightness; an axis that
// grows repeats the nearest source pixel, so that a drawing's edges stay
// sharp, unless `smooth` asks for stb's Mitchell filter, also in linear
// light.
#pragma once

#include <string>

#include "formats/image_reader.h"
#include "picture/dither.h"

// The screen size of a picture: `width` x `height` pixels.
struct ScreenSize {
    int width = 0, height = 0;
};

// The size an image of `width` x `height` takes: with `exact`, `fitWidth`
// x `fitHeight` itself; else the largest that fits inside it with the
// image's shape, each side at least 1. `evenWidth`: a width of 2 or more
// is rounded down to an even one (8 colours, where a stored pixel is two
// columns wide).
ScreenSize FitSize(int width, int height, int fitWidth, int fitHeight, bool exact, bool evenWidth);

// An image of `width` x `height` pixels, held through HeldImage: Failure,
// naming `label`, for one past limits.pixels or limits.heldBytes.
RgbPixels HoldRgb(int width, int height, const std::string& label, const ImageLimits& limits);

// `source` scaled to `width` x `height`, each axis as this file's start
// says. Throws Failure as HoldRgb does; std::bad_alloc when stb's working
// memory cannot be had.
RgbPixels Resample(const RgbPixels& source, int width, int height, bool smooth, const std::string& label,
                  const ImageLimits& limits);
