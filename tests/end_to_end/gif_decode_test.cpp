// GIF files as independent decoders (giflib's gif2rgb and Pillow) read them,
// and the GIF conversion as a user meets it.
#include <gtest/gtest.h>

#include <cstdio>

#include "decoders.h"

namespace {

const std::string Notice =
    "The Graphics Interchange Format(c) is\n"
    "the Copyright Property of CompuServe Incorporated.\n"
    "GIF(sm) is a Service Mark property of CompuServe Incorporated.\n";

// Stored bytes a row of `width` pixels needs in a mode.

// Converts the picture with kavlo -g and checks that both decoders see every
// pixel of the rounded-up width as the stored rows give it.
void ExpectDecodesTo(int mode, int width, int height, int bytesPerLine, const Bytes& rows) {
    TempDir dir;
    WriteFile(dir / "pic", MakePicture(width, height, bytesPerLine, mode, rows));
    RunResult r = RunKavlo({"-g", dir / "pic", dir / "pic.gif"});
    ASSERT_EQ(r.status, 0) << r.err;

    const int gifWidth = (width + 3) & ~3;
    std::vector<uint32_t> expected;
    for (int y = 0; y < height; y++)
        for (int x = 0; x < gifWidth; x++) {
            // The expander counts in 16 bits: a row rounded up to 32768 is
            // expanded 32767 wide, leaving its last column 0 (8 colours
            // show the last stored pixel there as usual).
            const uint8_t* row = rows.data() + y * bytesPerLine;
            int value = x == 32767 && mode != 8 ? 0 : StoredPixel(row, mode, x);
            expected.push_back(PaletteColour(mode, value));
        }

    auto where = [&](size_t i) {
        return "pixel " + std::to_string(i % size_t(gifWidth)) + ", " + std::to_string(i / size_t(gifWidth));
    };
    std::optional<std::vector<uint32_t>> giflib = DecodeWithGiflib(dir / "pic.gif");
    ASSERT_TRUE(giflib);
    ASSERT_EQ(giflib->size(), expected.size());
    for (size_t i = 0; i < expected.size(); i++) ASSERT_EQ((*giflib)[i], expected[i]) << "giflib: " << where(i);

    std::optional<PillowImage> pillow = DecodeWithPillow(dir / "pic.gif");
    ASSERT_TRUE(pillow);
    EXPECT_EQ(pillow->format, "GIF");
    EXPECT_EQ(pillow->width, gifWidth);
    EXPECT_EQ(pillow->height, height);
    EXPECT_EQ(pillow->version, "GIF89a");
    EXPECT_EQ(pillow->comment, "kavlo by Johan Kavlo, (c) 1997");
    ASSERT_EQ(pillow->pixels.size(), expected.size());
    for (size_t i = 0; i < expected.size(); i++)
        ASSERT_EQ(pillow->pixels[i], expected[i]) << "Pillow: " << where(i);
}

TEST(GIFDecode, EveryModeAndWidthGivesThePicturesPixels) {
    for (int mode : {2, 0, 8}) {
        for (int width : {1, 13, 510, 512, 1023}) {
            SCOPED_TRACE("mode " + std::to_string(mode) + " width " + std::to_string(width));
            // Odd slack after the pixels: bytes that are stored but not shown.
            int bytesPerLine = NeededBytes(mode, width) + (width % 2 ? 3 : 0);
            int height = 9;
            Bytes rows = RandomBytes(size_t(height * bytesPerLine), uint32_t(mode * 1000 + width));
            // Long strings too: a stretch of equal bytes in every row.
            for (int y = 0; y < height; y++)
                std::fill_n(rows.begin() + y * bytesPerLine, bytesPerLine / 2, uint8_t(0x33 * y));
            ExpectDecodesTo(mode, width, height, bytesPerLine, rows);
        }
    }
}

// Noise long enough to fill the string table dozens of times.
TEST(GIFDecode, NoisyPicturesDecodeAcrossTableResets) {
    for (int mode : {2, 0, 8}) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        const int width = 2045, height = 300, bytesPerLine = NeededBytes(mode, width);
        ExpectDecodesTo(mode, width, height, bytesPerLine,
                        RandomBytes(size_t(height * bytesPerLine), uint32_t(mode + 40)));
    }
}

TEST(GIFDecode, WidestPicture) {
    for (int mode : {2, 0, 8}) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        const int width = 32767, height = 2, bytesPerLine = NeededBytes(mode, width);
        Bytes rows = RandomBytes(size_t(height * bytesPerLine), uint32_t(mode + 50));
        // Every pixel of the last group set, so a missed last column shows.
        const int groupBytes = mode == 2 ? 1 : 2;
        for (int y = 0; y < height; y++)
            std::fill_n(rows.begin() + (y + 1) * bytesPerLine - groupBytes, groupBytes, 0xFF);
        ExpectDecodesTo(mode, width, height, bytesPerLine, rows);
    }
}

TEST(GIFConversion, NoticeFollowsTheSizeLineBeforeProgress) {
    TempDir dir;
    WriteFile(dir / "pic", MakePicture(16, 2, 4, 0, RandomBytes(8, 1)));
    RunResult r = RunKavlo({"-v", "-G", dir / "pic", dir / "pic.gif"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "Size 16 x 2 (4), 4\n" + Notice + "1/2\r2/2\r\n");
    Bytes file = ReadFile(dir / "pic.gif");
    ASSERT_GE(file.size(), 6u);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 6), "GIF89a");
}

// A failed write ends the conversion with one line naming the output.
TEST(GIFConversion, WriteFailuresAreReportedOnce) {
    TempDir dir;
    // The large picture's data reaches the device before the encoder ends;
    // the small one's waits in the buffer until the encoder flushes it.
    WriteFile(dir / "large", MakePicture(4096, 600, 1024, 0, RandomBytes(600 * 1024, 3)));
    WriteFile(dir / "small", MakePicture(8, 1, 2, 0, {1, 2}));
    const std::string large = "Size 4096 x 600 (1024), 4\n" + Notice;
    const std::string small = "Size 8 x 1 (2), 4\n" + Notice;
    const std::string full = "/dev/full: No space left on device\n";
    struct {
        const char* name;
        std::vector<std::string> args;
        RunOptions options;
        std::string err;
    } cases[] = {
        {"large to /dev/full", {"-g", dir / "large", "/dev/full"}, {}, large + full},
        {"small to /dev/full", {"-g", dir / "small", "/dev/full"}, {}, small + full},
        {"standard output on /dev/full", {"-g", dir / "small"}, {.outFile = "/dev/full"},
         small + "standard output: No space left on device\n"},
        {"closed pipe", {"-g", dir / "large"}, {.closedOut = true},
         large + "standard output: Broken pipe\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunResult r = RunKavlo(c.args, c.options);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err);
    }
}

}  // namespace
