/*
 * Wraps the decoder functions in one signature, so that a table can pair a format with a decoder;
 * arguments a decoder has no use for are ignored. Shown builds the expected picture from stored
 * rows through the palette, and ExpectSamePicture holds a decoder's result against it.
 */
#include "format_decoders.h"

#include <gtest/gtest.h>

const Decoder Pillow = {"Pillow", [](const std::string& path, const OutputFormat& format, int,
                                     int) -> std::optional<RgbImage> {
    std::optional<PillowImage> image = DecodeWithPillow(path);
    if (image) {
        // A wrong format name is recorded, but the picture is still returned and compared.
        EXPECT_EQ(image->format, format.name);
    }
    return image;
}};
const Decoder Pcxtoppm = {"pcxtoppm", [](const std::string& path, const OutputFormat&, int, int) {
    return DecodeWithPcxtoppm(path);
}};
const Decoder Bmptopnm = {"bmptopnm", [](const std::string& path, const OutputFormat&, int, int) {
    return DecodeWithBmptopnm(path);
}};
const Decoder Giflib = {"giflib", [](const std::string& path, const OutputFormat&, int, int) {
    return DecodeWithGiflib(path);
}};
const Decoder Ghostscript = {"Ghostscript", [](const std::string& path, const OutputFormat&, int width, int height) {
    return RenderWithGhostscript(path, width, height, true);
}};

RgbImage Shown(const OutputFormat& format, int mode, int width, int height, int bytesPerLine, const Bytes& rows) {
    const bool gif = std::string(format.name) == "GIF";
    // Adding 3 and clearing the two low bits turns 5 into 8 and leaves 8 alone. The stored rows
    // must reach that far, because StoredPixel is asked for the extra columns too.
    RgbImage image{gif ? (width + 3) & ~3 : width, height, {}};
    image.pixels.reserve(size_t(image.width) * size_t(height));
    for (int y = 0; y < height; y++)
        for (int x = 0; x < image.width; x++) {
            const uint8_t* row = rows.data() + size_t(y) * size_t(bytesPerLine);
            int value = gif && x == 32767 && mode != 8 ? 0 : StoredPixel(row, mode, x);
            image.pixels.push_back(PaletteColour(mode, value));
        }
    return image;
}

void ExpectSamePicture(const std::optional<RgbImage>& decoded, const RgbImage& expected) {
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->width, expected.width);
    ASSERT_EQ(decoded->height, expected.height);
    ASSERT_EQ(decoded->pixels.size(), expected.pixels.size());
    for (size_t i = 0; i < expected.pixels.size(); i++)
        ASSERT_EQ(decoded->pixels[i], expected.pixels[i])
            << "pixel " << i % size_t(expected.width) << ", " << i / size_t(expected.width);
}
