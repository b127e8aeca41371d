#include "formats/made_picture.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "formats/held_rows.h"
#include "formats/resample.h"
#include "picture/failure.h"
#include "picture/pack_row.h"

namespace {

// Makes stored row `y` in made.stored, unless it is the one made last.
void MakeRow(MadePicture& made, int y) {
    if (made.madeRow == y) return;
    ImageRows& rows = *made.rows;
    rows.ReadRow(y, made.pixels.data());
    const long moved = MapRow(made.map, made.pixels.data(), rows.width, made.values.data());
    if (!rows.Seekable()) made.changed += moved;
    PackStoredRow(made.stored.data(), made.values.data(), rows.width, made.map.choice.mode->colours);
    made.madeRow = y;
}

int64_t RowsSize(const MadePicture& made) { return int64_t(made.rows->height) * made.bytesPerLine; }

// Stores at most `size` bytes: no more than asked, nor than the rows have
// left, a row's worth at a time. Rows read in order only stop at the end of
// the row they are in, so a row is made when its first byte is asked for.
ssize_t ReadMade(void* cookie, char* buffer, size_t size) {
    auto& made = *static_cast<MadePicture*>(cookie);
    if (made.failure) {
        errno = EIO;
        return -1;
    }
    const bool inOrder = !made.rows->Seekable();
    size_t done = 0;
    while (done < size && made.position < RowsSize(made)) {
        const int y = int(made.position / made.bytesPerLine);
        const size_t offset = size_t(made.position % made.bytesPerLine);
        const size_t n = std::min(size - done, size_t(made.bytesPerLine) - offset);
        // A reader's Failure cannot pass through the C library's stream;
        // it is kept, and thrown again by the caller (RethrowRowFailure).
        try {
            MakeRow(made, y);
        } catch (...) {
            made.failure = std::current_exception();
            if (done > 0) return ssize_t(done);
            errno = EIO;
            return -1;
        }
        std::memcpy(buffer + done, made.stored.data() + offset, n);
        done += n;
        made.position += int64_t(n);
        if (inOrder) break;
    }
    return ssize_t(done);
}

// Like a file's: a place past the end reads nothing.
int SeekMade(void* cookie, off64_t* offset, int whence) {
    auto& made = *static_cast<MadePicture*>(cookie);
    return SeekLikeAFile(made.position, RowsSize(made), offset, whence);
}

}  // namespace

ReaderRows::ReaderRows(std::unique_ptr<ImageReader> reader) : reader_(std::move(reader)) {
    width = reader_->width;
    height = reader_->height;
    palette = reader_->palette;
}

void ReaderRows::ReadRow(int /*y*/, uint32_t* pixels) { reader_->ReadRow(pixels); }

void ReaderRows::ReduceTo(int leastWidth, int leastHeight) {
    reader_->ReduceTo(leastWidth, leastHeight);
    width = reader_->width;
    height = reader_->height;
}

namespace {

// Every row of `rows` read once into a survey.
ImageSurvey Survey(ImageRows& rows, const std::string& label) {
    ImageSurvey survey;
    survey.palette = rows.palette;
    std::vector<uint32_t> pixels(size_t(rows.width));  // ReadRow stores `width` pixels
    for (int y = 0; y < rows.height; y++) {
        rows.ReadRow(y, pixels.data());
        SurveyRow(survey, pixels.data(), rows.width, y, label);
    }
    return survey;
}

}  // namespace

PictureChoice ChoosePicture(ImageRows& rows, const ColourMode* forced, bool nearest, const std::string& label,
                            const SettingWords& words) {
    PictureChoice chosen;
    chosen.survey = Survey(rows, label);
    chosen.choice = ChooseColourMode(chosen.survey, forced, nearest);
    // A fallback to 4 colours shows in the picture's mode.
    CheckColours(chosen.survey, chosen.choice, nearest, forced != nullptr, label, words);
    return chosen;
}

std::unique_ptr<MadePicture> MakePicture(const PictureChoice& chosen, std::unique_ptr<ImageRows> rows,
                                         const std::string& label, Picture& picture) {
    // The values are mapped by the palette the survey read: a file changed
    // since, indexed then and now not, would have its colours taken as indices.
    if (rows->palette != chosen.survey.palette) throw Failure(FailureKind::Read, label + ": changed while it was being read");
    auto made = std::make_unique<MadePicture>();
    made->map = MakeValueMap(chosen.survey, chosen.choice);
    const int width = rows->width, height = rows->height, colours = chosen.choice.mode->colours;
    // `width` is the image's own, at most MaxPictureSide, so unchanged as
    // int16_t; bytesPerLine is LeastBytesPerLine(width, colours), all
    // PackStoredRow stores.
    made->bytesPerLine = LeastBytesPerLine(width, colours);
    made->pixels.resize(size_t(width));
    made->values.resize(size_t(width));
    made->stored.resize(size_t(made->bytesPerLine));
    made->rows = std::move(rows);
    picture.hasHeader = true;
    picture.mode = chosen.choice.mode;
    picture.header = PictureHeader{int16_t(width), int16_t(height), int16_t(made->bytesPerLine), ModeByte(colours), 0};
    return made;
}

