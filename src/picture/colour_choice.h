// Which colour mode an image becomes, and the value each of its pixels takes
// in that mode. A first reading surveys the image; the mode follows from the
// survey by three rules, in order:
//   1. -m names it;
//   2. an indexed image whose palette begins with exactly one mode's fixed
//      palette, and whose every index is below that mode's colour count,
//      keeps its indices and that mode;
//   3. the fewest colours (2, 4, then 8) whose palette holds every colour
//      the image uses; with --nearest, every colour as it is after moving to
//      the nearest of the 8 colours.
// With --nearest and no -m, a picture those rules put in 8 colours whose
// columns do not pair (below) takes 4 colours instead, which every image
// can be moved into.
// A colour outside the mode's palette is refused, or with --nearest moved to
// the palette's nearest colour (least squared distance in red, green and
// blue; of equals the lowest value). In 8 colours each stored pixel shows two
// columns wide, so columns 0-1, 2-3, ... must be equal pairs.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "picture/picture.h"
#include "picture/setting_words.h"

// A pixel's place, column x and row y from the top left; y < 0 for none.
struct PixelPosition {
    int x = -1, y = -1;
    bool Found() const { return y >= 0; }
};

// What the first reading found, row by row.
struct ImageSurvey {
    std::vector<uint32_t> palette;  // an indexed image's colours; empty for colours
    // Indexed: where each index first appears. Stored and read only below
    // the palette's size, at most 256 (image_reader.h): SurveyRow refuses an
    // index past the palette before it notes it.
    std::array<PixelPosition, 256> firstIndex{};
    // Colours: where each of the 8 colours (by its 8-colour value, 0 to 7)
    // first appears, and the first other colour.
    std::array<PixelPosition, 8> firstOfEight{};
    PixelPosition firstOther;
    uint32_t otherColour = 0;
    // Colours: bit v is set when some colour not among the 8 is nearest to
    // the 8-colour value v.
    uint8_t nearestOfOthers = 0;
    // The first pair of columns 2k, 2k + 1 of different colours (at 2k).
    PixelPosition firstUnequalPair;
};

// Adds row `y` of an image, as an ImageReader gives it, to `survey`. Throws
// Failure, naming `label`, for an index past the palette's end.
void SurveyRow(ImageSurvey& survey, const uint32_t* pixels, int width, int y, const std::string& label);

// Throws the Failure SurveyRow throws for the first of `width` indices that
// lies past a palette of `entries` colours.
void CheckIndices(const uint32_t* pixels, int width, int y, size_t entries, const std::string& label);

// The mode forced for the picture to write (-m), or throws Failure when
// `mode` is not 0, 2 or 8, naming the setting in `words`.
const ColourMode& ForcedColourMode(uint8_t mode, const SettingWords& words);

struct ModeChoice {
    const ColourMode* mode;
    bool keepsIndices;  // rule 2: a pixel's value is its index
    bool unpaired = false;  // 4 colours, as --nearest took them for columns that do not pair
};

// The mode by the three rules; `forced` is the mode -m names, or null.
ModeChoice ChooseColourMode(const ImageSurvey& survey, const ColourMode* forced, bool nearest);

// Throws Failure, naming `label`, when the image cannot be stored in the
// chosen mode: its first colour outside the palette (unless `nearest`), or in
// 8 colours its first unequal pair of columns. The message ends with the
// settings that would make the picture (moving colours, mode 0, no forced
// mode), in the words of `words`. `forced`: the mode was forced (-m).
void CheckColours(const ImageSurvey& survey, const ModeChoice& choice, bool nearest, bool forced,
                  const std::string& label, const SettingWords& words);

// What an `unpaired` choice did, for the line that says so: "columns 6 and 7
// of row 2 differ, which 8 colours show as one pixel: made in 4 colours".
std::string UnpairedText(const ImageSurvey& survey);

// Turns rows of pixels into rows of values of the chosen mode.
struct ValueMap {
    ModeChoice choice;
    bool indexed;                            // pixels are indices, not colours
    // Set for the palette's entries, at most 256. MapRow looks up whatever
    // index the second reading gives, not checked again but below 256 as
    // every index is (image_reader.h); one past the palette reads 0.
    std::array<uint8_t, 256> indexValue{};   // indexed: each index's value
    std::array<bool, 256> indexChanged{};    // ... and whether it is not its colour's own
    uint32_t lastColour = 0xFFFFFFFF;        // colours: the last one looked up
    uint8_t lastValue = 0;
    bool lastChanged = false;
};

ValueMap MakeValueMap(const ImageSurvey& survey, const ModeChoice& choice);

// Writes the value of each of `width` pixels to `values`; returns how many
// of them took a palette colour other than their own.
long MapRow(ValueMap& map, const uint32_t* pixels, int width, uint8_t* values);

// The header's mode byte of the mode with `colours` colours: 2, 0 or 8.
inline uint8_t ModeByte(int colours) { return colours == 2 ? 2 : colours == 4 ? 0 : 8; }

// The value of the palette colour nearest to `colour` (0xRRGGBB) in `mode`.
uint8_t NearestValue(const ColourMode& mode, uint32_t colour);
