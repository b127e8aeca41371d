// TIFF files as libtiff's own tools and Pillow read them.
#include <gtest/gtest.h>

#include <map>

#include "formats/writers.h"
#include "decoders.h"

namespace {

// Runs kavlo on small generated pictures and checks the TIFFs it writes from outside: the raw
// fields, the text libtiff's tool prints with the colour table, and the pixels Pillow decodes. One
// parameterised test takes its options, picture mode and expected compression code from a table of
// cases. A separate test covers pictures a TIFF cannot hold and outputs that cannot be written,
// checking status and message.
struct TIFFCase {
    const char* name;
    std::vector<std::string> options;
    int mode;
    int compression;  // the TIFF code the options choose
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in failures;
// without it the struct would appear as raw bytes.
void PrintTo(const TIFFCase& c, std::ostream* os) { *os << c.name; }

class TIFFOutput : public testing::TestWithParam<TIFFCase> {};

TEST_P(TIFFOutput, HasTheFieldsAndThePicturesPixels) {
    const TIFFCase& c = GetParam();
    TempDir dir;
    // A width of 37 is no multiple of 8, so at 1, 2 or 4 bits per pixel each row ends inside a
    // byte.
    const int width = 37, height = 6, bits = c.mode == 2 ? 1 : c.mode == 0 ? 2 : 4;
    const int bytesPerLine = NeededBytes(c.mode, width) + 3;  // unshown bytes after the pixels
    // The seed depends on the mode alone, so all compressions of one mode are tested on the same
    // pixels.
    Bytes rows = RandomBytes(size_t(height * bytesPerLine), uint32_t(c.mode + 17));
    // Rows 0, 2 and 4 start with runs of 0x00, 0x66 and 0xCC over half their bytes; the odd rows
    // stay random, so the encoders meet both kinds of data.
    for (int y = 0; y < height; y += 2)  // runs for PackBits and LZW
        std::fill_n(rows.begin() + y * bytesPerLine, bytesPerLine / 2, uint8_t(0x33 * y));
    WriteFile(dir / "pic", MakePicture(width, height, bytesPerLine, c.mode, rows));

    std::vector<std::string> args = c.options;
    args.insert(args.end(), {dir / "pic", dir / "pic.tif"});
    RunResult r = RunKavlo(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "Size 37 x 6 (" + std::to_string(bytesPerLine) + "), " +
                         std::to_string(Colours(c.mode)) + "\n");

    // Looking up an absent tag with [] yields an empty string, so a missing field fails its
    // comparison by tag number. Rows per strip (278) equals the height: the whole picture is one
    // strip.
    std::map<int, std::string> fields = TIFFDumpFields(dir / "pic.tif");
    const std::map<int, std::string> expected = {
        {256, "37"}, {257, "6"}, {258, std::to_string(bits)}, {259, std::to_string(c.compression)},
        {262, "3"},  {266, "1"}, {274, "1"}, {277, "1"}, {278, "6"}, {284, "1"}};
    for (const auto& [tag, value] : expected) EXPECT_EQ(fields[tag], value) << "tag " << tag;

    std::optional<std::string> info = TIFFInfo(dir / "pic.tif");
    ASSERT_TRUE(info);
    EXPECT_NE(info->find("  Software: kavlo " KAVLO_PROGRAM_VERSION "\n"), std::string::npos) << *info;
    EXPECT_EQ(info->find("ImageDescription"), std::string::npos) << *info;
    // 2^bits entries per table, each intensity times 257, zeros past the colours.
    for (int i = 0; i < 1 << bits; i++) {
        // TIFF colour maps hold 16-bit intensities, and 257 stretches 0 to 255 over the full
        // range: 255 * 257 = 65535.
        uint32_t rgb = i < Colours(c.mode) ? PaletteColour(c.mode, i) : 0;
        char entry[64];
        std::snprintf(entry, sizeof entry, "   %5d: %5u %5u %5u\n", i, (rgb >> 16) * 257,
                      (rgb >> 8 & 0xFF) * 257, (rgb & 0xFF) * 257);
        EXPECT_NE(info->find(entry), std::string::npos) << entry << *info;
    }
    // The table must also end there: with 2 bits, entries 0 to 3 are present and no line for entry
    // 4.
    EXPECT_EQ(info->find(std::string("   ") + std::to_string(1 << bits) + ":"), std::string::npos);

    ExpectStoredPixels(DecodeWithPillow(dir / "pic.tif"), c.mode, width, height, bytesPerLine, rows);
}

// The case names become test names, so they must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, TIFFOutput,
    testing::Values(TIFFCase{"Mode2None", {"-Tn"}, 2, 1}, TIFFCase{"Mode2PackBits", {"-Tp"}, 2, 32773},
                    TIFFCase{"Mode2LZW", {"-t"}, 2, 5}, TIFFCase{"Mode0None", {"-Tn"}, 0, 1},
                    TIFFCase{"Mode0PackBits", {"-Tp"}, 0, 32773}, TIFFCase{"Mode0LZW", {"-t"}, 0, 5},
                    TIFFCase{"Mode8None", {"-Tn"}, 8, 1}, TIFFCase{"Mode8PackBits", {"-Tp"}, 8, 32773},
                    TIFFCase{"Mode8LZW", {"-t"}, 8, 5},
                    TIFFCase{"UpperCasePackBits", {"-T", "P"}, 0, 32773},
                    TIFFCase{"UpperCaseNone", {"-TN"}, 0, 1},
                    TIFFCase{"OtherLetterIsLZW", {"-Tz"}, 0, 5},
                    TIFFCase{"LowerTKeepsTheSubLetter", {"-Tp", "-t"}, 0, 32773}),
    [](const testing::TestParamInfo<TIFFCase>& info) { return std::string(info.param.name); });

// The parameterised suite registers as Cases/TIFFOutput, so this plain test can share the name.
// The expected texts show the order of events: an impossible size is refused before the size line,
// a failed write comes after it.
TEST(TIFFOutput, LibraryFailuresFailTheConversion) {
    TempDir dir;
    const std::string out = dir / "out.tif";
    const struct {
        const char* name;
        Bytes picture;
        std::string outName;  // empty: standard output, to /dev/full
        std::string err;
    } cases[] = {
        // Refused before libtiff is asked, which would print its raw line.
        {"height 0", MakePicture(16, 0, 4, 0, {}), out, dir / "pic: a TIFF cannot hold a picture of height 0\n"},
        {"width 0", MakePicture(0, 2, 0, 0, {}), out, dir / "pic: a TIFF cannot hold a picture of width 0\n"},
        // A device is no file libtiff may seek in: the picture is made
        // in a temporary file, and the copy out fails as any format's write.
        {"full disk", MakePicture(16, 2, 4, 0, Bytes(8)), "/dev/full",
         "Size 16 x 2 (4), 4\n/dev/full: No space left on device\n"},
        {"full disk behind standard output", MakePicture(16, 2, 4, 0, Bytes(8)), "",
         "Size 16 x 2 (4), 4\nstandard output: No space left on device\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(dir / "pic", c.picture);
        std::vector<std::string> args = {"-t", dir / "pic"};
        if (!c.outName.empty()) args.push_back(c.outName);
        RunOptions options;
        // Without an output name the program is only given a redirected descriptor, so its message
        // says "standard output" and not the device's path.
        if (c.outName.empty()) options.outFile = "/dev/full";
        RunResult r = RunKavlo(args, options);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err);
    }
}

}  // namespace
