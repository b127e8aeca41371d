#include "library/made_picture.h"

#include <sys/types.h>

#include <algorithm>
#include <cstring>

#include "formats/held_rows.h"
#include "formats/image_reader.h"
#include "library/setting_words.h"
#include "picture/failure.h"
#include "picture/pack_row.h"

namespace {

// Row `y` of the image as the readers give rows: `width` indices, or colours
// as 0xRRGGBB. Stores exactly `width` pixels.
void ReadImageRow(const kavlo_image& image, int y, uint32_t* pixels) {
    const uint8_t* row = static_cast<const uint8_t*>(image.pixels) + size_t(y) * image.stride;
    if (image.layout == KAVLO_ROW_INDICES) {
        std::copy(row, row + image.width, pixels);
        return;
    }
    const int step = ImagePixelBytes(image.layout);
    for (int x = 0; x < image.width; x++, row += step)
        pixels[x] = uint32_t(row[0]) << 16 | uint32_t(row[1]) << 8 | row[2];
}

// Makes stored row `y` in made.stored, unless it is the one made last.
void MakeRow(MadePicture& made, int y) {
    if (made.madeRow == y) return;
    const int width = made.image.width;
    ReadImageRow(made.image, y, made.pixels.data());
    MapRow(made.map, made.pixels.data(), width, made.values.data());
    PackStoredRow(made.stored.data(), made.values.data(), width, made.map.choice.mode->colours);
    made.madeRow = y;
}

int64_t RowsSize(const MadePicture& made) { return int64_t(made.image.height) * made.bytesPerLine; }

// Stores at most `size` bytes: no more than asked, nor than the rows have
// left, a row's worth at a time.
ssize_t ReadMade(void* cookie, char* buffer, size_t size) {
    auto& made = *static_cast<MadePicture*>(cookie);
    size_t done = 0;
    while (done < size && made.position < RowsSize(made)) {
        const int y = int(made.position / made.bytesPerLine);
        const size_t offset = size_t(made.position % made.bytesPerLine);
        const size_t n = std::min(size - done, size_t(made.bytesPerLine) - offset);
        MakeRow(made, y);
        std::memcpy(buffer + done, made.stored.data() + offset, n);
        done += n;
        made.position += int64_t(n);
    }
    return ssize_t(done);
}

// Like a file's: a place past the end reads nothing.
int SeekMade(void* cookie, off64_t* offset, int whence) {
    auto& made = *static_cast<MadePicture*>(cookie);
    return SeekLikeAFile(made.position, RowsSize(made), offset, whence);
}

}  // namespace

int ImagePixelBytes(int layout) {
    switch (layout) {
        case KAVLO_ROW_INDICES: return 1;
        case KAVLO_ROW_RGB: return 3;
        case KAVLO_ROW_RGBA: return 4;
        default: return 0;
    }
}

std::unique_ptr<MadePicture> MakePicture(const kavlo_image& image, const ColourMode* forced, bool nearest,
                                         const std::string& label, const ImageLimits& limits, Picture& picture) {
    CheckImageSize(image.width, image.height, label, limits);
    auto made = std::make_unique<MadePicture>();
    made->image = image;
    const auto width = size_t(image.width);
    made->pixels.resize(width);

    ImageSurvey survey;
    if (image.layout == KAVLO_ROW_INDICES)
        for (int i = 0; i < image.palette_size; i++) {
            const uint8_t* c = image.palette + 3 * i;
            survey.palette.push_back(uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | c[2]);
        }
    for (int y = 0; y < image.height; y++) {
        ReadImageRow(image, y, made->pixels.data());
        SurveyRow(survey, made->pixels.data(), image.width, y, label);
    }
    const ModeChoice choice = ChooseColourMode(survey, forced, nearest);
    // A fallback to 4 colours shows in the picture's mode, as kavlo_get_info
    // gives it.
    CheckColours(survey, choice, nearest, forced != nullptr, label, LibraryWords);
    made->map = MakeValueMap(survey, choice);
    made->values.resize(width);
    // Only a colour moved to its nearest counts, and only --nearest moves one.
    if (nearest)
        for (int y = 0; y < image.height; y++) {
            ReadImageRow(image, y, made->pixels.data());
            made->changed += MapRow(made->map, made->pixels.data(), image.width, made->values.data());
        }

    const int colours = choice.mode->colours;
    made->bytesPerLine = LeastBytesPerLine(image.width, colours);
    made->stored.resize(size_t(made->bytesPerLine));
    picture.hasHeader = true;
    picture.mode = choice.mode;
    picture.header = PictureHeader{int16_t(image.width), int16_t(image.height), int16_t(made->bytesPerLine),
                                   ModeByte(colours), 0};
    return made;
}

FILE* OpenMadeRows(MadePicture& made) {
    cookie_io_functions_t io{ReadMade, nullptr, SeekMade, nullptr};
    return fopencookie(&made, "rb", io);
}