void CountChanged(MadePicture& made) {
    ImageRows& rows = *made.rows;
    for (int y = 0; y < rows.height; y++) {
        rows.ReadRow(y, made.pixels.data());
        made.changed += MapRow(made.map, made.pixels.data(), rows.width, made.values.data());
    }
}

FILE* OpenMadeRows(MadePicture& made) {
    cookie_io_functions_t io{ReadMade, nullptr, made.rows->Seekable() ? SeekMade : nullptr, nullptr};
    return fopencookie(&made, "rb", io);
}

void RethrowRowFailure(const MadePicture& made) {
    if (made.failure) std::rethrow_exception(made.failure);
}

namespace {

// A held image's colours as seekable rows: each pixel `repeat` columns
// wide, cut to `width` columns.
class HeldColours final : public ImageRows {
public:
    HeldColours(std::shared_ptr<const RgbPixels> image, int repeat, int shownWidth)
        : image_(std::move(image)), repeat_(repeat) {
        width = shownWidth;
        height = image_->height;
    }
    void ReadRow(int y, uint32_t* pixels) override {
        const uint8_t* row = image_->Row(y);
        for (int x = 0; x < width; x++) {
            const uint8_t* p = row + 3 * (x / repeat_);
            pixels[x] = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
        }
    }
    bool Seekable() const override { return true; }

private:
    std::shared_ptr<const RgbPixels> image_;
    int repeat_;
};

// Dithered values of `mode` as seekable rows of indices into the mode's
// palette: `valuesWidth` a row, each `repeat` columns wide, cut to `width`.
class HeldValues final : public ImageRows {
public:
    HeldValues(std::unique_ptr<uint8_t[]> values, int valuesWidth, int valuesHeight, const ColourMode& mode, int repeat,
               int shownWidth)
        : values_(std::move(values)), valuesWidth_(valuesWidth), repeat_(repeat) {
        width = shownWidth;
        height = valuesHeight;
        for (int v = 0; v < mode.colours; v++)
            palette.push_back(uint32_t(mode.red[v]) << 16 | uint32_t(mode.green[v]) << 8 | mode.blue[v]);
    }
    void ReadRow(int y, uint32_t* pixels) override {
        const uint8_t* row = values_.get() + size_t(y) * size_t(valuesWidth_);
        for (int x = 0; x < width; x++) pixels[x] = row[x / repeat_];
    }
    bool Seekable() const override { return true; }

private:
    std::unique_ptr<uint8_t[]> values_;
    int valuesWidth_, repeat_;
};

// Reads every row of `rows`, in order, into an image of 8-bit RGB held
// within `limits`; indices become their palette's colours.
RgbPixels HoldSource(ImageRows& rows, const std::string& label, const ImageLimits& limits) {
    RgbPixels source = HoldRgb(rows.width, rows.height, label, limits);
    std::vector<uint32_t> pixels(size_t(rows.width));  // ReadRow stores `width` pixels
    for (int y = 0; y < rows.height; y++) {
        rows.ReadRow(y, pixels.data());
        if (!rows.palette.empty()) CheckIndices(pixels.data(), rows.width, y, rows.palette.size(), label);
        uint8_t* to = source.Row(y);
        for (int x = 0; x < rows.width; x++) {
            const uint32_t c = rows.palette.empty() ? pixels[x] : rows.palette[pixels[x]];
            to[3 * x] = uint8_t(c >> 16);
            to[3 * x + 1] = uint8_t(c >> 8);
            to[3 * x + 2] = uint8_t(c);
        }
    }
    return source;
}

// The sizes a shaped picture takes: in screen pixels for square pixels
// (2 and 4 colours) and for 8 colours, whose stored pixels are `half`
// across, each shown two columns wide (the last one alone when the
// width is odd).
struct ShapeSizes {
    ScreenSize square, eight;
    int half = 0;
};

ShapeSizes SizesOf(const MakeShape& shape, int width, int height) {
    ShapeSizes sizes;
    sizes.square = sizes.eight = {width, height};
    if (shape.Scaled()) {
        sizes.square = FitSize(width, height, shape.fitWidth, shape.fitHeight, shape.exactSize, false);
        sizes.eight = FitSize(width, height, shape.fitWidth, shape.fitHeight, shape.exactSize, true);
    }
    sizes.half = (sizes.eight.width + 1) / 2;
    return sizes;
}

// The targets a shaped picture is made from, each made from the source once,
// when first asked for: the square-pixel one (2 and 4 colours) and the
// half-width one of 8 colours. Unless the columns grew by repeating pixels,
// that one averages the pairs of columns of the square one (first made a
// column narrower where 8 colours round the width down to even), which
// costs a reading of the output's size instead of the source's, and makes
// a picture in 8 colours the same whether -m named the mode or the least
// error chose it; else it is the source's own.
class Targets {
public:
    Targets(const RgbPixels& source, const ShapeSizes& sizes, const MakeShape& shape, const std::string& label,
            const ImageLimits& limits)
        : source_(source), sizes_(sizes), shape_(shape), label_(label), limits_(limits) {}

