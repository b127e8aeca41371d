// The colour choice of to-picture, called directly: rows of pixels as a
// reader gives them, surveyed, a mode chosen and checked, then mapped to the
// mode's values; or the one line that refuses them. The binary reaches these
// only through image files made to measure; here each case is its pixels.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/setting_words.h"
#include "picture/colour_choice.h"
#include "picture/failure.h"
#include "support.h"

namespace {

constexpr uint32_t Black = 0x000000, White = 0xFFFFFF, Red = 0xFF0000, Green = 0x00FF00, Blue = 0x0000FF,
                   Yellow = 0xFFFF00, Magenta = 0xFF00FF, Cyan = 0x00FFFF;
// The fixed palettes, written out here rather than taken from the program.
const std::vector<uint32_t> FixedTwo = {Black, White};
const std::vector<uint32_t> FixedEight = {Black, Red, Green, Yellow, Blue, Magenta, Cyan, White};

// The refusal of an unequal pair, and the options it names that would help.
std::string UnequalPair(int x, int y, const std::string& help) {
    return "IN: columns " + std::to_string(x) + " and " + std::to_string(x + 1) + " differ in row " +
           std::to_string(y) + ", but 8 colours show each stored pixel two columns wide; " + help;
}
const std::string Moved = "; --nearest moves such colours to the nearest";

struct ChoiceCase {
    const char* name;
    std::vector<uint32_t> palette = {};         // empty: the rows are colours
    std::vector<std::vector<uint32_t>> rows = {};
    int forced = -1;                            // the mode byte -m gives, or -1
    bool nearest = false;
    std::string refusal = "";                   // the whole Failure line, or empty
    int mode = -1;                              // the chosen mode's byte: 2, 0 or 8
    bool keepsIndices = false;
    bool unpaired = false;                      // --nearest took 4 colours for unequal pairs
    std::vector<Bytes> values = {};             // each row as the mode's values
    long changed = 0;                           // pixels moved to a colour not their own
};

void PrintTo(const ChoiceCase& c, std::ostream* os) { *os << c.name; }

class ColourChoice : public testing::TestWithParam<ChoiceCase> {};

TEST_P(ColourChoice, ChoosesAndMapsOrRefuses) {
    const ChoiceCase& c = GetParam();
    ASSERT_FALSE(c.rows.empty());
    const int width = int(c.rows[0].size());
    const ColourMode* forced = c.forced < 0 ? nullptr : FindColourMode(uint8_t(c.forced));
    ASSERT_EQ(forced == nullptr, c.forced < 0);
    ImageSurvey survey;
    survey.palette = c.palette;
    ModeChoice choice{nullptr, false};
    std::string refusal;
    try {
        for (size_t y = 0; y < c.rows.size(); y++) {
            ASSERT_EQ(c.rows[y].size(), size_t(width));
            SurveyRow(survey, c.rows[y].data(), width, int(y), "IN");
        }
        choice = ChooseColourMode(survey, forced, c.nearest);
        CheckColours(survey, choice, c.nearest, forced != nullptr, "IN", CommandLineWords);
    } catch (const Failure& failure) {
        refusal = failure.what();
    }
    EXPECT_EQ(refusal, c.refusal);
    if (!c.refusal.empty() || !refusal.empty()) return;
    EXPECT_EQ(choice.mode, FindColourMode(uint8_t(c.mode))) << "chose " << choice.mode->colours << " colours";
    EXPECT_EQ(choice.keepsIndices, c.keepsIndices);
    EXPECT_EQ(choice.unpaired, c.unpaired);
    ValueMap map = MakeValueMap(survey, choice);
    ASSERT_EQ(c.values.size(), c.rows.size());
    long changed = 0;
    for (size_t y = 0; y < c.rows.size(); y++) {
        Bytes values(size_t(width), 0xEE);
        changed += MapRow(map, c.rows[y].data(), width, values.data());
        EXPECT_EQ(values, c.values[y]) << "row " << y;
    }
    EXPECT_EQ(changed, c.changed);
}

std::string CaseName(const testing::TestParamInfo<ChoiceCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(
    Colours, ColourChoice,
    testing::Values(
        // Rule 3: the fewest colours that hold every colour used. Columns
        // need not pair below 8 colours.
        ChoiceCase{.name = "BlackAndWhiteTakeTwo",
                   .rows = {{Black, White, White, Black}, {White, Black, Black, White}},
                   .mode = 2,
                   .values = {{0, 1, 1, 0}, {1, 0, 0, 1}}},
        ChoiceCase{.name = "RedWithoutBlackTakesFour", .rows = {{Red, Red, Green}}, .mode = 0, .values = {{1, 1, 2}}},
        ChoiceCase{.name = "BlueTakesEight",
                   .rows = {{Blue, Blue, Yellow, Yellow, White, White}, {Cyan, Cyan, Magenta, Magenta, Black, Black}},
                   .mode = 8,
                   .values = {{4, 4, 3, 3, 7, 7}, {6, 6, 5, 5, 0, 0}}},
        // An odd width's last column has no partner to differ from.
        ChoiceCase{.name = "OddLastColumnStandsAlone", .rows = {{Blue, Blue, Red}}, .mode = 8, .values = {{4, 4, 1}}},
        // The first unequal pair, by row; a later one is not the one named.
        ChoiceCase{.name = "FirstUnequalPairNamed",
                   .rows = {{Blue, Blue, Red, Red}, {Red, Red, Blue, White}, {Black, White, Black, Black}},
                   .refusal = UnequalPair(2, 1, "--nearest makes it in 4 colours")},
        ChoiceCase{.name = "OtherColourRefused",
                   .rows = {{Black, 0x808080}},
                   .refusal = "IN: colour #808080 at 1,0 is not one of the 8 colours" + Moved},
        ChoiceCase{.name = "FirstOtherColourNamed",
                   .rows = {{Black, 0x123456}, {0x654321, Black}},
                   .refusal = "IN: colour #123456 at 1,0 is not one of the 8 colours" + Moved},
        // The colour outside the palette first in reading order, whether one
        // of the 8 or not: row before column.
        ChoiceCase{.name = "OutsideColourByRowFirst",
                   .rows = {{Black, Black, Black, Blue}, {0x123456, Black, Black, Black}},
                   .forced = 0,
                   .refusal = "IN: colour #0000ff at 3,0 is not one of the 4 colours" + Moved},
        ChoiceCase{.name = "OutsideColourByColumnInARow",
                   .rows = {{Black, 0x123456, Blue, Blue}},
                   .forced = 0,
                   .refusal = "IN: colour #123456 at 1,0 is not one of the 4 colours" + Moved},
        // A colour outside the palette is named before an unequal pair, even
        // one that comes earlier.
        ChoiceCase{.name = "OutsideColourBeforeUnequalPair",
                   .rows = {{Black, White}, {0x123456, 0x123456}},
                   .forced = 8,
                   .refusal = "IN: colour #123456 at 0,1 is not one of the 8 colours; "
                              "-m 0 --nearest makes it in 4 colours"}),
    CaseName);

INSTANTIATE_TEST_SUITE_P(
    Forced, ColourChoice,
    testing::Values(
        ChoiceCase{.name = "TwoRefusesRed",
                   .rows = {{White, Red}},
                   .forced = 2,
                   .refusal = "IN: colour #ff0000 at 1,0 is not one of the 2 colours" + Moved +
                              ", or without -m the picture takes 4 colours"},
        // Red is nearer black than white, yellow nearer white.
        ChoiceCase{.name = "TwoNearest",
                   .rows = {{White, Red, Yellow}},
                   .forced = 2,
                   .nearest = true,
                   .mode = 2,
                   .values = {{1, 0, 1}},
                   .changed = 2},
        ChoiceCase{.name = "FourHoldsFewer", .rows = {{Black, White}}, .forced = 0, .mode = 0, .values = {{0, 3}}},
        ChoiceCase{.name = "EightPaired",
                   .rows = {{Black, Black, White, White}},
                   .forced = 8,
                   .mode = 8,
                   .values = {{0, 0, 7, 7}}},
        ChoiceCase{.name = "EightUnpaired",
                   .rows = {{Black, White}},
                   .forced = 8,
                   .refusal = UnequalPair(0, 0, "-m 0 makes it in 4 colours")},
        // -m 8 is kept with --nearest, so the pairs still stop it.
        ChoiceCase{.name = "EightNearestUnpaired",
                   .rows = {{Blue, 0x0000FE}},
                   .forced = 8,
                   .nearest = true,
                   .refusal = UnequalPair(0, 0, "-m 0 --nearest makes it in 4 colours")},
        // A colour outside -m 0's palette that the image's own mode holds.
        ChoiceCase{.name = "FourRefusesBlueThatEightHolds",
                   .rows = {{Blue, Blue, Black, Black}},
                   .forced = 0,
                   .refusal = "IN: colour #0000ff at 0,0 is not one of the 4 colours" + Moved +
                              ", or without -m the picture takes 8 colours"},
        // Over a palette that rule 2 would keep: mapped by colour instead.
        ChoiceCase{.name = "EightOverFixedPalette",
                   .palette = FixedTwo,
                   .rows = {{1, 1, 0, 0}},
                   .forced = 8,
                   .mode = 8,
                   .values = {{7, 7, 0, 0}}},
        ChoiceCase{.name = "TwoRefusesAPaletteColour",
                   .palette = {Black, White, Red},
                   .rows = {{0, 1}, {2, 2}},
                   .forced = 2,
                   .refusal = "IN: colour #ff0000 at 0,1 is not one of the 2 colours" + Moved +
                              ", or without -m the picture takes 4 colours"},
        // Blue is nearest black among the 4 colours.
        ChoiceCase{.name = "FourNearestIndexed",
                   .palette = {Black, Blue},
                   .rows = {{1, 0}},
                   .forced = 0,
                   .nearest = true,
                   .mode = 0,
                   .values = {{0, 0}},
                   .changed = 1}),
    CaseName);

INSTANTIATE_TEST_SUITE_P(
    Nearest, ColourChoice,
    testing::Values(
        // The mode is the fewest colours that hold every colour once moved to
        // the nearest of the 8.
        ChoiceCase{.name = "DarkAndLightGreysTakeTwo",
                   .rows = {{0x101010, 0xF0F0F0}},
                   .nearest = true,
                   .mode = 2,
                   .values = {{0, 1}},
                   .changed = 2},
        ChoiceCase{.name = "NearRedTakesFour",
                   .rows = {{Black, 0xC01010}},
                   .nearest = true,
                   .mode = 0,
                   .values = {{0, 1}},
                   .changed = 1},
        ChoiceCase{.name = "NearBlueTakesEight",
                   .rows = {{0x2020C0, 0x2020C0}},
                   .nearest = true,
                   .mode = 8,
                   .values = {{4, 4}},
                   .changed = 2},
        // Every moved pixel counts, also one whose colour repeats the one
        // before it, in its row or across rows.
        ChoiceCase{.name = "EveryMovedPixelCounts",
                   .rows = {{0x808080, 0x808080, Black}, {0x808080, White, 0x808080}},
                   .forced = 2,
                   .nearest = true,
                   .mode = 2,
                   .values = {{1, 1, 0}, {1, 1, 1}},
                   .changed = 4},
        // Pairs are compared as read, before any colour moves: two blues
        // that both become blue still differ, so 8 colours cannot show them
        // and --nearest takes 4, where both are nearest black.
        ChoiceCase{.name = "PairsComparedBeforeMoving",
                   .rows = {{Blue, 0x0000FE}},
                   .nearest = true,
                   .mode = 0,
                   .unpaired = true,
                   .values = {{0, 0}},
                   .changed = 2},
        // A photo's colours need 8 and its columns never pair: 4 colours.
        ChoiceCase{.name = "UnpairedPhotoTakesFour",
                   .rows = {{0x2020C0, 0xE0E020, 0x10F010, 0xF01010}, {0xF0F0F0, 0x0A0A0A, 0x2020C0, 0x2020C0}},
                   .nearest = true,
                   .mode = 0,
                   .unpaired = true,
                   .values = {{0, 3, 2, 1}, {3, 0, 0, 0}},
                   .changed = 8},
        // Paired columns keep 8 colours with --nearest.
        ChoiceCase{.name = "PairedPhotoKeepsEight",
                   .rows = {{0x2020C0, 0x2020C0, 0xE0E020, 0xE0E020}},
                   .nearest = true,
                   .mode = 8,
                   .values = {{4, 4, 3, 3}},
                   .changed = 4}),
    CaseName);

INSTANTIATE_TEST_SUITE_P(
    Indexed, ColourChoice,
    testing::Values(
        // Rule 2: a fixed palette at the start, no index past it used.
        ChoiceCase{.name = "FixedTwoKept",
                   .palette = FixedTwo,
                   .rows = {{1, 0, 0, 1}},
                   .mode = 2,
                   .keepsIndices = true,
                   .values = {{1, 0, 0, 1}}},
        ChoiceCase{.name = "FixedFourWithUnusedTailKept",
                   .palette = {Black, Red, Green, White, 0x123456, Blue},
                   .rows = {{3, 2, 1, 0}},
                   .mode = 0,
                   .keepsIndices = true,
                   .values = {{3, 2, 1, 0}}},
        ChoiceCase{.name = "FixedEightKeptForBlackAndWhite",
                   .palette = FixedEight,
                   .rows = {{0, 0, 7, 7}},
                   .mode = 8,
                   .keepsIndices = true,
                   .values = {{0, 0, 7, 7}}},
        // Kept as 8 colours, the same black and white then fail the pairs
        // that 2 colours would not have asked for.
        ChoiceCase{.name = "FixedEightKeptThenUnpaired",
                   .palette = FixedEight,
                   .rows = {{0, 7}},
                   .refusal = UnequalPair(0, 0, "-m 0 makes it in 4 colours")},
        // With --nearest the kept palette gives way to 4 colours, indices
        // mapped by their colours: blue to black, yellow to red (red, green
        // and white are equally near; the lowest value wins).
        ChoiceCase{.name = "FixedEightNearestUnpairedTakesFour",
                   .palette = FixedEight,
                   .rows = {{4, 3}},
                   .nearest = true,
                   .mode = 0,
                   .unpaired = true,
                   .values = {{0, 1}},
                   .changed = 2},
        // Not kept: an entry past the fixed palette used, the palette in
        // another order, or only the start of one.
        ChoiceCase{.name = "FixedPaletteTailUsed",
                   .palette = {Black, White, Red},
                   .rows = {{0, 1, 2}},
                   .mode = 0,
                   .values = {{0, 3, 1}}},
        ChoiceCase{.name = "FourReordered",
                   .palette = {Black, Green, Red, White},
                   .rows = {{1, 2, 3}},
                   .mode = 0,
                   .values = {{2, 1, 3}}},
        ChoiceCase{.name = "ShortStartOfFixedFour",
                   .palette = {Black, Red, Green},
                   .rows = {{2, 1, 0}},
                   .mode = 0,
                   .values = {{2, 1, 0}}},
        // An entry no pixel uses is no colour of the image.
        ChoiceCase{.name = "UnusedEntryDoesNotCount",
                   .palette = {White, Black, 0x123456},
                   .rows = {{0, 1}},
                   .mode = 2,
                   .values = {{1, 0}}},
        // Two indices of the same colour make an equal pair.
        ChoiceCase{.name = "PairsCompareColoursNotIndices",
                   .palette = {Blue, Blue, Black},
                   .rows = {{0, 1, 2, 2}},
                   .mode = 8,
                   .values = {{4, 4, 0, 0}}},
        ChoiceCase{.name = "IndexedColourRefusedInReadingOrder",
                   .palette = {0x111111, 0x222222},
                   .rows = {{1, 0}, {0, 0}},
                   .refusal = "IN: colour #222222 at 0,0 is not one of the 8 colours" + Moved},
        ChoiceCase{.name = "IndexedNearest",
                   .palette = {Black, 0x808080},
                   .rows = {{1, 1, 0, 1}},
                   .nearest = true,
                   .mode = 2,
                   .values = {{1, 1, 0, 1}},
                   .changed = 3},
        ChoiceCase{.name = "IndexPastShortPalette",
                   .palette = FixedTwo,
                   .rows = {{0, 1}, {1, 2}},
                   .refusal = "IN: pixel at 1,1 has index 2, past the 2 colours of its palette"},
        ChoiceCase{.name = "IndexFarPastPalette",
                   .palette = {Black},
                   .rows = {{0, 0, 255}},
                   .refusal = "IN: pixel at 2,0 has index 255, past the 1 colours of its palette"}),
    CaseName);

// The nearest palette colour: least squared distance, of equals the lowest
// value. In 4 colours red, green and white can lie equally near.
TEST(NearestValue, LeastDistanceLowestOfEquals) {
    const struct {
        int mode;
        uint32_t colour;
        int value;
    } cases[] = {
        {2, 0x808080, 1}, {2, 0x7F7F7F, 0}, {2, Red, 0},       {2, Yellow, 1},
        {0, 0x80807F, 1},  // red, green and white tie
        {0, 0x7F807F, 2},  {0, Cyan, 2},    {0, Blue, 0},      {0, 0x400000, 0},
        {8, 0x7F8080, 6},  {8, 0x80FF7F, 3}, {8, 0x7F7F7F, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " colour " << std::hex << c.colour);
        EXPECT_EQ(NearestValue(*FindColourMode(uint8_t(c.mode)), c.colour), c.value);
    }
    // Each palette colour is its own nearest.
    for (int mode : {2, 0, 8})
        for (int v = 0; v < Colours(mode); v++)
            EXPECT_EQ(NearestValue(*FindColourMode(uint8_t(mode)), PaletteColour(mode, v)), v) << mode << " " << v;
}

}  // namespace
