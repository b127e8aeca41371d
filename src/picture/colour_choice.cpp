/*
 * Decides which colour mode an image is stored in and turns its pixels into that mode's values.
 * SurveyRow gathers first positions and colours from each row into an ImageSurvey, and the later
 * decisions read only that survey, so it must cover the whole image before ChooseColourMode is
 * called. CheckColours then throws when the image does not fit the choice, with a hint at settings
 * that would work. MakeValueMap prepares lookups for the chosen mode, and MapRow applies them to
 * rows read again, counting the pixels whose colour moved.
 */
#include "picture/colour_choice.h"

#include <cstdio>

#include "picture/failure.h"
#include "picture/setting_words.h"

namespace {

// The order matters: KeptPalette and ChooseByColours both take the first mode that fits, so the
// smallest one wins.
constexpr uint8_t ModeBytes[] = {2, 0, 8};  // fewest colours first

// `value` is below mode.colours, the length of its tables: every caller
// counts up to it.
uint32_t PaletteColour(const ColourMode& mode, int value) {
    return uint32_t(mode.red[value]) << 16 | uint32_t(mode.green[value]) << 8 | mode.blue[value];
}

// The 8-colour value of a colour whose every intensity is 0 or 255, or -1.
int EightValue(uint32_t colour) {
    // Red sets bit 0, green bit 1 and blue bit 2: 0xFFFF00 gives 3, 0x0000FF gives 4, and 0xFF8000
    // gives -1 for its green of 128. The result must agree with the order of the 8-colour palette,
    // since callers use it as an index there.
    int value = 0;
    for (int channel = 0; channel < 3; channel++) {
        const unsigned intensity = colour >> (16 - 8 * channel) & 0xFF;
        if (intensity == 255) value |= 1 << channel;
        else if (intensity != 0) return -1;
    }
    return value;
}

// The value of `colour` in `mode`, or -1 when it is not one of the mode's.
int ValueIn(const ColourMode& mode, uint32_t colour) {
    for (int v = 0; v < mode.colours; v++)
        if (PaletteColour(mode, v) == colour) return v;
    // A colour that stands twice in the palette gives its lower value, as the loop returns at the
    // first match.
    return -1;
}

// Reading order, by row and then by column. A position not found comes after every found one, so a
// search can start from an empty position.
bool Before(const PixelPosition& a, const PixelPosition& b) {
    return a.Found() && (!b.Found() || a.y < b.y || (a.y == b.y && a.x < b.x));
}

// Keeps the earliest place only because rows are surveyed from the top down and pixels from left
// to right; rows in another order would leave a later one.
void Note(PixelPosition& first, int x, int y) {
    if (!first.Found()) first = {x, y};
}

const ColourMode& Eight() { return *FindColourMode(8); }

// Bit v for each 8-colour value the image's colours take (with `nearest`,
// those not among the 8 as their nearest); nullopt when a colour is not among
// the 8 and `nearest` is off.
std::optional<unsigned> EightValuesUsed(const ImageSurvey& survey, bool nearest) {
    unsigned used = 0;
    bool other = false;
    auto add = [&](uint32_t colour) {
        const int v = EightValue(colour);
        if (v >= 0) used |= 1u << v;
        else if (nearest) used |= 1u << NearestValue(Eight(), colour);
        else other = true;
    };
    if (!survey.palette.empty()) {
        // Palette entries that no pixel uses are passed over, so a stray colour in the palette
        // neither forces a larger mode nor causes a refusal.
        for (size_t i = 0; i < survey.palette.size(); i++)
            if (survey.firstIndex[i].Found()) add(survey.palette[i]);
    } else {
        for (int v = 0; v < 8; v++)
            if (survey.firstOfEight[v].Found()) used |= 1u << v;
        if (survey.firstOther.Found()) {
            if (nearest) used |= survey.nearestOfOthers;
            else other = true;
        }
    }
    if (other) return std::nullopt;
    return used;
}

// Rule 2: the mode whose fixed palette begins the image's, when every index
// used is below its colour count.
const ColourMode* KeptPalette(const ImageSurvey& survey) {
    for (uint8_t byte : ModeBytes) {
        const ColourMode& mode = *FindColourMode(byte);
        // Must come before the comparison, which reads the first `mode.colours` entries of the
        // image's palette.
        if (survey.palette.size() < size_t(mode.colours)) continue;
        bool same = true;
        for (int v = 0; v < mode.colours; v++) same = same && survey.palette[size_t(v)] == PaletteColour(mode, v);
        // Entries beyond the mode's own may hold any colour as long as no pixel uses them: a
        // 16-entry palette can keep its indices in a 4-colour mode if indices 4 to 15 never
        // appear.
        for (size_t i = size_t(mode.colours); same && i < survey.palette.size(); i++) same = !survey.firstIndex[i].Found();
        if (same) return &mode;
    }
    return nullptr;
}

// The zero padding keeps six digits for small values: 0x00FF00 gives "#00ff00".
std::string Hex(uint32_t colour) {
    char text[8];  // '#', the 6 digits of a 24-bit value and the end: 8, and snprintf stops at its size
    std::snprintf(text, sizeof text, "#%06x", unsigned(colour & 0xFFFFFF));
    return text;
}

}  // namespace