    std::shared_ptr<const RgbPixels> Square() {
        if (!square_)
            square_ = std::make_shared<const RgbPixels>(
                Resample(source_, sizes_.square.width, sizes_.square.height, shape_.smooth, label_, limits_));
        return square_;
    }

    // The square-pixel target at the screen size of 8 colours, whose width
    // may be one less.
    std::shared_ptr<const RgbPixels> SquareOfEight() {
        if (sizes_.eight.width == sizes_.square.width && sizes_.eight.height == sizes_.square.height) return Square();
        if (!squareOfEight_)
            squareOfEight_ = std::make_shared<const RgbPixels>(
                FromSquare() ? Resample(*Square(), sizes_.eight.width, sizes_.eight.height, false, label_, limits_)
                             : Resample(source_, sizes_.eight.width, sizes_.eight.height, shape_.smooth, label_, limits_));
        return squareOfEight_;
    }

    std::shared_ptr<const RgbPixels> Half() {
        // Pairs of columns average by the box filter at exactly 2 to 1.
        return std::make_shared<const RgbPixels>(
            FromSquare() ? Resample(*SquareOfEight(), sizes_.half, sizes_.eight.height, false, label_, limits_)
                         : Resample(source_, sizes_.half, sizes_.eight.height, shape_.smooth, label_, limits_));
    }

private:
    const RgbPixels& source_;
    const ShapeSizes& sizes_;
    const MakeShape& shape_;
    const std::string& label_;
    const ImageLimits& limits_;
    std::shared_ptr<const RgbPixels> square_, squareOfEight_;

