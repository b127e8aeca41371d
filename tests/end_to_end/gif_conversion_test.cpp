// The GIF conversion as a user meets it: what the file says of itself, and
// the copyright notice on standard error with the failures.
#include <gtest/gtest.h>

#include "decoders.h"

namespace {

const std::string Notice =
    "The Graphics Interchange Format(c) is\n"
    "the Copyright Property of CompuServe Incorporated.\n"
    "GIF(sm) is a Service Mark property of CompuServe Incorporated.\n";

// The file names its version and the program, as Pillow reads them.
TEST(GIFConversion, VersionAndComment) {
    TempDir dir;
    WriteFile(dir / "pic", MakePicture(16, 2, 4, 0, RandomBytes(8, 1)));
    RunResult r = RunKavlo({"-g", dir / "pic", dir / "pic.gif"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::optional<PillowImage> pillow = DecodeWithPillow(dir / "pic.gif");
    ASSERT_TRUE(pillow);
    EXPECT_EQ(pillow->version, "GIF89a");
    EXPECT_EQ(pillow->comment, "kavlo by Johan Kavlo, (c) 1997");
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
