// To-picture over arbitrary bytes. The input's first byte chooses the
// options, the rest is the file to make a screen picture of:
//
//   byte 0   bits 0-1: -m none, 0, 2 or 8;  bit 2: --nearest;  bit 3: -v;
//            bit 4: the file is read from a stream that, like a pipe, can
//            neither report its size nor be repositioned;
//            bits 5-6: nothing more, --fit=48x40, --size=33x17 (an odd
//            width) or neither; bit 7: --dither, its method the file's size
//            mod 4; a size with the file's size / 4 odd is --smooth
//   then     the file: PNG, GIF, TIFF, BMP, PCX, JPEG, WebP or anything else
//
// The output is a file in the scratch folder. So that one input stays quick,
// an image may have no more than MaxFuzzedImagePixels pixels, and one whose
// rows have to be held whole may take no more than a few MiB.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "commands/to_picture.h"
#include "formats/image_reader.h"
#include "harness.h"

namespace {

// Most images are read a row at a time, so the held bound does not limit
// them: a TIFF of a few hundred bytes can claim 16406 x 16771 pixels of fax
// coding that runs out at once and gives white rows, which took 96 s in the
// fuzz build, about 0.35 us a pixel. 2^18 pixels, 8 rows of the widest
// image or 512 x 512, take about 60 ms.
constexpr size_t MaxFuzzedImagePixels = size_t(1) << 18;
// Scaling and dithering hold the image and go over it several times (the
// resampler's filters cost its width times the picture's; without -m, a
// dithering and a blurred error for each of three modes), about 1 us a
// pixel in the fuzz build: an image they shape may have 2^12 pixels, 64 x 64
// or a row of 4096, which keeps one input near a millisecond. The readers
// meet larger images in the inputs that ask for neither.
constexpr size_t MaxShapedImagePixels = size_t(1) << 12;

struct PipeBytes {
    const uint8_t* data;
    size_t size, position;
};

ssize_t ReadPipeBytes(void* cookie, char* buffer, size_t size) {
    auto* pipe = static_cast<PipeBytes*>(cookie);
    size_t n = std::min(size, pipe->size - pipe->position);
    std::memcpy(buffer, pipe->data + pipe->position, n);
    pipe->position += n;
    return ssize_t(n);
}

}  // namespace

// The limits every image here is read under.
constexpr ImageLimits FuzzedLimits{size_t(4) << 20, MaxFuzzedImagePixels};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    ToPictureSettings settings;
    settings.limits = FuzzedLimits;
    const uint8_t flags = data[0];
    if (flags & 3) {
        settings.mode.dumpGiven = true;
        settings.mode.headerlessMode = (flags & 3) == 1 ? 0 : (flags & 3) == 2 ? 2 : 8;
    }
    settings.nearest = flags & 4;
    settings.messages.progress = flags & 8;
    settings.messages.quiet = !(flags & 8);
    const uint8_t* file = data + 1;
    const size_t fileSize = size - 1;
    const int shape = flags >> 5 & 3;
    if (shape == 1 || shape == 2) {
        settings.shape.fitWidth = shape == 1 ? 48 : 33;
        settings.shape.fitHeight = shape == 1 ? 40 : 17;
        settings.shape.exactSize = shape == 2;
        settings.shape.smooth = fileSize / 4 % 2;
    }
    if (flags & 128) {
        constexpr DitherMethod Methods[] = {DitherMethod::None, DitherMethod::FloydSteinberg, DitherMethod::Atkinson,
                                            DitherMethod::Ordered};
        settings.shape.dithered = settings.nearest = true;
        settings.shape.dither = Methods[fileSize % 4];
    }
    if (settings.shape.Shapes()) settings.limits.pixels = MaxShapedImagePixels;

    const std::string inName = ScratchFolder() + "/in";
    const std::string outName = ScratchFolder() + "/out.pic";
    FILE* in;
    PipeBytes pipe{file, fileSize, 0};
    if (flags & 16) {
        in = fopencookie(&pipe, "rb", cookie_io_functions_t{ReadPipeBytes, nullptr, nullptr, nullptr});
    } else {
        FILE* out = std::fopen(inName.c_str(), "wb");
        if (!out) return 0;
        std::fwrite(file, 1, fileSize, out);
        std::fclose(out);
        in = std::fopen(inName.c_str(), "rb");
    }
    if (!in) return 0;
    ConvertImageToPicture(in, "input", outName.c_str(), settings);
    std::fclose(in);
    return 0;
}