    // Not where the columns grew by repeating pixels: a pair may then
    // straddle two of them, which the source's own half keeps apart.
    bool FromSquare() const { return shape_.smooth || sizes_.square.width <= source_.width; }
};

// One mode's dithered picture: its values, `width` a row, each `repeat`
// columns wide, and the target they were made from.
struct Dithered {
    const ColourMode* mode = nullptr;
    std::shared_ptr<const RgbPixels> target;
    std::unique_ptr<uint8_t[]> values;
    int repeat = 1;
    ScreenSize shown;
};

Dithered DitherInto(const ColourMode& mode, Targets& targets, const ShapeSizes& sizes, const MakeShape& shape,
                    const std::string& label, const ImageLimits& limits) {
    Dithered d;
    d.mode = &mode;
    const bool eight = mode.colours == 8;
    d.repeat = eight ? 2 : 1;
    d.shown = eight ? sizes.eight : sizes.square;
    d.target = eight ? targets.Half() : targets.Square();
    // As many bytes as the target has pixels, a third of what it holds.
    d.values = HeldImage<uint8_t>(size_t(d.target->width) * size_t(d.target->height), label, limits);
    Dither(*d.target, mode, shape.dither, d.values.get());
    return d;
}

// The screen pixels whose colour is not the target's.
long ChangedPixels(const Dithered& d) {
    const ColourMode& mode = *d.mode;
    long changed = 0;
    for (int y = 0; y < d.shown.height; y++) {
        const uint8_t* target = d.target->Row(y);
        const uint8_t* values = d.values.get() + size_t(y) * size_t(d.target->width);
        for (int x = 0; x < d.shown.width; x++) {
            const int i = x / d.repeat;
            const uint8_t v = values[i];
            changed += target[3 * i] != mode.red[v] || target[3 * i + 1] != mode.green[v] || target[3 * i + 2] != mode.blue[v];
        }
    }
    return changed;
}

// How far a dithered picture looks from the square-pixel target of its
// screen size.
double ShownError(const Dithered& d, Targets& targets) {
    const std::shared_ptr<const RgbPixels> reference = d.repeat == 2 ? targets.SquareOfEight() : targets.Square();
    return BlurredError(d.shown.width, d.shown.height, RowsOf(*reference, 1, d.shown.width),
                        ShownRows(d.values.get(), d.target->width, *d.mode, d.repeat, d.shown.width));
}

constexpr uint8_t FewestFirst[] = {2, 0, 8};  // the header's mode bytes of 2, 4 and 8 colours

// The shaped way: the source held, scaled and (with dithering) dithered,
// then made as any seekable rows are.
std::unique_ptr<MadePicture> MakeShaped(const OpenImageRows& open, const MakeSettings& settings, const std::string& label,
                                        const SettingWords& words, const ImageLimits& limits, Picture& picture,
                                        MadeFacts& facts) {
    const MakeShape& shape = settings.shape;
    std::unique_ptr<ImageRows> rows = open();
    CheckImageSize(rows->width, rows->height, label, limits);
    const ShapeSizes sizes = SizesOf(shape, rows->width, rows->height);
    // The square size is the largest any picture below is made at.
    if (shape.Scaled()) rows->ReduceTo(sizes.square.width, sizes.square.height);
    RgbPixels source = HoldSource(*rows, label, limits);
    rows.reset();

    std::unique_ptr<ImageRows> made;
    const ColourMode* forced = settings.forced;
    long changed = -1;
    Targets targets(source, sizes, shape, label, limits);
    if (!shape.dithered) {
        if (!forced || forced->colours != 8) {
            made = std::make_unique<HeldColours>(targets.Square(), 1, sizes.square.width);
            if (!forced) {
                // Colours that would choose 8 colours are made again at half
                // the columns, so that each pair of columns is one pixel.
                const ImageSurvey survey = Survey(*made, label);
                const ModeChoice choice = ChooseColourMode(survey, nullptr, settings.nearest);
                if (choice.mode->colours == 8 || choice.unpaired) made.reset();
            }
        }
        if (!made) made = std::make_unique<HeldColours>(targets.Half(), 2, sizes.eight.width);
    } else {
        std::vector<Dithered> tried;
        if (settings.forced) {
            tried.push_back(DitherInto(*settings.forced, targets, sizes, shape, label, limits));
        } else {
            for (uint8_t byte : FewestFirst) tried.push_back(DitherInto(*FindColourMode(byte), targets, sizes, shape, label, limits));
            // Judged against the square-pixel target, which 2 and 4 colours
            // were made from; of equal errors the first, the fewest colours.
            size_t best = 0;
            double least = 0;
            for (size_t i = 0; i < tried.size(); i++) {
                const double error = ShownError(tried[i], targets);
                if (i == 0 || error < least) {
                    best = i;
                    least = error;
                }
            }
            Dithered chosen = std::move(tried[best]);
            tried.clear();
            tried.push_back(std::move(chosen));
        }
        Dithered& d = tried[0];
        forced = d.mode;
        changed = ChangedPixels(d);
        made = std::make_unique<HeldValues>(std::move(d.values), d.target->width, d.shown.height, *d.mode, d.repeat,
                                            d.shown.width);
    }
    source = RgbPixels{};
    // Dithered values are the mode's palette's indices, each its own colour.
    const PictureChoice chosen = ChoosePicture(*made, forced, settings.nearest || shape.dithered, label, words);
    if (chosen.choice.unpaired) facts.unpaired = UnpairedText(chosen.survey);
    std::unique_ptr<MadePicture> picked = MakePicture(chosen, std::move(made), label, picture);
    if (changed >= 0) picked->changed = changed;
    else if (settings.nearest) CountChanged(*picked);
    return picked;
}

}  // namespace

std::unique_ptr<MadePicture> MakeFromImage(const OpenImageRows& open, const MakeSettings& settings,
                                           const std::string& label, const SettingWords& words,
                                           const ImageLimits& limits, Picture& picture, MadeFacts& facts) {
    if (settings.shape.Shapes()) return MakeShaped(open, settings, label, words, limits, picture, facts);
    std::unique_ptr<ImageRows> rows = open();
    CheckImageSize(rows->width, rows->height, label, limits);
    const PictureChoice chosen = ChoosePicture(*rows, settings.forced, settings.nearest, label, words);
    if (chosen.choice.unpaired) facts.unpaired = UnpairedText(chosen.survey);
    // Rows read in order only are read again for the stored rows, each once
    // as the screen-picture writer asks for it.
    if (!rows->Seekable()) rows = open();
    std::unique_ptr<MadePicture> made = MakePicture(chosen, std::move(rows), label, picture);
    // Only --nearest moves a colour; seekable rows are counted now, so that
    // the count is known as soon as the picture is made.
    if (settings.nearest && made->rows->Seekable()) CountChanged(*made);
    return made;
}
