// The independent decoders that kavlo's files are checked with, one call
// each. A decoder that fails adds a test failure with its own message and
// gives nothing.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support.h"

// A decoded picture.
struct RgbImage {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;  // 0xRRGGBB, row by row
};

// What Pillow makes of a file: its pixels as RGB, the format it recognised
// ("BMP", "GIF", ...), and a GIF's version and comment.
struct PillowImage : RgbImage {
    std::string format, version, comment;
};
// A new folder of the images the Python maker `script` writes into the
// folder it is given; a failure of the script adds a test failure.
std::unique_ptr<TempDir> MadeImages(const char* script);
// With `mayRefuse`, a file Pillow does not read gives nothing and no failure.
std::optional<PillowImage> DecodeWithPillow(const std::string& path, bool mayRefuse = false);
// The texts Pillow finds in a file, one "name: text" line each, sorted by
// name: a PNG's text chunks, a TIFF's ImageDescription, Software, Artist and
// Copyright tags, a GIF's comment (as "comment"). Empty for none.
std::optional<std::string> PillowTexts(const std::string& path);
// giflib's gif2rgb, which gives the pixels of the whole screen; its size is
// the file's logical screen size.
std::optional<RgbImage> DecodeWithGiflib(const std::string& gif);
// netpbm's readers.
std::optional<RgbImage> DecodeWithPcxtoppm(const std::string& pcx);
std::optional<RgbImage> DecodeWithBmptopnm(const std::string& bmp);
// netpbm's pngtopnm, which reads through libpng.
std::optional<RgbImage> DecodeWithPngtopnm(const std::string& png);
// Ghostscript renders an EPS document of `width` x `height` picture pixels
// moved to the page's origin, at 75 dots per inch: one device pixel each.
// A picture wider or taller than the page is shrunk to fit it; with
// `unshrink` it is scaled back to 0.96 point a pixel, so that it too is
// rendered a device pixel a pixel.
std::optional<RgbImage> RenderWithGhostscript(const std::string& eps, int width, int height,
                                              bool unshrink = false);
// libtiff's tools: the first directory's fields as tiffdump prints them (tag
// number to the text between the angle brackets), and tiffinfo -c's text.
std::map<int, std::string> TIFFDumpFields(const std::string& tiff);
std::optional<std::string> TIFFInfo(const std::string& tiff);
// pngcheck -vvpt: every chunk with its length, the palette, the texts and
// each row's filter type.
std::optional<std::string> PNGCheck(const std::string& png);

// Every pixel of a decoded `image` is the palette colour of the stored pixel.
void ExpectStoredPixels(const std::optional<RgbImage>& image, int mode, int width, int height,
                        int bytesPerLine, const Bytes& rows);

// The value of the mode's palette colour nearest to `colour`: least squared
// distance, the lower value of equals.
int NearestInMode(int mode, uint32_t colour);
// The screen picture `pic` shows exactly `image`, each colour moved to its
// nearest palette colour when `nearest`; its row length is the least its
// width needs, and every bit that holds no pixel is 0.
void ExpectPictureOf(const Bytes& pic, const RgbImage& image, int mode, bool nearest);
