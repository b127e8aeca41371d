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