// Sums the squared differences of the three channels, at most 3 * 255 * 255 = 195075, which fits
// any long. Between black and white, 0x808080 is 128 from one and 127 from the other in each
// channel, so white wins by 48387 to 49152.
uint8_t NearestValue(const ColourMode& mode, uint32_t colour) {
    int best = 0;
    long bestDistance = -1;
    for (int v = 0; v < mode.colours; v++) {
        const uint32_t p = PaletteColour(mode, v);
        long distance = 0;
        for (int shift = 0; shift <= 16; shift += 8) {
            const long d = long(colour >> shift & 0xFF) - long(p >> shift & 0xFF);
            distance += d * d;
        }
        if (bestDistance < 0 || distance < bestDistance) {  // an equal one keeps the lower value
            best = v;
            bestDistance = distance;
        }
    }
    return uint8_t(best);
}

void CheckIndices(const uint32_t* pixels, int width, int y, size_t entries, const std::string& label) {
    for (int x = 0; x < width; x++)
        if (pixels[x] >= entries)
            throw Failure(FailureKind::Image, label + ": pixel at " + std::to_string(x) + "," + std::to_string(y) + " has index " +
                          std::to_string(pixels[x]) + ", past the " + std::to_string(entries) + " colours of its palette");
}

void SurveyRow(ImageSurvey& survey, const uint32_t* pixels, int width, int y, const std::string& label) {
    if (!survey.palette.empty()) {
        // Comes before any lookup: an index past the palette would otherwise read beyond
        // `survey.palette`, and could write beyond `firstIndex`.
        CheckIndices(pixels, width, y, survey.palette.size(), label);
        for (int x = 0; x < width; x++) Note(survey.firstIndex[pixels[x]], x, y);
        // Compares colours rather than indices, so two entries of the same colour make an equal
        // pair. In a row of odd width the last column has no partner and is not compared: width 5
        // checks columns 0-1 and 2-3.
        if (!survey.firstUnequalPair.Found())
            for (int x = 0; x + 1 < width; x += 2)
                if (survey.palette[pixels[x]] != survey.palette[pixels[x + 1]]) {
                    survey.firstUnequalPair = {x, y};
                    break;
                }
        return;
    }
    // No 24-bit colour equals this start value, so the first pixel is always looked up. Skipping
    // repeats within a run loses nothing, as only first places and the set of colours are kept.
    uint32_t last = 0xFFFFFFFF;
    for (int x = 0; x < width; x++) {
        const uint32_t colour = pixels[x] & 0xFFFFFF;
        if (colour == last) continue;
        last = colour;
        const int v = EightValue(colour);
        if (v >= 0) {
            Note(survey.firstOfEight[v], x, y);
            continue;
        }
        if (!survey.firstOther.Found()) {
            survey.firstOther = {x, y};
            survey.otherColour = colour;
        }
        // Gathered for every such colour, because the survey keeps only the first of them and
        // EightValuesUsed could not work out the rest later.
        survey.nearestOfOthers |= uint8_t(1u << NearestValue(Eight(), colour));
    }
    if (!survey.firstUnequalPair.Found())
        for (int x = 0; x + 1 < width; x += 2)
            if ((pixels[x] ^ pixels[x + 1]) & 0xFFFFFF) {
                survey.firstUnequalPair = {x, y};
                break;
            }
}

