#include "formats/resample.h"

#include <math.h>  // before stb's own include of it, which would then see the pow below

#include <algorithm>
#include <cstdlib>
#include <string>
#include <new>
#include <vector>

#include "picture/curves.h"

namespace {

// stb's pow, which it calls only for the sRGB curves of 16-bit, 32-bit and
// float pixels. This program gives it 8-bit ones, whose curves are stb's
// tables, so these never run; but called through libm's powf they would
// have the program and the library load libm for nothing. The two
// exponents stb uses are the curves' own; any other is a fault.
double StbPow(double base, double exponent) {
    if (exponent == double(2.4f)) return base * base * curves::TwoFifths(base);
    if (exponent == double(1 / 2.4f)) {
        const double c = curves::CubeRoot(base);
        return c * __builtin_sqrt(__builtin_sqrt(c));
    }
    std::abort();
}

}  // namespace

// stb's implementation lives in this one file. Its code raises warnings
// that this project's flags turn on; they are stb's, silenced here only.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wshadow"
#pragma GCC diagnostic ignored "-Wdouble-promotion"
// stb is another project's code, as libpng and libjpeg are, which the fuzz
// build does not trace either: a fuzzer is to find the branches of this
// program's own code. Traced, stb's setting up of its filters took most of
// the to-picture target's time. The sanitizers still check its memory.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((no_sanitize("coverage"))), apply_to = function)
#endif
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#define STB_IMAGE_RESIZE_STATIC
#define pow StbPow
#include <stb/stb_image_resize.h>
#undef pow
#if defined(__clang__)
#pragma clang attribute pop
#endif
#pragma GCC diagnostic pop

#include "picture/failure.h"

namespace {

// Rounds a * b / c to the nearest whole number, without overflow for sides
// up to 32767 and more.
int Scaled(long a, long b, long c) { return int((2 * a * b + c) / (2 * c)); }

}  // namespace

ScreenSize FitSize(int width, int height, int fitWidth, int fitHeight, bool exact, bool evenWidth) {
    ScreenSize size{fitWidth, fitHeight};
    if (!exact) {
        // The side the box bounds first is its own; the other follows the
        // image's shape, never past the box.
        if (long(fitWidth) * height <= long(fitHeight) * width)
            size.height = std::clamp(Scaled(height, fitWidth, width), 1, fitHeight);
        else
            size.width = std::clamp(Scaled(width, fitHeight, height), 1, fitWidth);
        if (evenWidth && size.width >= 2) size.width &= ~1;
    }
    return size;
}

RgbPixels HoldRgb(int width, int height, const std::string& label, const ImageLimits& limits) {
    CheckImageSize(width, height, label, limits);
    const size_t bytes = size_t(width) * size_t(height) * 3;  // at most 32767 * 32767 * 3, well inside size_t
    if (bytes > limits.heldBytes)
        throw Failure(FailureKind::Image, label + ": scaling and dithering hold the image at " + std::to_string(width) +
                                              " x " + std::to_string(height) + ", and the " + std::to_string(bytes >> 20) +
                                              " MiB it takes are more than the " + std::to_string(limits.heldBytes >> 20) +
                                              " MiB kavlo holds");
    RgbPixels image;
    image.width = width;
    image.height = height;
    image.pixels = HeldImage<uint8_t>(size_t(width) * size_t(height) * 3, label, limits);
    return image;
}

RgbPixels Resample(const RgbPixels& source, int width, int height, bool smooth, const std::string& label,
                  const ImageLimits& limits) {
    // An axis that grows by the nearest pixel is left to the mapping below:
    // stb scales the other axis first (or nothing at all), to a size no
    // larger than the target's, whose pixels the mapping then repeats.
    const bool nearWidth = width > source.width && !smooth, nearHeight = height > source.height && !smooth;
    const int midWidth = nearWidth ? source.width : width, midHeight = nearHeight ? source.height : height;
    const auto filter = [](bool grows) { return grows ? STBIR_FILTER_MITCHELL : STBIR_FILTER_BOX; };
    RgbPixels mid;
    const RgbPixels* scaled = &source;
    if (midWidth != source.width || midHeight != source.height) {
        mid = HoldRgb(midWidth, midHeight, label, limits);
        if (!stbir_resize(source.pixels.get(), source.width, source.height, 0, mid.pixels.get(), midWidth, midHeight, 0,
                          STBIR_TYPE_UINT8, 3, STBIR_ALPHA_CHANNEL_NONE, 0, STBIR_EDGE_CLAMP, STBIR_EDGE_CLAMP,
                          filter(width > source.width), filter(height > source.height), STBIR_COLORSPACE_SRGB, nullptr))
            throw std::bad_alloc();
        if (!nearWidth && !nearHeight) return mid;
        scaled = &mid;
    }
    RgbPixels target = HoldRgb(width, height, label, limits);
    // Column x of the target shows column x * mid / target of the scaled
    // image: each of its pixels repeated evenly (the identity where an
    // axis kept its size).
    std::vector<int> column(static_cast<size_t>(width));
    for (int x = 0; x < width; x++) column[size_t(x)] = int(long(x) * scaled->width / width);
    for (int y = 0; y < height; y++) {
        const uint8_t* from = scaled->Row(int(long(y) * scaled->height / height));
        uint8_t* to = target.Row(y);
        for (int x = 0; x < width; x++) std::copy_n(from + 3 * column[size_t(x)], 3, to + 3 * x);
    }
    return target;
}
