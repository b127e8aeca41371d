// Pictures that cannot be converted, and outputs that fail: each gives one
// clear message and status 1, and a rejected picture creates no file.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "support.h"

namespace {

struct BadInput {
    const char* name;
    Bytes input;
    std::vector<std::string> options;
    std::string message;  // part of standard error
};

Bytes DumpOfLines(long lines, long extraBytes = 0) { return Bytes(size_t(lines * 128 + extraBytes), 0x11); }

void PrintTo(const BadInput& c, std::ostream* os) { *os << c.name; }

class Rejected : public testing::TestWithParam<BadInput> {};

TEST_P(Rejected, BeforeTheOutputIsOpened) {
    const BadInput& c = GetParam();
    TempDir dir;
    WriteFile(dir / "in", c.input);
    for (bool fromPipe : {false, true}) {
        SCOPED_TRACE(fromPipe ? "from a pipe" : "from a file");
        std::vector<std::string> args = c.options;
        args.push_back("-x");
        if (!fromPipe) {
            args.push_back(dir / "in");
            args.push_back(dir / "out");
        }
        RunResult r = RunKavlo(args, {.input = fromPipe ? c.input : Bytes{}});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(FileExists(dir / "out"));
    }
}

// A header followed by all its rows, or by 64 bytes when its sizes are negative.
Bytes Header(int width, int height, int bytesPerLine, int mode) {
    size_t rows = height > 0 && bytesPerLine > 0 ? size_t(height * bytesPerLine) : 64;
    return MakePicture(width, height, bytesPerLine, mode, Bytes(rows, 0));
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, Rejected,
    testing::Values(
        BadInput{"ColourMode", Header(8, 1, 2, 5), {}, "colour mode 5 is not 0, 2 or 8"},
        BadInput{"ModeFromOption", DumpOfLines(2), {"-m1"}, "colour mode 1 (from -m) is not 0, 2 or 8"},
        BadInput{"NegativeWidth", Header(-8, 1, 2, 0), {}, "header width -8 is negative"},
        BadInput{"NegativeHeight", Header(8, -1, 2, 0), {}, "header height -1 is negative"},
        BadInput{"NegativeBytesPerLine", Header(8, 1, -32768, 0), {}, "header bytesPerLine -32768 is negative"},
        BadInput{"TooWideFor2Colours", Header(17, 1, 2, 2), {}, "width 17 needs 3 bytes per line in 2 colours, but bytesPerLine is 2"},
        BadInput{"TooWideFor4Colours", Header(9, 1, 3, 0), {}, "width 9 needs 4 bytes per line in 4 colours, but bytesPerLine is 3"},
        BadInput{"TooWideFor8Colours", Header(512, 1, 127, 8), {}, "width 512 needs 128 bytes per line in 8 colours"},
        BadInput{"DumpTooLong", DumpOfLines(32767, 1), {}, "headerless dump is longer than 32767 lines"}),
    [](const testing::TestParamInfo<BadInput>& info) { return std::string(info.param.name); });

// Short inputs that do not begin like a header are tiny dumps, and the
// largest dump and empty sizes are accepted.
TEST(Accepted, EdgesOfTheChecks) {
    const struct {
        const char* name;
        Bytes input;
        std::string sizeLine;
    } cases[] = {
        {"OneOtherByte", {0x4B}, "Size 512 x 1 (128), 4\n"},
        {"NotTheMagic", {0x4A, 0xFD, 1}, "Size 512 x 1 (128), 4\n"},
        {"LargestDump", DumpOfLines(32767), "Size 512 x 32767 (128), 4\n"},
        {"DumpOf32768Bytes", DumpOfLines(256), "Size 512 x 256 (128), 4\n"},
        {"ZeroWidth", Header(0, 3, 0, 0), "Size 0 x 3 (0), 4\n"},
        {"ZeroHeight", Header(16, 0, 4, 8), "Size 16 x 0 (4), 8\n"},
        {"WidestFor8Colours", Header(512, 1, 128, 8), "Size 512 x 1 (128), 8\n"},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(dir / "in", c.input);
        RunResult fromFile = RunKavlo({"-x", dir / "in", dir / "out"});
        EXPECT_EQ(fromFile.status, 0);
        EXPECT_EQ(fromFile.err, c.sizeLine);
        RunResult fromPipe = RunKavlo({"-x"}, {.input = c.input});
        EXPECT_EQ(fromPipe.status, 0);
        EXPECT_EQ(fromPipe.err, c.sizeLine);
        EXPECT_EQ(Bytes(fromPipe.out.begin(), fromPipe.out.end()), ReadFile(dir / "out"));
    }
}

TEST(Input, OutputThatIsTheInputIsRefused) {
    TempDir dir;
    Bytes picture = MakePicture(8, 1, 2, 0, {0xF0, 0x0F});
    WriteFile(dir / "pic", picture);
    RunResult named = RunKavlo({"-x", dir / "pic", dir / "pic"});
    EXPECT_EQ(named.status, 1);
    EXPECT_EQ(named.err, dir / "pic: is the same file as the input\n");
    // The same file reached through another name, and as standard output.
    ASSERT_EQ(symlink((dir / "pic").c_str(), (dir / "link").c_str()), 0);
    RunResult linked = RunKavlo({"-x", dir / "pic", dir / "link"});
    EXPECT_EQ(linked.status, 1);
    RunResult appended = RunKavlo({"-x", dir / "pic"}, {.outFile = dir / "pic", .appendOut = true});
    EXPECT_EQ(appended.status, 1);
    EXPECT_EQ(appended.err, "standard output: is the same file as the input\n");
    EXPECT_EQ(ReadFile(dir / "pic"), picture);
}

TEST(Input, ExhaustedMemoryIsReported) {
#ifdef KAVLO_SANITIZE
    GTEST_SKIP() << "the sanitizers' shadow memory does not fit under an address-space limit";
#endif
    // 8 MB of address space holds the program (about 5 MB: libpng and
    // libtiff are loaded only for their own formats) but not 4 MB of
    // picture on top.
    // Pictures from a pipe are held in memory where the input must be read
    // again: a headerless dump, and the rows of a BMP, which go out bottom
    // first. Other writers stream their rows and need no more.
    const Bytes dump = RandomBytes(4000000, 9);
    const Bytes picture = MakePicture(8000, 4000, 1000, 2, RandomBytes(4000000, 4));
    const struct {
        const char* name;
        std::string option;
        const Bytes& input;
        int status;
        std::string err;
    } cases[] = {
        {"DumpForPCX", "-x", dump, 1, "out of memory\n"},
        {"PictureForBMP", "-b", picture, 1, "out of memory\n"},
        {"PictureForPCX", "-x", picture, 0, "Size 8000 x 4000 (1000), 2\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        RunResult r = RunKavlo({c.option}, {.input = c.input, .outFile = dir / "out", .memoryLimit = 8000 * 1024});
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.err, c.err);
        // The pictures are held before the output is written to.
        EXPECT_EQ(ReadFile(dir / "out").empty(), c.status != 0);
    }
}

TEST(Output, UnwritableFolderGivesTheSystemsText) {
    if (geteuid() == 0) {
        // root may write anywhere; a file in place of a folder fails for all.
        TempDir dir;
        WriteFile(dir / "pic", MakePicture(8, 1, 2, 0, {1, 2}));
        WriteFile(dir / "file", {});
        RunResult r = RunKavlo({"-x", dir / "pic", dir / "file/out"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, dir / "file/out: Not a directory\n");
        return;
    }
    TempDir dir;
    WriteFile(dir / "pic", MakePicture(8, 1, 2, 0, {1, 2}));
    mkdir((dir / "locked").c_str(), 0500);
    RunResult r = RunKavlo({"-x", dir / "pic", dir / "locked/out"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, dir / "locked/out: Permission denied\n");
}

}  // namespace
