#include <gtest/gtest.h>

#include "formats/writers.h"
#include "memstream.h"
#include "picture/picture.h"

namespace {

struct RunCase {
    const char* name;
    Bytes line;
    Bytes encoded;
};

void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

class PCXRuns : public testing::TestWithParam<RunCase> {};

TEST_P(PCXRuns, EncodeAsDocumented) {
    OutputCapture out;
    PCXEncodeLine(out.file, GetParam().line.data(), int(GetParam().line.size()));
    EXPECT_EQ(out.bytes(), GetParam().encoded);
}

INSTANTIATE_TEST_SUITE_P(
    PCXEncodeLine, PCXRuns,
    testing::Values(
        RunCase{"Empty", {}, {}},
        RunCase{"PlaneRowOfFourWhitePixels", {0xF0, 0x00}, {0xC1, 0xF0, 0x00}},
        RunCase{"SixtyFourZeros", Repeat(64, 0), {0xFF, 0x00, 0x00}},
        RunCase{"SixtyThreeIsOneRun", Repeat(63, 7), {0xFF, 7}},
        RunCase{"LongRunSplitsAt63", Repeat(130, 0xAA), {0xFF, 0xAA, 0xFF, 0xAA, 0xC4, 0xAA}},
        RunCase{"PairOfHighBytes", {0xC0, 0xC0, 0x01}, {0xC2, 0xC0, 0x01}},
        RunCase{"LoneC0", {0xC0}, {0xC1, 0xC0}},
        RunCase{"LoneFF", {0xFF}, {0xC1, 0xFF}},
        RunCase{"LoneBF", {0xBF}, {0xBF}},
        RunCase{"Mixed", {1, 2, 2, 3, 0xC5, 0xC5, 0xC5, 4},
                {1, 0xC2, 2, 3, 0xC3, 0xC5, 4}},
        RunCase{"RunAfter63HighBytes", Concat({Repeat(64, 0xE0), {0xE0}}),
                {0xFF, 0xE0, 0xC2, 0xE0}}),
    [](const testing::TestParamInfo<RunCase>& info) { return std::string(info.param.name); });

// Writes a picture through WritePCX straight from memory.
Bytes WritePicture(int mode, int width, int height, int bytesPerLine, const Bytes& rows) {
    InputBytes input(rows);
    Picture picture = StreamPicture(input.file, mode, width, height, bytesPerLine);
    OutputCapture out;
    WriteSettings settings;
    settings.identification = "unused";
    WritePCX(out.file, picture, settings);
    return out.bytes();
}

struct HeaderCase {
    int mode;
    int planes;
    Bytes firstColours;  // red, green, blue of the picture's own palette entries
};

TEST(PCXHeader, CarriesSizesPlanesAndPalette) {
    const HeaderCase cases[] = {
        {2, 1, {0, 0, 0, 255, 255, 255}},
        {0, 2, {0, 0, 0, 255, 0, 0, 0, 255, 0, 255, 255, 255}},
        {8, 3, {0, 0, 0, 255, 0, 0, 0, 255, 0, 255, 255, 0, 0, 0, 255, 255, 0, 255, 0, 255, 255, 255, 255, 255}},
    };
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode));
        const int width = 13, height = 3, bytesPerLine = 4;
        Bytes file = WritePicture(c.mode, width, height, bytesPerLine, Bytes(height * bytesPerLine, 0));
        ASSERT_GE(file.size(), 128u);
        EXPECT_EQ(Bytes(file.begin(), file.begin() + 4), (Bytes{0x0A, 5, 1, 1}));
        EXPECT_EQ(Word(file, 4), 0);
        EXPECT_EQ(Word(file, 6), 0);
        EXPECT_EQ(Word(file, 8), width - 1);
        EXPECT_EQ(Word(file, 10), height - 1);
        EXPECT_EQ(Word(file, 12), width);   // resolution fields hold the size
        EXPECT_EQ(Word(file, 14), height);
        Bytes palette(file.begin() + 16, file.begin() + 64);
        Bytes expected = c.firstColours;
        expected.resize(48, 255);  // entries past the picture's colours are white
        EXPECT_EQ(palette, expected);
        EXPECT_EQ(file[64], 0);
        EXPECT_EQ(file[65], c.planes);
        EXPECT_EQ(Word(file, 66), 2);  // 13 pixels: 2 bytes, already even
        EXPECT_EQ(Word(file, 68), 1);
        EXPECT_EQ(Bytes(file.begin() + 70, file.begin() + 128), Bytes(58, 0));
        // Every plane row of zeros codes as one run of two zero bytes.
        EXPECT_EQ(file.size(), 128u + size_t(height * c.planes) * 2);
    }
}

