// PNG files as pngcheck and Pillow read them.
#include <gtest/gtest.h>

#include <sched.h>

#include <regex>
#include <sstream>

#include "decoders.h"

namespace {

// One picture to convert. The name doubles as the test's suffix, so it must be unique and hold
// only letters and digits.
struct PNGCase {
    const char* name;
    const char* option;
    int mode;
    int width;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of PNGCase;
// without it a failing case is printed as raw bytes.
void PrintTo(const PNGCase& c, std::ostream* os) { *os << c.name; }

class PNGOutput : public testing::TestWithParam<PNGCase> {};

TEST_P(PNGOutput, HasTheChunksAndThePicturesPixels) {
    const PNGCase& c = GetParam();
    TempDir dir;
    // PNG allows palette depths of 1, 2, 4 and 8 bits only, so the 8 colours of mode 8, which need
    // 3 bits, take 4.
    const int height = 5, depth = c.mode == 2 ? 1 : c.mode == 0 ? 2 : 4;
    // The spare byte makes rows longer than their pixels need, so a converter that ignored the
    // stored row length would shift every row after the first.
    const int bytesPerLine = NeededBytes(c.mode, c.width) + 1;
    Bytes rows = RandomBytes(size_t(height * bytesPerLine), uint32_t(c.mode * 100 + c.width));
    WriteFile(dir / "pic", MakePicture(c.width, height, bytesPerLine, c.mode, rows));
    RunResult r = RunKavlo({c.option, dir / "pic", dir / "pic.png"});
    ASSERT_EQ(r.status, 0) << r.err;

    std::optional<std::string> check = PNGCheck(dir / "pic.png");
    ASSERT_TRUE(check);
    std::vector<std::string> chunks, lines;
    std::regex chunk(R"(^  chunk (\w{4}) at offset 0x[0-9a-f]+, length (\d+)(?:.*keyword: (\w+))?.*$)");
    std::istringstream text(*check);
    std::smatch m;
    for (std::string line; std::getline(text, line);) {
        lines.push_back(line);
        if (!std::regex_match(line, m, chunk)) continue;
        // The compressed length varies with the data and the compressor, so IDAT goes in by name
        // alone. Each IDAT still adds an entry, so a picture split over two would not match.
        if (m[1] == "IDAT") chunks.push_back("IDAT");
        else chunks.push_back(m[1].str() + " " + m[2].str() + (m[3].matched ? " " + m[3].str() : ""));
    }
    const int colours = Colours(c.mode);
    // The Software text is the keyword, a zero byte and "kavlo 0.8.0".
    const std::string software = "kavlo " KAVLO_PROGRAM_VERSION;
    // The whole list is compared, so an extra chunk or another order fails too. With "kavlo 0.06",
    // 10 characters, the text chunk is 9 + 10 = 19 bytes long.
    std::vector<std::string> expected = {"IHDR 13", "PLTE " + std::to_string(3 * colours),
                                         "tEXt " + std::to_string(9 + software.size()) + " Software", "IDAT",
                                         "IEND 0"};
    EXPECT_EQ(chunks, expected) << *check;

    auto has = [&](const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
    EXPECT_TRUE(has("    " + std::to_string(c.width) + " x 5 image, " + std::to_string(depth) +
                    "-bit palette, non-interlaced")) << *check;
    // Shifts bind tighter than &, so each term is one colour byte. Entry 1 as 0xFF0000 would read
    // "    1:  (255,  0,  0)".
    for (int i = 0; i < colours; i++) {
        uint32_t rgb = PaletteColour(c.mode, i);
        char entry[64];
        std::snprintf(entry, sizeof entry, "%5d:  (%3u,%3u,%3u)", i, rgb >> 16, rgb >> 8 & 0xFF,
                      rgb & 0xFF);
        EXPECT_NE(check->find(entry), std::string::npos) << entry;
    }
    EXPECT_TRUE(has("    " + software)) << *check;
    // One filter number is listed per row, so this text, like "x 5 image" above, is tied to the
    // height of 5.
    EXPECT_TRUE(has("      0 0 0 0 0 (5 out of 5)")) << *check;  // no row filtering

    ExpectStoredPixels(DecodeWithPillow(dir / "pic.png"), c.mode, c.width, height, bytesPerLine, rows);
}

// A width of 13 ends its rows in the middle of a byte, while 640 fills its last byte exactly.
INSTANTIATE_TEST_SUITE_P(
    Cases, PNGOutput,
    testing::Values(PNGCase{"Mode2Width13", "-p", 2, 13}, PNGCase{"Mode0Width13", "-p", 0, 13},
                    PNGCase{"Mode8Width13", "-p", 8, 13}, PNGCase{"Mode2Width640", "-p", 2, 640},
                    PNGCase{"UpperCaseMode8Width100", "-P", 8, 100}),
    [](const testing::TestParamInfo<PNGCase>& info) { return std::string(info.param.name); });

TEST(PNGOutput, LibraryFailuresFailTheConversion) {
    TempDir dir;
    const struct {
        const char* name;
        Bytes picture;
        bool toStandardOutput;  // to /dev/full through standard output, not by name
        std::string err;
    } cases[] = {
        // Refused before libpng is asked, which would only warn and fail.
        {"height 0", MakePicture(16, 0, 4, 0, {}), false, dir / "pic: a PNG cannot hold a picture of height 0\n"},
        {"width 0", MakePicture(0, 3, 0, 8, {}), false, dir / "pic: a PNG cannot hold a picture of width 0\n"},
        // Small enough to sit in the output buffer until the end.
        {"full disk at the end", MakePicture(16, 2, 4, 0, Bytes(8)), false,
         "Size 16 x 2 (4), 4\n/dev/full: No space left on device\n"},
        {"full disk behind standard output", MakePicture(16, 2, 4, 0, Bytes(8)), true,
         "Size 16 x 2 (4), 4\nstandard output: No space left on device\n"},
        // Incompressible and larger than the buffer: a write fails in the
        // middle of the rows, and the rest is not compressed.
        {"full disk in the rows", MakePicture(4096, 600, 1024, 8, RandomBytes(600 * 1024, 9)), false,
         "Size 4096 x 600 (1024), 8\n/dev/full: No space left on device\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(dir / "pic", c.picture);
        std::vector<std::string> args = {"-p", dir / "pic"};
        RunOptions options;
        if (c.toStandardOutput) options.outFile = "/dev/full";
        else args.push_back(c.name[0] == 'f' ? "/dev/full" : dir / "out.png");
        RunResult r = RunKavlo(args, options);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err);
    }
}

// A picture of several pieces (1.4 MB of filtered rows), converted on every
// processor the test may use and on one alone, by name and in pipe mode:
// the files are the same, and decoders read the picture; cut short inside
// its third piece, it is written whole, padded, and the run fails.
TEST(PNGOutput, TheThreadsChangeNoByte) {
    TempDir dir;
    const int width = 4000, height = 700, mode = 8, bytesPerLine = NeededBytes(mode, width);
    Bytes rows = RandomBytes(size_t(height * bytesPerLine), 17);
    for (size_t i = 0; i < rows.size(); i++)
        if (i / size_t(bytesPerLine) % 5 != 0) rows[i] = uint8_t(i / 1000 * 7);  // runs, between rows of noise
    const Bytes picture = MakePicture(width, height, bytesPerLine, mode, rows);
    WriteFile(dir / "pic", picture);
    cpu_set_t set;
    ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
    int first = 0;
    while (!CPU_ISSET(first, &set)) first++;

    RunResult all = RunKavlo({"-p", dir / "pic", dir / "all.png"});
    ASSERT_EQ(all.status, 0) << all.err;
    RunResult one = RunTool({"taskset", "-c", std::to_string(first), KAVLO_BINARY, "-p", dir / "pic", dir / "one.png"});
    ASSERT_EQ(one.status, 0) << one.err;
    const Bytes file = ReadFile(dir / "all.png");
    EXPECT_EQ(ReadFile(dir / "one.png"), file);
    const std::string request = "p piped\n";
    RunResult piped = RunKavlo({"-#"}, {.input = Concat({Text(request), picture}), .cwd = dir.path});
    ASSERT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(ReadFile(dir / "piped"), file);
    ExpectStoredPixels(DecodeWithPillow(dir / "all.png"), mode, width, height, bytesPerLine, rows);
    ExpectStoredPixels(DecodeWithPngtopnm(dir / "all.png"), mode, width, height, bytesPerLine, rows);

    // 2 of the 6 pieces and 100 bytes into a row: that row's rest and the
    // rows after it keep what the row before left.
    const size_t kept = 10 + size_t(bytesPerLine) * 260 + 100;
    WriteFile(dir / "short", Bytes(picture.begin(), picture.begin() + long(kept)));
    Bytes padded(rows.begin(), rows.begin() + long(kept - 10));
    for (size_t i = padded.size(); i < rows.size(); i++) padded.push_back(padded[i - size_t(bytesPerLine)]);
    RunResult cut = RunKavlo({"-p", dir / "short", dir / "short.png"});
    EXPECT_EQ(cut.status, 1);
    EXPECT_EQ(cut.err, "Size 4000 x 700 (" + std::to_string(bytesPerLine) + "), 8\n" + dir / "short" +
                           ": input ends " + std::to_string(picture.size() - kept) +
                           " bytes before the end of the picture\n");
    ExpectStoredPixels(DecodeWithPillow(dir / "short.png"), mode, width, height, bytesPerLine, padded);
}

}  // namespace
