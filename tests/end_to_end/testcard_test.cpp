#include <gtest/gtest.h>

#include "decoders.h"

// The committed sample picture is what its generator draws.
TEST(TestCard, GeneratorReproducesTheBundledPicture) {
    TempDir dir;
    RunResult r = RunTool({MAKE_TESTCARD, dir / "card.pic"});
    ASSERT_EQ(r.status, 0) << r.err;
    Bytes drawn = ReadFile(dir / "card.pic");
    EXPECT_EQ(drawn.size(), 10u + 256 * 128);
    EXPECT_EQ(drawn, ReadFile(TESTCARD_PIC));
}

// The README's picture is the test card as kavlo converts it today.
TEST(TestCard, ReadmePictureIsTheCurrentConversion) {
    TempDir dir;
    RunResult r = RunKavlo({"-p", TESTCARD_PIC, dir / "card.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::optional<PillowImage> shown = DecodeWithPillow(README_PICTURE);
    std::optional<PillowImage> converted = DecodeWithPillow(dir / "card.png");
    ASSERT_TRUE(shown && converted);
    EXPECT_EQ(shown->width, converted->width);
    EXPECT_EQ(shown->height, converted->height);
    EXPECT_TRUE(shown->pixels == converted->pixels);
}

// The README's picture of --show is drawn from what kavlo prints today.
TEST(TestCard, ReadmeShowPictureIsTheCurrentDrawing) {
    TempDir dir;
    RunResult r = RunTool({"/usr/bin/python3", KAVLO_SOURCE_DIR "/scripts/show_screenshot.py",
                           KAVLO_BINARY, TESTCARD_PIC, dir / "show.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::optional<PillowImage> shown = DecodeWithPillow(KAVLO_SOURCE_DIR "/doc/show.png");
    std::optional<PillowImage> drawn = DecodeWithPillow(dir / "show.png");
    ASSERT_TRUE(shown && drawn);
    EXPECT_EQ(shown->width, drawn->width);
    EXPECT_EQ(shown->height, drawn->height);
    EXPECT_TRUE(shown->pixels == drawn->pixels);
}
