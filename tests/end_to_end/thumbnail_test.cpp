// kavlo --thumbnail SIZE IN OUT: the PNG read back by Pillow and compared
// with a model written here from the rule (at most SIZE pixels on the longer
// side, the aspect kept, never enlarged; each pixel the colour most of the
// picture pixels it covers have, the lower value on a tie), for pictures of
// every mode and shape; and the refusals, each with its status and line.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "decoders.h"
#include "support.h"

namespace {

// Pixel values, row by row.
struct Values {
    int width = 0, height = 0;
    std::vector<int> at;
};

Values StoredValues(int mode, int width, int height, int bytesPerLine, const Bytes& rows) {
    Values v{width, height, {}};
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) v.at.push_back(StoredPixel(&rows[size_t(y) * bytesPerLine], mode, x));
    return v;
}

// The thumbnail's size: the picture scaled by the least of 1, size / width
// and size / height, each side rounded down and at least 1.
std::pair<int, int> ModelSize(int width, int height, int size) {
    long num = 1, den = 1;
    if (long(size) * den < num * width) num = size, den = width;
    if (long(size) * den < num * height) num = size, den = height;
    return {int(std::max(1L, width * num / den)), int(std::max(1L, height * num / den))};
}

// The thumbnail's colours: pixel x falls in column ((x + 1) * across - 1) /
// width, the first pixel of column d being d * width / across rounded
// down; rows alike.
std::vector<uint32_t> ModelPixels(const Values& v, int mode, int across, int down) {
    std::vector<std::array<int, 8>> counts(size_t(across) * down);
    for (int y = 0; y < v.height; y++)
        for (int x = 0; x < v.width; x++) {
            const int r = int((long(y + 1) * down - 1) / v.height), d = int((long(x + 1) * across - 1) / v.width);
            counts[size_t(r) * across + d][v.at[size_t(y) * v.width + x]]++;
        }
    std::vector<uint32_t> pixels;
    for (const auto& c : counts) pixels.push_back(PaletteColour(mode, int(std::max_element(c.begin(), c.end()) - c.begin())));
    return pixels;
}

struct Case {
    const char* name;
    int mode, width, height, size;
};

TEST(Thumbnail, ScalesEachModeAndShapeByTheMajorityOfEachPixel) {
    const Case cases[] = {
        {"4 colours, wide, smaller", 0, 200, 60, 64},
        {"2 colours, tall and odd", 2, 37, 101, 16},
        {"8 colours, odd width", 8, 75, 31, 20},
        {"size past the picture: not enlarged", 0, 30, 20, 256},
        {"size of the longer side: kept", 2, 30, 20, 30},
        {"1 x 1", 8, 1, 1, 128},
        {"a line, its short side kept at 1", 0, 300, 2, 50},
        {"to 1 x 1", 2, 40, 40, 1},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int bytesPerLine = NeededBytes(c.mode, c.width) + 1;  // a spare byte the thumbnail ignores
        const Bytes rows = RandomBytes(size_t(c.height) * bytesPerLine, uint32_t(c.width * 7 + c.size));
        WriteFile(dir / "in.pic", MakePicture(c.width, c.height, bytesPerLine, c.mode, rows));
        RunResult r = RunKavlo({"--thumbnail", std::to_string(c.size), "in.pic", "out.png"}, {.cwd = dir.path});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "Size " + std::to_string(c.width) + " x " + std::to_string(c.height) + " (" +
                             std::to_string(bytesPerLine) + "), " + std::to_string(Colours(c.mode)) + "\n");
        const auto [across, down] = ModelSize(c.width, c.height, c.size);
        std::optional<PillowImage> png = DecodeWithPillow(dir / "out.png");
        ASSERT_TRUE(png);
        EXPECT_EQ(png->format, "PNG");
        EXPECT_EQ(png->width, across);
        EXPECT_EQ(png->height, down);
        EXPECT_EQ(png->pixels, ModelPixels(StoredValues(c.mode, c.width, c.height, bytesPerLine, rows), c.mode,
                                           across, down));
    }
}

TEST(Thumbnail, GivesTiesToTheLowerValue) {
    // 2 colours, 8 x 2 of white and black in turn: every 2 x 2 block ties,
    // and black is 0. 4 colours: red (1) beside green (2), 1 1 2 2 ...
    const struct {
        Bytes picture;
        const char* size;
        std::vector<uint32_t> pixels;
    } cases[] = {
        {MakePicture(8, 2, 1, 2, {0x55, 0xAA}), "4", {0, 0, 0, 0}},
        {MakePicture(8, 1, 2, 0, {0x33, 0xCC}), "4", {0xFF0000, 0x00FF00, 0xFF0000, 0x00FF00}},
        {MakePicture(8, 1, 2, 0, {0x33, 0xCC}), "2", {0xFF0000, 0xFF0000}},
    };
    TempDir dir;
    for (const auto& c : cases) {
        WriteFile(dir / "in.pic", c.picture);
        RunResult r = RunKavlo({"--quiet", "--thumbnail", c.size, "in.pic", "out.png"}, {.cwd = dir.path});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        std::optional<PillowImage> png = DecodeWithPillow(dir / "out.png");
        ASSERT_TRUE(png);
        EXPECT_EQ(png->pixels, c.pixels) << c.size;
    }
}