const ColourMode& ForcedColourMode(uint8_t mode, const SettingWords& words) {
    const ColourMode* forced = FindColourMode(mode);
    if (!forced)
        throw Failure(FailureKind::Argument, std::string(words.mode) + " " + std::to_string(mode) +
                      " is not a colour mode: 0 is 4 colours, 2 is 2 colours, 8 is 8 colours");
    return *forced;
}

namespace {

// Rules 2 and 3.
ModeChoice ChooseByColours(const ImageSurvey& survey, bool nearest) {
    if (!survey.palette.empty())
        if (const ColourMode* kept = KeptPalette(survey)) return {kept, true};
    const std::optional<unsigned> used = EightValuesUsed(survey, nearest);
    if (used) {
        for (uint8_t byte : ModeBytes) {
            const ColourMode& mode = *FindColourMode(byte);
            bool holds = true;
            // Bit v stands for a colour, not for a value of `mode`, so each is looked up by its
            // colour. With bits 0 and 3 set, a mode fits only if its palette holds both of those
            // 8-colour entries.
            for (int v = 0; v < 8; v++)
                if (*used & (1u << v)) holds = holds && ValueIn(mode, PaletteColour(Eight(), v)) >= 0;
            if (holds) return {&mode, false};
        }
    }
    return {&Eight(), false};  // no palette holds every colour: the most colours
}

// The first reason the image cannot be stored in the chosen mode, without
// the options that would help; empty when it can.
std::string FirstFault(const ImageSurvey& survey, const ModeChoice& choice, bool nearest, const std::string& label) {
    const ColourMode& mode = *choice.mode;
    // Kept indices need no colour check, as KeptPalette has matched the colours behind every index
    // used; with `nearest`, a foreign colour is moved instead of refused.
    if (!choice.keepsIndices && !nearest) {
        PixelPosition first;
        uint32_t colour = 0;
        auto consider = [&](const PixelPosition& at, uint32_t c) {
            // The survey lists places by colour, not in reading order, so each candidate is
            // compared with the earliest fault so far. The cheaper position test comes first and
            // spares palette searches.
            if (Before(at, first) && ValueIn(mode, c) < 0) {
                first = at;
                colour = c;
            }
        };
        if (!survey.palette.empty()) {
            for (size_t i = 0; i < survey.palette.size(); i++) consider(survey.firstIndex[i], survey.palette[i]);
        } else {
            for (int v = 0; v < 8; v++) consider(survey.firstOfEight[v], PaletteColour(Eight(), v));
            consider(survey.firstOther, survey.otherColour);
        }
        if (first.Found())
            return label + ": colour " + Hex(colour) + " at " + std::to_string(first.x) + "," +
                   std::to_string(first.y) + " is not one of the " + std::to_string(mode.colours) + " colours";
    }
    if (mode.colours == 8 && survey.firstUnequalPair.Found()) {
        const PixelPosition& at = survey.firstUnequalPair;
        return label + ": columns " + std::to_string(at.x) + " and " + std::to_string(at.x + 1) + " differ in row " +
               std::to_string(at.y) + ", but 8 colours show each stored pixel two columns wide";
    }
    return "";
}

// Whether the image can be stored in `mode` without moving colours.
bool HoldsAsItIs(const ImageSurvey& survey, uint8_t mode) {
    return FirstFault(survey, {FindColourMode(mode), false}, false, "").empty();
}

}  // namespace

