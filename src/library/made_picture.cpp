/*
 * Presents a caller's in-memory image to the shared image-making code as rows of palette indices
 * or 0xRRGGBB colours. MakePicture hands MakeFromImage a function that builds a fresh row reader
 * over the image each time it is called, and returns the picture that comes back. The reader
 * copies the image's description but not its pixels, so every row is read from the caller's own
 * memory.
 */
#include "library/made_picture.h"

#include <algorithm>

#include "formats/image_reader.h"
#include "library/setting_words.h"

namespace {

// The caller's image as rows: `width` indices, or colours as 0xRRGGBB,
// read from its pixels in any order.
class CallerImage final : public ImageRows {
public:
    explicit CallerImage(const kavlo_image& image) : image_(image) {
        width = image.width;
        height = image.height;
        // The other layouts leave `palette` empty, which is how an ImageSurvey tells colours from
        // indices.
        if (image.layout == KAVLO_ROW_INDICES)
            for (int i = 0; i < image.palette_size; i++) {
                const uint8_t* c = image.palette + 3 * i;
                palette.push_back(uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | c[2]);
            }
    }

    // Stores exactly `width` pixels.
    void ReadRow(int y, uint32_t* pixels) override {
        // The offset is worked out in size_t, so a tall image with long rows does not overflow an
        // int product.
        const uint8_t* row = static_cast<const uint8_t*>(image_.pixels) + size_t(y) * image_.stride;
        if (image_.layout == KAVLO_ROW_INDICES) {
            std::copy(row, row + image_.width, pixels);
            return;
        }
        const int step = ImagePixelBytes(image_.layout);
        // The step skips a fourth byte where the layout has one: RGBA bytes 255, 128, 0, 7 give
        // 0xFF8000, and the 7 is never read.
        for (int x = 0; x < image_.width; x++, row += step)
            pixels[x] = uint32_t(row[0]) << 16 | uint32_t(row[1]) << 8 | row[2];
    }

    bool Seekable() const override { return true; }

private:
    kavlo_image image_;  // the caller's, checked
};

}  // namespace

int ImagePixelBytes(int layout) {
    switch (layout) {
        case KAVLO_ROW_INDICES: return 1;
        case KAVLO_ROW_RGB: return 3;
        case KAVLO_ROW_RGBA: return 4;
        default: return 0;
    }
}

std::unique_ptr<MadePicture> MakePicture(const kavlo_image& image, const MakeSettings& settings,
                                         const std::string& label, const ImageLimits& limits, Picture& picture) {
    MadeFacts facts;
    return MakeFromImage([&] { return std::make_unique<CallerImage>(image); }, settings, label, LibraryWords, limits,
                         picture, facts);
}
