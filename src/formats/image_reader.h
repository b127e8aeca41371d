// Pictures in other formats, read back a row at a time by to-picture, which
// makes a screen picture of them. One reader per format, each in a file of its own; the
// signature table names the format, and InputFormats() finds its reader.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <vector>

// The largest width and height a screen picture's signed 16-bit fields hold.
inline constexpr int MaxPictureSide = 32767;

// One image, opened and its header checked. Rows come top first, `width`
// pixels each: palette indices when `palette` is not empty, otherwise colours
// as 0xRRGGBB. A reader never keeps more than a row or two in memory, except
// where its format stores rows out of order (interlaced GIF and PNG, tiled or
// unusual TIFF), and then the image's pixels once.
//
// The tables of 256 of to-picture (colour_choice.h) rest on two bounds that
// every reader keeps, and says beside its palette why: the palette has at
// most 256 entries, and every index is below 256 (it comes from at most 8
// bits). An index may still lie past a short palette; the survey refuses it.
struct ImageReader {
    virtual ~ImageReader() = default;
    // Reads the next row into `pixels`, storing exactly `width` of them. It
    // is called `height` times. Throws Failure naming the input when the
    // data is damaged or ends early.
    virtual void ReadRow(uint32_t* pixels) = 0;
    // Asks a reader that can decode at a smaller scale (JPEG) to give rows
    // of the smallest size it can that is still at least `leastWidth` x
    // `leastHeight`, and updates width and height; other readers keep their
    // size. Called at most once, before the first row.
    virtual void ReduceTo(int leastWidth, int leastHeight) { (void)leastWidth; (void)leastHeight; }

    int width = 0, height = 0;
    std::vector<uint32_t> palette;  // 0xRRGGBB of each index; at most 256
};

// The bounds a reader keeps an image to, handed to it by its caller.
struct ImageLimits {
    // The most bytes a reader holds for an image whose rows come out of
    // order: 1 GiB, as much as an 8-bit image of the largest size.
    size_t heldBytes = size_t(1) << 30;
    // The most pixels an image may have, on top of the bound on its sides:
    // by default none of its own. Most images are read a row at a time, so
    // unlike heldBytes nothing in memory limits them, and a header of a few
    // hundred bytes can claim 32767 x 32767 pixels that all go through the
    // way back; a fuzzer lowers it so that one input stays quick.
    size_t pixels = SIZE_MAX;
};

// Opens the first image of `in`, positioned at the file's first byte, under
// `limits`; `label` names the input in messages. `in` is a regular file,
// which a reader may reposition and whose descriptor a library may read by
// itself.
using OpenImageReader = std::unique_ptr<ImageReader> (*)(FILE* in, const std::string& label,
                                                        const ImageLimits& limits);

std::unique_ptr<ImageReader> OpenPNGReader(FILE* in, const std::string& label, const ImageLimits& limits);
std::unique_ptr<ImageReader> OpenGIFReader(FILE* in, const std::string& label, const ImageLimits& limits);
std::unique_ptr<ImageReader> OpenTIFFReader(FILE* in, const std::string& label, const ImageLimits& limits);
std::unique_ptr<ImageReader> OpenBMPReader(FILE* in, const std::string& label, const ImageLimits& limits);
std::unique_ptr<ImageReader> OpenPCXReader(FILE* in, const std::string& label, const ImageLimits& limits);
std::unique_ptr<ImageReader> OpenJPEGReader(FILE* in, const std::string& label, const ImageLimits& limits);
std::unique_ptr<ImageReader> OpenWebPReader(FILE* in, const std::string& label, const ImageLimits& limits);

// The most first bytes an input format's own test (InputFormat::beginsAs)
// looks at: a BMP's, up to the end of its info header size at 18.
inline constexpr size_t InputTestLength = 18;

// Whether `start` (a file's first bytes, at most InputTestLength) begins as a
// BMP whose file-size field is wrong, as some tools write it: "BM", then an
// info header size of a kind the reader takes (12, 16 to 64, 108 or 124).
bool BeginsAsBMP(std::span<const uint8_t> start);

struct InputFormat {
    const char* name;  // as the signature table names it
    OpenImageReader opener;
    // A looser test of a file's first bytes than the signature table's,
    // which a screen picture's converter needs strict, for a file whose
    // reader checks every field anyway; null for none.
    bool (*beginsAs)(std::span<const uint8_t> start) = nullptr;

    std::unique_ptr<ImageReader> open(FILE* in, const std::string& label, const ImageLimits& limits) const {
        return opener(in, label, limits);
    }
};

// The formats that can be read back, in the order messages list them.
std::span<const InputFormat> InputFormats();
// The reader of a format the signature table named; null when there is none.
const InputFormat* FindInputFormat(const char* name);
// The formats' names as a list whose last two `conjunction` joins:
// "PNG, GIF, TIFF, BMP, PCX, JPEG and WebP".
std::string InputFormatList(const char* conjunction);

// A block of `count` elements for a whole image, left unset so that pages
// are taken only as the decoder fills them. Throws Failure, naming `label`,
// when it would be larger than limits.heldBytes; the count is compared with
// heldBytes / sizeof(T), so the test cannot wrap.
template <typename T>
std::unique_ptr<T[]> HeldImage(size_t count, const std::string& label, const ImageLimits& limits);

// Throws Failure unless a `width` x `height` image fits a screen picture:
// both at least 1 and at most MaxPictureSide, and no more than
// limits.pixels pixels. Readers call it before they allocate anything for
// a row.
void CheckImageSize(long width, long height, const std::string& label, const ImageLimits& limits);

// Throws the Failure HeldImage throws for an image of `bytes`.
[[noreturn]] void RefuseHeldImage(size_t bytes, const std::string& label, const ImageLimits& limits);

template <typename T>
std::unique_ptr<T[]> HeldImage(size_t count, const std::string& label, const ImageLimits& limits) {
    if (count > limits.heldBytes / sizeof(T)) RefuseHeldImage(count * sizeof(T), label, limits);
    return std::make_unique_for_overwrite<T[]>(count);
}