TEST(PCXHeader, PlaneRowBytesAreRoundedUpToEven) {
    const struct {
        int width;
        int planeBytes;
    } cases[] = {{1, 2}, {16, 2}, {17, 4}, {32, 4}, {100, 14}, {512, 64}, {640, 80}};
    for (const auto& c : cases) {
        int bytesPerLine = (c.width + 7) / 8;
        Bytes file = WritePicture(2, c.width, 1, bytesPerLine, Bytes(size_t(bytesPerLine), 0));
        EXPECT_EQ(Word(file, 66), c.planeBytes) << "width " << c.width;
    }
}

TEST(PCXRows, WriteThePlanesOfEachRow) {
    // 2 colours, 4 pixels of value 1: one plane row F0 00.
    Bytes two = WritePicture(2, 4, 1, 1, {0xF0});
    EXPECT_EQ(Bytes(two.begin() + 128, two.end()), (Bytes{0xC1, 0xF0, 0x00}));
    // 4 colours, pixels 0 1 2 3 0 1 2 3: green plane bits 0011 0011, red 0101 0101.
    Bytes four = WritePicture(0, 8, 1, 2, {0x33, 0x55});
    EXPECT_EQ(Bytes(four.begin() + 128, four.end()), (Bytes{0x55, 0x00, 0x33, 0x00}));
    // 8 colours, stored pixels 5 (red + blue) and 2 (green), each two wide:
    // plane 0 (red) 1100, plane 1 (green) 0011, plane 2 (blue) 1100.
    Bytes eight = WritePicture(8, 4, 1, 2, {0x20, 0xC0});
    EXPECT_EQ(Bytes(eight.begin() + 128, eight.end()),
              (Bytes{0xC1, 0xC0, 0x00, 0x30, 0x00, 0xC1, 0xC0, 0x00}));
}

TEST(PCXRows, OnlyTheWidthsBitsCanBeSet) {
    Bytes file = WritePicture(2, 13, 1, 2, {0xFF, 0xFF});
    EXPECT_EQ(Bytes(file.begin() + 128, file.end()), (Bytes{0xC1, 0xFF, 0xC1, 0xF8}));
}

TEST(PCXRows, ZeroWidthWritesHeaderAndEmptyPlaneRows) {
    Bytes file = WritePicture(0, 0, 5, 0, {});
    ASSERT_EQ(file.size(), 128u);
    EXPECT_EQ(Word(file, 8), 0xFFFF);  // window right is width - 1, cut to 16 bits
    EXPECT_EQ(Word(file, 66), 0);
}

// A short read leaves the stored-row buffer as the last plane row of the row
// before left it, so a missing row repeats the previous row's last plane.
TEST(PCXRows, ShortReadKeepsTheLastPlaneRow) {
    // 8 colours, stored pixels 5 5 0 0 (red + blue, two pixels wide each).
    Bytes file = WritePicture(8, 8, 2, 2, {0x00, 0xF0});
    Bytes row1 = {0xC1, 0xF0, 0x00, 0xC2, 0x00, 0xC1, 0xF0, 0x00};
    // Row 2 reads nothing: its stored bytes are row 1's blue plane F0 00,
    // which as a stored row is four green pixels and four black ones.
    Bytes row2 = {0xC2, 0x00, 0xC1, 0xF0, 0x00, 0xC2, 0x00};
    EXPECT_EQ(Bytes(file.begin() + 128, file.end()), Concat({row1, row2}));
}

}  // namespace