ModeChoice ChooseColourMode(const ImageSurvey& survey, const ColourMode* forced, bool nearest) {
    // A forced mode never keeps indices, even where the palettes match: its values are found by
    // colour.
    if (forced) return {forced, false};
    const ModeChoice choice = ChooseByColours(survey, nearest);
    // The pairs were compared before any colour moves, so two different neighbours that would move
    // to the same colour still lead to 4 colours here.
    if (nearest && choice.mode->colours == 8 && survey.firstUnequalPair.Found())
        return {FindColourMode(0), false, true};
    return choice;
}

void CheckColours(const ImageSurvey& survey, const ModeChoice& choice, bool nearest, bool forced,
                  const std::string& label, const SettingWords& words) {
    const std::string fault = FirstFault(survey, choice, nearest, label);
    if (fault.empty()) return;
    // Columns that do not pair stop 8 colours whatever the colours are; 4
    // colours show every pixel, as it is or moved. Otherwise a colour is
    // outside the palette: moved, or kept by the mode the colours choose.
    const bool unpaired = choice.mode->colours == 8 && survey.firstUnequalPair.Found();
    std::string hint;
    // With `nearest` on, FirstFault skips the colour check, so equal texts mean the reported fault
    // is the pair of columns itself. If a colour was reported first and no mode was forced, the
    // hint to move colours is enough, since ChooseColourMode then turns to 4 colours.
    if (unpaired && (forced || fault == FirstFault(survey, choice, true, label))) {
        hint = HoldsAsItIs(survey, 0) ? words.modeFour : forced ? words.modeFourNearest : words.nearestFour;
    } else {
        hint = words.nearestMoves;
        const ModeChoice own = ChooseByColours(survey, false);
        // The automatic mode is offered only when it differs from the forced one and takes the
        // image without moving a colour.
        if (forced && own.mode != choice.mode && FirstFault(survey, own, false, label).empty())
            hint += words.ownMode + std::to_string(own.mode->colours) + " colours";
    }
    throw Failure(FailureKind::Image, fault + "; " + hint);
}

std::string UnpairedText(const ImageSurvey& survey) {
    const PixelPosition& at = survey.firstUnequalPair;
    return "columns " + std::to_string(at.x) + " and " + std::to_string(at.x + 1) + " of row " +
           std::to_string(at.y) + " differ, which 8 colours show as one pixel: made in 4 colours";
}

ValueMap MakeValueMap(const ImageSurvey& survey, const ModeChoice& choice) {
    ValueMap map{choice, !survey.palette.empty()};
    for (size_t i = 0; i < survey.palette.size(); i++) {
        if (choice.keepsIndices) {
            map.indexValue[i] = uint8_t(i);
            continue;
        }
        // An exact match is tried first, so -1 marks the entries whose colour moves; those are the
        // ones MapRow counts.
        const int v = ValueIn(*choice.mode, survey.palette[i]);
        map.indexValue[i] = v >= 0 ? uint8_t(v) : NearestValue(*choice.mode, survey.palette[i]);
        map.indexChanged[i] = v < 0;
    }
    return map;
}

long MapRow(ValueMap& map, const uint32_t* pixels, int width, uint8_t* values) {
    long changed = 0;
    // Indexed pixels are counted through the table, so an entry whose colour moved adds one for
    // each pixel that uses it.
    if (map.indexed) {
        for (int x = 0; x < width; x++) {
            values[x] = map.indexValue[pixels[x]];
            changed += map.indexChanged[pixels[x]];
        }
        return changed;
    }
    for (int x = 0; x < width; x++) {
        const uint32_t colour = pixels[x] & 0xFFFFFF;
        // The last lookup stays in `map` from one row to the next, so a run of one colour searches
        // the palette once. It holds only for the mode in `map.choice`; changing that mode alone
        // would leave a stale value.
        if (colour != map.lastColour) {
            const int v = ValueIn(*map.choice.mode, colour);
            map.lastColour = colour;
            map.lastValue = v >= 0 ? uint8_t(v) : NearestValue(*map.choice.mode, colour);
            map.lastChanged = v < 0;
        }
        values[x] = map.lastValue;
        changed += map.lastChanged;
    }
    return changed;
}