TEST(Thumbnail, RefusesBadSizesAndCommandLinesAsUsageErrors) {
    // Each but the one that lacks its value is followed by an input and an
    // output name.
    const struct {
        std::vector<std::string> args;
        std::string line;
    } cases[] = {
        {{"--thumbnail", "0"}, "kavlo: --thumbnail needs a size from 1 to 32767: '0'"},
        {{"--thumbnail", "-5"}, "kavlo: --thumbnail needs a size from 1 to 32767: '-5'"},
        {{"--thumbnail=12x"}, "kavlo: --thumbnail needs a size from 1 to 32767: '12x'"},
        {{"--thumbnail", "big"}, "kavlo: --thumbnail needs a size from 1 to 32767: 'big'"},
        {{"--thumbnail=32768"}, "kavlo: --thumbnail needs a size from 1 to 32767: '32768'"},
        {{"--thumbnail"}, "kavlo: option '--thumbnail' needs a value"},
        {{"-p", "--thumbnail", "8"}, "kavlo: --thumbnail writes a PNG thumbnail and goes with no other command"},
        {{"--thumbnail", "8", "--to-picture"},
         "kavlo: --thumbnail writes a PNG thumbnail and goes with no other command"},
        {{"--thumbnail", "8", "a"}, "kavlo: more than two names (input and output) given"},
    };
    TempDir dir;
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        if (args.size() > 1 || args[0] != "--thumbnail") args.insert(args.end(), {TESTCARD_PIC, "out.png"});
        RunResult r = RunKavlo(args, {.cwd = dir.path});
        EXPECT_EQ(r.status, 2) << c.line;
        EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.line);
        EXPECT_EQ(FilesIn(dir.path), std::set<std::string>{}) << c.line;
    }
    RunResult terminal = RunKavlo({"--thumbnail", "8", TESTCARD_PIC}, {.terminalOut = true});
    EXPECT_EQ(terminal.status, 2);
}

TEST(Thumbnail, RefusesWhatAConversionRefusesAndKeepsAScreenPicture) {
    TempDir dir;
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    png.resize(300);
    WriteFile(dir / "a.png", png);
    const Bytes original = MakePicture(8, 1, 1, 2, {0x0F});
    WriteFile(dir / "original.pic", original);
    WriteFile(dir / "empty", {});
    WriteFile(dir / "flat.pic", MakePicture(0, 4, 2, 0, Bytes(8)));
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"a.png", "out.png"}, "a.png: is a PNG file, not a screen picture\n"},
        {{"none.pic", "out.png"}, "none.pic: No such file or directory\n"},
        {{"empty", "out.png"}, "empty: holds no picture\n"},
        {{"flat.pic", "out.png"}, "flat.pic: a picture of 0 x 4 pixels has no thumbnail\n"},
        {{TESTCARD_PIC, "original.pic"}, "Size 512 x 256 (128), 4\n"},  // the check comes before the size line
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"--thumbnail", "64"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        RunResult r = RunKavlo(args, {.cwd = dir.path});
        EXPECT_EQ(r.status, 1) << c.err;
        if (c.args[1] == "original.pic") {
            EXPECT_EQ(r.err, "original.pic: holds a screen picture; not overwritten\n");
        } else {
            EXPECT_EQ(r.err, c.err);
        }
        EXPECT_FALSE(FileExists(dir / "out.png")) << c.err;
    }
    EXPECT_EQ(ReadFile(dir / "original.pic"), original);
}

TEST(Thumbnail, ThumbnailsAShortPictureAsConvertedAndReportsIt) {
    TempDir dir;
    const int width = 50, height = 40, bytesPerLine = 14;
    Bytes file = MakePicture(width, height, bytesPerLine, 0, RandomBytes(size_t(height) * bytesPerLine, 9));
    file.resize(file.size() - 200);  // 14 rows and a part of one missing
    WriteFile(dir / "short.pic", file);
    RunResult r = RunKavlo({"--quiet", "--thumbnail", "20", "short.pic", "out.png"}, {.cwd = dir.path});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "short.pic: input ends 200 bytes before the end of the picture\n");
    // The rows as a conversion gives them, read back from its PNG.
    RunResult converted = RunKavlo({"--quiet", "-p", "short.pic", "whole.png"}, {.cwd = dir.path});
    EXPECT_EQ(converted.status, 1);
    std::optional<PillowImage> whole = DecodeWithPillow(dir / "whole.png");
    ASSERT_TRUE(whole);
    Values values{width, height, {}};
    for (uint32_t colour : whole->pixels) {
        int v = 0;
        while (v < 3 && PaletteColour(0, v) != colour) v++;
        values.at.push_back(v);
    }
    std::optional<PillowImage> thumbnail = DecodeWithPillow(dir / "out.png");
    ASSERT_TRUE(thumbnail);
    EXPECT_EQ(thumbnail->width, 20);
    EXPECT_EQ(thumbnail->height, 16);
    EXPECT_EQ(thumbnail->pixels, ModelPixels(values, 0, 20, 16));
}

TEST(Thumbnail, KeepsOneRowInMemory) {
#ifdef KAVLO_SANITIZE
    GTEST_SKIP() << "the sanitizers' shadow memory does not fit under an address-space limit";
#endif
    // 12 MB of address space holds the program, not 4 MB of picture on top.
    TempDir dir;
    const Bytes rows = RandomBytes(4000000, 6);
    WriteFile(dir / "tall.pic", MakePicture(8000, 4000, 1000, 2, rows));
    RunResult r = RunKavlo({"--thumbnail", "100", "tall.pic", "out.png"},
                           {.cwd = dir.path, .memoryLimit = 12000 * 1024});
    ASSERT_EQ(r.status, 0) << r.err;
    std::optional<PillowImage> png = DecodeWithPillow(dir / "out.png");
    ASSERT_TRUE(png);
    EXPECT_EQ(png->width, 100);
    EXPECT_EQ(png->height, 50);
}

}  // namespace
