// The way from an image to a screen picture, as to-picture and the library
// both take it: the image's rows are surveyed once, the colour mode chosen
// and checked by the rules of picture/colour_choice.h, and the picture's
// stored rows then made whenever a reader asks for them, through a stream
// that behaves like the file to-picture writes, so that the screen-picture
// writer and every other encoding read them as they read any picture and
// nothing grows with the image's height.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "formats/image_reader.h"
#include "picture/colour_choice.h"
#include "picture/dither.h"
#include "picture/setting_words.h"
#include "picture/picture.h"

// An image's rows as the survey and the stored rows take them: `width`
// pixels each, palette indices when `palette` is not empty, otherwise
// colours as 0xRRGGBB.
struct ImageRows {
    virtual ~ImageRows() = default;
    // Stores exactly `width` pixels of row `y` in `pixels`. Rows that are
    // not Seekable() are asked for in order, 0 to height - 1, each once.
    // Throws Failure naming the input when its data is damaged.
    virtual void ReadRow(int y, uint32_t* pixels) = 0;
    // Whether rows may be asked for in any order, and again.
    virtual bool Seekable() const = 0;
    // As ImageReader::ReduceTo, for rows that come from a reader: at most
    // once, before the first row, updating width and height.
    virtual void ReduceTo(int leastWidth, int leastHeight) { (void)leastWidth; (void)leastHeight; }

    int width = 0, height = 0;
    std::vector<uint32_t> palette;  // 0xRRGGBB of each index; at most 256 (image_reader.h)
};

// An ImageReader's rows, which it gives in order only.
class ReaderRows final : public ImageRows {
public:
    explicit ReaderRows(std::unique_ptr<ImageReader> reader);
    void ReadRow(int y, uint32_t* pixels) override;
    bool Seekable() const override { return false; }
    void ReduceTo(int leastWidth, int leastHeight) override;

private:
    std::unique_ptr<ImageReader> reader_;
};

// What the survey found and the mode it chose.
struct PictureChoice {
    ImageSurvey survey;
    ModeChoice choice;
};

// Reads every row of `rows` once and chooses the mode: `forced` is the mode
// to write, or null for the one the colours choose; with `nearest` colours
// outside the mode move to its nearest. Throws Failure, naming `label`,
// for an image the mode cannot hold (CheckColours, its hints in `words`), before anything is
// written.
PictureChoice ChoosePicture(ImageRows& rows, const ColourMode* forced, bool nearest, const std::string& label,
                            const SettingWords& words);

// A picture made from an image, and the state of the stream of its stored
// rows: its place in them, and the one row it made last.
struct MadePicture {
    std::unique_ptr<ImageRows> rows;
    ValueMap map;
    int bytesPerLine = 0;
    // Pixels that took a colour other than their own. Rows that are not
    // seekable are counted as the stream makes them, each once, since they
    // cannot be read again; seekable rows, which the stream may make more
    // than once, are counted by CountChanged.
    long changed = 0;

    off64_t position = 0;
    int madeRow = -1;
    std::vector<uint32_t> pixels;  // `width` of them, as ReadRow stores
    std::vector<uint8_t> values;   // `width`, as MapRow stores
    std::vector<uint8_t> stored;   // bytesPerLine, as PackStoredRow stores
    // What a row's reading threw inside the stream, which can only report a
    // read error; the stream reads nothing after it.
    std::exception_ptr failure;
};

// The picture of `chosen`, made from `rows`: those surveyed when they are
// seekable, or a second reading of the same image. Fills `picture`'s header
// (the size of `rows`) and mode, and leaves its rows to the caller
// (OpenMadeRows). Throws Failure, naming `label`, when the palette of `rows`
// is not the one surveyed: the file changed between the readings.
std::unique_ptr<MadePicture> MakePicture(const PictureChoice& chosen, std::unique_ptr<ImageRows> rows,
                                         const std::string& label, Picture& picture);

// Reads every row of seekable rows once more and counts the pixels that
// move into made.changed.
void CountChanged(MadePicture& made);

// A read-only stream of the made picture's stored rows, which must outlive
// it: seekable when its rows are, otherwise read in order only, a row at a
// time, so that each row is read from the image just when a reader asks for
// it. Null, with errno set, when it cannot be made.
FILE* OpenMadeRows(MadePicture& made);

// Throws what a row's reading threw inside the stream, if it did.
void RethrowRowFailure(const MadePicture& made);

// The picture's size and how its colours are made: --fit, --size,
// --smooth and --dither.
struct MakeShape {
    // 0 for the image's own size; else, with fitHeight, the screen pixels
    // the picture fits inside with the image's shape, or is exactly when
    // `exactSize`. Each 1 to MaxPictureSide.
    int fitWidth = 0, fitHeight = 0;
    bool exactSize = false;
    bool smooth = false;  // an axis that grows does so smoothly, not by the nearest pixel
    bool dithered = false;  // the colours are dithered by `dither` (which implies nearest)
    DitherMethod dither = DitherMethod::FloydSteinberg;

    bool Scaled() const { return fitWidth > 0; }
    // Whether the image takes the way through a held source and target.
    bool Shapes() const { return Scaled() || dithered; }
};

// How an image is to become a screen picture.
struct MakeSettings {
    const ColourMode* forced = nullptr;  // the mode to write (-m), or null for the one the colours choose
    bool nearest = false;                // colours outside the mode's palette move to its nearest
    MakeShape shape;
};

// What making the picture found besides the picture itself.
struct MadeFacts {
    // Empty, or why --nearest took 4 colours instead of 8 (UnpairedText).
    std::string unpaired;
};

// Gives the image's rows, from their first.
using OpenImageRows = std::function<std::unique_ptr<ImageRows>()>;

// The one way from an image to a screen picture, which to-picture and the
// library both take: surveys the rows `open` gives, chooses and checks the
// mode (ChoosePicture, in the words of `words`), and makes the picture
// (MakePicture), whose header and mode it puts in `picture`. `open` is
// called once when its rows are Seekable(), else once more for the second
// reading. The pixels that move are counted at once for seekable rows,
// otherwise as the stream makes them (MadePicture::changed). Throws Failure,
// naming `label`, as ChoosePicture and MakePicture do, or for an image
// outside `limits`.
//
// When settings.shape Shapes(), the rows are read once (asked first to
// ReduceTo the size needed) into a held source of 8-bit RGB, which is
// scaled to the target size and held too. Without dithering the target goes
// to the same survey, choice and refusals as an image's own rows (scaled
// for square pixels, and again at half the columns when its colours choose
// 8 colours). With dithering it is dithered into the mode's values, in the
// mode forced or, with none, the one whose picture shows the least
// BlurredError against the target (of equals the fewest colours); `changed`
// then counts the screen pixels whose colour is not the target's.
std::unique_ptr<MadePicture> MakeFromImage(const OpenImageRows& open, const MakeSettings& settings,
                                           const std::string& label, const SettingWords& words,
                                           const ImageLimits& limits, Picture& picture, MadeFacts& facts);
