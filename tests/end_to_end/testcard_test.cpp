#include <gtest/gtest.h>

#include "support.h"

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
    RunResult shown = RunTool({"pngtopnm", README_PICTURE});
    RunResult converted = RunTool({"pngtopnm", dir / "card.png"});
    ASSERT_EQ(shown.status, 0) << shown.err;
    ASSERT_EQ(converted.status, 0) << converted.err;
    EXPECT_EQ(shown.out, converted.out);
}
