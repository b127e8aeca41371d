// To-picture as a user meets it: pictures that Pillow, netpbm and libtiff's
// tools wrote, made into screen pictures by the real program, and read back
// with the test's own model of the stored rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

#include "decoders.h"
#include "support.h"

namespace {

// The inputs, made once for every case.
class ToPictureInputs {
public:
    static const TempDir& Get() {
        static std::unique_ptr<TempDir> dir = Make();
        return *dir;
    }

private:
    static std::unique_ptr<TempDir> Make() {
        std::unique_ptr<TempDir> dir = MadeImages(WAY_BACK_IMAGES);
        WriteFile(*dir / "screen.pic", MakePicture(16, 2, 4, 0, RandomBytes(8, 1)));
        WriteFile(*dir / "empty", {});
        // A BMP of no rows; one that claims 64 bits per pixel; one RLE8 of 24;
        // a PCX of 4 planes; one whose palette mark is gone; a PNG whose
        // header fails its check sum.
        Bytes bmp = ReadFile(*dir / "bits24.bmp");
        Bytes patched = bmp;
        std::fill_n(patched.begin() + 22, 4, 0);
        WriteFile(*dir / "height0.bmp", patched);
        patched = bmp;
        patched[28] = 64;
        WriteFile(*dir / "bits64.bmp", patched);
        patched = bmp;
        patched[30] = 1;
        WriteFile(*dir / "rle.bmp", patched);
        Bytes pcx = ReadFile(*dir / "bits8.pcx");
        patched = pcx;
        patched[65] = 4;
        WriteFile(*dir / "planes4.pcx", patched);
        patched = pcx;
        patched[patched.size() - 769] = 0;
        WriteFile(*dir / "nopalette.pcx", patched);
        patched = ReadFile(*dir / "rgb4.png");
        patched[29] ^= 0xFF;  // IHDR's check sum, after the signature and its 4 + 4 + 13 bytes
        WriteFile(*dir / "crc.png", patched);
        // A BMP whose palette holds one colour, and so not its white pixels.
        patched = ReadFile(*dir / "bits1.bmp");
        patched[46] = 1;
        WriteFile(*dir / "short_palette.bmp", patched);
        return dir;
    }
};

struct ToPictureCase {
    const char* name;
    std::string input;  // a file among the inputs
    std::vector<std::string> options;
    int mode;           // of the picture made; -1 when the input is refused
    std::string err;    // the refusal, or what follows the size line; IN stands for the input's path
};

void PrintTo(const ToPictureCase& c, std::ostream* os) { *os << c.name; }

std::string WithInput(std::string text, const std::string& input) {
    // Searching on past each replacement: the input's own name may hold "IN".
    for (size_t at = 0; (at = text.find("IN", at)) != std::string::npos; at += input.size())
        text.replace(at, 2, input);
    return text;
}

class ToPicture : public testing::TestWithParam<ToPictureCase> {};

std::string CaseName(const testing::TestParamInfo<ToPictureCase>& info) { return info.param.name; }

TEST_P(ToPicture, MakesThePictureOrRefuses) {
    const ToPictureCase& c = GetParam();
    const std::string input = ToPictureInputs::Get() / c.input;
    TempDir out;
    std::vector<std::string> args = {"--to-picture"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(input);
    args.push_back(out / "out.pic");
    RunResult r = RunKavlo(args);
    EXPECT_EQ(r.out, "");
    if (c.mode < 0) {
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, WithInput(c.err, input) + "\n");
        EXPECT_FALSE(FileExists(out / "out.pic"));
        return;
    }
    ASSERT_EQ(r.status, 0) << r.err;
    std::optional<PillowImage> image = DecodeWithPillow(input);
    ASSERT_TRUE(image);
    const int colours = c.mode == 2 ? 2 : c.mode == 0 ? 4 : 8;
    const std::string size = "Size " + std::to_string(image->width) + " x " + std::to_string(image->height) + " (" +
                             std::to_string(NeededBytes(c.mode, image->width)) + "), " + std::to_string(colours) + "\n";
    EXPECT_EQ(r.err, size + WithInput(c.err, input));
    const bool nearest = std::find(c.options.begin(), c.options.end(), "--nearest") != c.options.end();
    ExpectPictureOf(ReadFile(out / "out.pic"), *image, c.mode, nearest);
}

const std::string NotTheColours = "IN: colour #8040c0 at 12,3 is not one of the ";
// What each refusal ends with: the options that would make the picture.
const std::string Moved = "; --nearest moves such colours to the nearest";
const std::string Unpaired = ", but 8 colours show each stored pixel two columns wide; ";
// What --nearest says when it takes 4 colours for columns that do not pair.
std::string FourForPairs(const std::string& where, int changed) {
    return "IN: columns " + where + " differ, which 8 colours show as one pixel: made in 4 colours; " +
           std::to_string(changed) + " pixels changed to the nearest of the 4 colours\n";
}

INSTANTIATE_TEST_SUITE_P(
    Formats, ToPicture,
    testing::Values(
        ToPictureCase{"PNGColours4", "rgb4.png", {}, 0, ""},
        ToPictureCase{"PNGColours2", "rgb2.png", {}, 2, ""},
        ToPictureCase{"PNGColours8", "rgb8.png", {}, 8, ""},
        ToPictureCase{"PNGAlphaLeftOut", "rgba4.png", {}, 0, ""},
        ToPictureCase{"PNGBilevel", "bilevel.png", {}, 2, ""},
        ToPictureCase{"PNGGrey", "grey.png", {}, 2, ""},
        ToPictureCase{"PNGGrey16", "grey16.png", {}, 2, ""},
        ToPictureCase{"PNGInterlaced", "interlaced.png", {}, 0, ""},
        ToPictureCase{"PNGWidth1", "width1.png", {}, 0, ""},
        ToPictureCase{"PNGWidth32767", "width32767.png", {}, 2, ""},
        ToPictureCase{"PNGWidth32767Colours8", "width32767_8.png", {}, 8, ""},
        ToPictureCase{"GIF", "small8.gif", {}, 8, ""},
        ToPictureCase{"GIFInterlaced", "interlaced4.gif", {}, 0, ""},
        ToPictureCase{"GIFFirstFrame", "frames.gif", {}, 2, ""},
        ToPictureCase{"BMPBits1", "bits1.bmp", {}, 2, ""},
        ToPictureCase{"BMPBits4", "bits4.bmp", {}, 0, ""},
        ToPictureCase{"BMPBits8", "bits8.bmp", {}, 0, ""},
        ToPictureCase{"BMPBits24", "bits24.bmp", {}, 0, ""},
        ToPictureCase{"BMPTopDown", "topdown.bmp", {}, 0, ""},
        ToPictureCase{"BMPOS2", "os2.bmp", {}, 0, ""},
        ToPictureCase{"TIFFNone", "raw.tif", {}, 0, ""},
        ToPictureCase{"TIFFPackBits", "packbits.tif", {}, 0, ""},
        ToPictureCase{"TIFFLZW", "tiff_lzw.tif", {}, 0, ""},
        ToPictureCase{"TIFFDeflate", "tiff_adobe_deflate.tif", {}, 0, ""},
        ToPictureCase{"TIFFPalette", "palette.tif", {}, 0, ""},
        ToPictureCase{"TIFFGroup4", "group4.tif", {}, 2, ""},
        ToPictureCase{"TIFFGrey", "grey.tif", {}, 2, ""},
        ToPictureCase{"TIFFGreyAlphaLeftOut", "grey_alpha.tif", {}, 2, ""},
        ToPictureCase{"TIFFTiled", "tiled.tif", {}, 0, ""},
        ToPictureCase{"PCXBits1", "bits1.pcx", {}, 2, ""},
        ToPictureCase{"PCXBits8", "bits8.pcx", {}, 0, ""},
        ToPictureCase{"WebPLossless", "lossless.webp", {}, 0, ""},
        ToPictureCase{"WebPAnimationFirstFrame", "animated.webp", {}, 0, ""}), CaseName);

INSTANTIATE_TEST_SUITE_P(
    ColourModes, ToPicture,
    testing::Values(
        // Rule 2: a palette that begins with the 4 fixed colours keeps 4
        // colours, though only black and white are used; not when an index
        // past the fourth is used, nor for a palette in another order.
        ToPictureCase{"FixedPaletteKept", "fixed4_bw.png", {}, 0, ""},
        ToPictureCase{"IndexPastFixedPalette", "fixed4_index4.png", {}, 2, ""},
        ToPictureCase{"OtherPaletteOrder", "swapped2.png", {}, 2, ""},
        // Rule 1 before rule 2 and 3.
        ToPictureCase{"ForcedOverFixedPalette", "fixed4_bw.png", {"-m", "2"}, 2, ""},
        ToPictureCase{"ForcedMoreColours", "rgb2.png", {"-m0"}, 0, ""},
        ToPictureCase{"Forced8Paired", "paired2.png", {"-m", "8"}, 8, ""},
        ToPictureCase{"ForcedModeLow8Bits", "paired2.png", {"-m", "264"}, 8, ""},
        ToPictureCase{"ForcedNotAMode", "rgb4.png", {"-m", "4"}, -1,
                    "-m 4 is not a colour mode: 0 is 4 colours, 2 is 2 colours, 8 is 8 colours"},
        ToPictureCase{"ForcedFewerColours", "off4.png", {"-m", "0"}, -1, NotTheColours + "4 colours" + Moved},
        ToPictureCase{"InNoPalette", "off4.png", {}, -1, NotTheColours + "8 colours" + Moved},
        // -m 2 refuses colours that the image's own 4 colours hold.
        ToPictureCase{"ForcedTwoOverFour", "rgb4.png", {"-m", "2"}, -1,
                    "IN: colour #ff0000 at 0,0 is not one of the 2 colours" + Moved +
                        ", or without -m the picture takes 4 colours"},
        ToPictureCase{"Nearest", "off4.png", {"-m", "0", "--nearest"}, 0,
                    "IN: 1 pixel changed to the nearest of the 4 colours\n"},
        // Yellow, cyan, magenta and blue are each as near to two 4-colour
        // values as to any: the lower one is taken.
        ToPictureCase{"NearestTies", "ties.png", {"--nearest", "-m", "0"}, 0,
                    "IN: 4 pixels changed to the nearest of the 4 colours\n"},
        // Greys between black and white: with --nearest the fewest colours
        // that hold them once moved.
        ToPictureCase{"NearestChoosesMode", "smooth.png", {"--nearest"}, 2,
                    "IN: 18 pixels changed to the nearest of the 2 colours\n"},
        ToPictureCase{"GreysRefused", "smooth.png", {}, -1,
                    "IN: colour #0d0d0d at 1,2 is not one of the 8 colours" + Moved},
        ToPictureCase{"UnequalPair", "unpaired8.png", {}, -1,
                    "IN: columns 6 and 7 differ in row 2" + Unpaired + "--nearest makes it in 4 colours"},
        // 8 colours cannot show the pair, so --nearest takes 4; the pixels
        // not among the 4 colours (65, as Pillow counts them) move.
        ToPictureCase{"NearestMendsNoPair", "unpaired8.png", {"--nearest"}, 0, FourForPairs("6 and 7 of row 2", 65)},
        ToPictureCase{"ForcedEightKeepsNoPair", "unpaired8.png", {"-m", "8", "--nearest"}, -1,
                    "IN: columns 6 and 7 differ in row 2" + Unpaired + "-m 0 --nearest makes it in 4 colours"},
        // A photo: a gradient with noise, no pixel one of the fixed colours
        // and no column pair equal. Refused as it is; --nearest makes it in
        // 4 colours, or in those -m names.
        ToPictureCase{"PhotoRefused", "photo.png", {}, -1,
                    "IN: colour #181be5 at 0,0 is not one of the 8 colours" + Moved},
        ToPictureCase{"PhotoNearest", "photo.png", {"--nearest"}, 0, FourForPairs("0 and 1 of row 0", 768)},
        ToPictureCase{"PhotoNearestTwo", "photo.png", {"--nearest", "-m", "2"}, 2,
                    "IN: 768 pixels changed to the nearest of the 2 colours\n"},
        ToPictureCase{"PhotoForcedEight", "photo.png", {"-m", "8"}, -1,
                    "IN: colour #181be5 at 0,0 is not one of the 8 colours; -m 0 --nearest makes it in 4 colours"},
        // 16 palette colours, of which black and white are the 4 colours'.
        ToPictureCase{"SixteenNearest", "sixteen.png", {"--nearest"}, 0, FourForPairs("0 and 1 of row 0", 100)},
        ToPictureCase{"SixteenRefused", "sixteen.png", {}, -1,
                    "IN: colour #aaaa00 at 0,0 is not one of the 8 colours" + Moved}),
    CaseName);

INSTANTIATE_TEST_SUITE_P(
    Refused, ToPicture,
    testing::Values(
        ToPictureCase{"TooWide", "width32768.png", {}, -1,
                    "IN: image of 32768 x 1 pixels is larger than a screen picture's 32767 x 32767"},
        ToPictureCase{"NoRows", "height0.bmp", {}, -1, "IN: image of 21 x 0 pixels has no pixels"},
        ToPictureCase{"Gzip", "text.gz", {}, -1,
                    "IN: is a gzip file; --to-picture reads PNG, GIF, TIFF, BMP, PCX, JPEG and WebP"},
        ToPictureCase{"Text", "text.txt", {}, -1, "IN: is not a PNG, GIF, TIFF, BMP, PCX, JPEG or WebP file"},
        ToPictureCase{"ScreenPicture", "screen.pic", {}, -1, "IN: is a screen picture already"},
        ToPictureCase{"Empty", "empty", {}, -1, "IN: is empty"},
        ToPictureCase{"PCX24Bits", "rgb.pcx", {}, -1,
                    "IN: PCX of 3 planes of 8 bits; only 1 to 3 planes of 1 bit and 1 plane of 8 bits are read"},
        ToPictureCase{"PCXPlanes4", "planes4.pcx", {}, -1,
                    "IN: PCX of 4 planes of 8 bits; only 1 to 3 planes of 1 bit and 1 plane of 8 bits are read"},
        ToPictureCase{"PCXNoPalette", "nopalette.pcx", {}, -1, "IN: PCX of 8 bits has no 256-colour palette at its end"},
        ToPictureCase{"BMPBits64", "bits64.bmp", {}, -1,
                    "IN: BMP of 64 bits per pixel; only 1, 2, 4, 8, 16, 24 and 32 are read"},
        ToPictureCase{"BMPCompressed", "rle.bmp", {}, -1, "IN: BMP compression 1 (RLE8) of 24 bits per pixel; it takes 8"},
        ToPictureCase{"PNGCheckSum", "crc.png", {}, -1, "IN: libpng error: IHDR: CRC error"},
        ToPictureCase{"TIFFScanlineOfGigabytes", "wide_samples.tif", {}, -1,
                    "IN: TIFF row of 4095 MiB is more than the 1024 MiB kavlo holds"}),
    CaseName);

// Lossy inputs, JPEG and lossy WebP, whose decoded colours lie near the 4
// colours of flat blocks: made with --nearest and held against what Pillow
// shows of the same file (NAME.png beside it: its own decode, through the
// same libjpeg, with the EXIF orientation applied), each pixel moved to the
// nearest of the mode's colours. The picture is asymmetric and wider than
// high, so that a wrong turn or mirror changes the size or the pixels.
struct LossyCase {
    const char* name;
    std::string input;
    int mode;
};

void PrintTo(const LossyCase& c, std::ostream* os) { *os << c.name; }

class ToPictureLossy : public testing::TestWithParam<LossyCase> {};

TEST_P(ToPictureLossy, MatchesWhatPillowShows) {
    const LossyCase& c = GetParam();
    const std::string input = ToPictureInputs::Get() / c.input;
    TempDir out;
    RunResult r = RunKavlo({"--to-picture", "-m", std::to_string(c.mode), "--nearest", input, out / "out.pic"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    std::optional<PillowImage> shown = DecodeWithPillow(input + ".png");
    ASSERT_TRUE(shown);
    const int colours = c.mode == 2 ? 2 : 4;
    const std::string size = "Size " + std::to_string(shown->width) + " x " + std::to_string(shown->height) + " (" +
                             std::to_string(NeededBytes(c.mode, shown->width)) + "), " + std::to_string(colours) + "\n";
    EXPECT_EQ(r.err.substr(0, size.size()), size);
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
    ExpectPictureOf(ReadFile(out / "out.pic"), *shown, c.mode, true);
}

std::string LossyName(const testing::TestParamInfo<LossyCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(
    Inputs, ToPictureLossy,
    testing::Values(LossyCase{"JPEGOrientation1", "orientation1.jpg", 0},
                    LossyCase{"JPEGOrientation2Mirrored", "orientation2.jpg", 0},
                    LossyCase{"JPEGOrientation3UpsideDown", "orientation3.jpg", 0},
                    LossyCase{"JPEGOrientation4Flipped", "orientation4.jpg", 0},
                    LossyCase{"JPEGOrientation5Transposed", "orientation5.jpg", 0},
                    LossyCase{"JPEGOrientation6TurnedRight", "orientation6.jpg", 0},
                    LossyCase{"JPEGOrientation6BigEndian", "orientation6_big.jpg", 0},
                    LossyCase{"JPEGOrientation7Transverse", "orientation7.jpg", 0},
                    LossyCase{"JPEGOrientation8TurnedLeft", "orientation8.jpg", 0},
                    LossyCase{"JPEGColour", "colour.jpg", 0},
                    LossyCase{"JPEGGrey", "grey.jpg", 2},
                    LossyCase{"JPEGProgressive", "progressive.jpg", 0},
                    LossyCase{"JPEGAdobeCMYK", "cmyk.jpg", 0},
                    LossyCase{"WebPLossy", "lossy.webp", 0}),
    LossyName);

// A WebP with alpha makes the picture a PNG of the same pixels makes: each
// colour taken as stored, however transparent.
TEST(ToPictureWebP, AlphaLeftOutAsForPNG) {
    const TempDir& inputs = ToPictureInputs::Get();
    TempDir out;
    RunResult webp = RunKavlo({"--to-picture", inputs / "alpha.webp", out / "webp.pic"});
    ASSERT_EQ(webp.status, 0) << webp.err;
    RunResult png = RunKavlo({"--to-picture", inputs / "alpha_webp.png", out / "png.pic"});
    ASSERT_EQ(png.status, 0) << png.err;
    EXPECT_EQ(ReadFile(out / "webp.pic"), ReadFile(out / "png.pic"));
    EXPECT_EQ(ReadFile(out / "webp.pic").size(), 10u + 6 * 7);
}

// Every input cut short in its image data, in each format: one line naming
// the input, and no picture.
TEST(ToPictureDamage, TruncatedInputsAreRefused) {
    const TempDir& inputs = ToPictureInputs::Get();
    for (const char* name : {"rgb4.png", "interlaced.png", "small8.gif", "interlaced4.gif", "bits24.bmp",
                             "bits4.bmp", "raw.tif", "tiff_lzw.tif", "bits1.pcx", "bits8.pcx"}) {
        SCOPED_TRACE(name);
        TempDir dir;
        Bytes whole = ReadFile(inputs / name);
        Bytes cut(whole.begin(), whole.begin() + long(whole.size() / 2));
        WriteFile(dir / "cut", cut);
        RunResult r = RunKavlo({"--to-picture", dir / "cut", dir / "out.pic"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err.rfind(dir / "cut: ", 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_FALSE(FileExists(dir / "out.pic"));
    }
}

// Damaged JPEGs and WebPs, each changed here from one Pillow wrote: one
// line naming the input and what is wrong, the status of any bad image, and
// no picture. A JPEG cut short is refused, not filled out with libjpeg's
// grey; a header that claims a huge image is refused before anything is
// decoded.
TEST(ToPictureDamage, BadJPEGsAndWebPsAreRefused) {
    const TempDir& inputs = ToPictureInputs::Get();
    const Bytes jpeg = ReadFile(inputs / "colour.jpg"), progressive = ReadFile(inputs / "progressive.jpg");
    const Bytes webp = ReadFile(inputs / "lossless.webp"), animated = ReadFile(inputs / "animated.webp");
    auto cut = [](const Bytes& b, size_t n) { return Bytes(b.begin(), b.begin() + long(n)); };
    auto at = [](const Bytes& b, std::initializer_list<uint8_t> marker) {
        return size_t(std::search(b.begin(), b.end(), marker.begin(), marker.end()) - b.begin());
    };
    // The frame header (SOF0, SOF2): its height and width from byte 5.
    auto sized = [&](Bytes b, uint8_t sof, int width, int height) {
        const size_t sofAt = at(b, {0xFF, sof});
        b[sofAt + 5] = uint8_t(height >> 8), b[sofAt + 6] = uint8_t(height);
        b[sofAt + 7] = uint8_t(width >> 8), b[sofAt + 8] = uint8_t(width);
        return b;
    };
    auto patched = [](Bytes b, size_t where, std::initializer_list<uint8_t> bytes) {
        std::copy(bytes.begin(), bytes.end(), b.begin() + long(where));
        return b;
    };
    const size_t sos = at(jpeg, {0xFF, 0xDA});
    const std::string cutJPEG = "IN: libjpeg error: Premature end of JPEG file";
    const std::string cutWebP = " bytes its RIFF header gives";
    const struct {
        const char* name;
        Bytes bytes;
        std::string err;  // the whole line, or (from a space) how it ends
    } cases[] = {
        {"jpeg-cut-header", cut(jpeg, 100), cutJPEG},
        {"jpeg-cut-after-scan-header", cut(jpeg, sos + 20), cutJPEG},
        {"jpeg-cut-half", cut(jpeg, jpeg.size() / 2), cutJPEG},
        {"jpeg-cut-before-end", cut(jpeg, jpeg.size() - 2), cutJPEG},
        {"jpeg-progressive-cut", cut(progressive, progressive.size() * 2 / 3), cutJPEG},
        {"jpeg-huge", sized(jpeg, 0xC0, 65000, 65000),
         "IN: image of 65000 x 65000 pixels is larger than a screen picture's 32767 x 32767"},
        {"jpeg-large-claimed", sized(jpeg, 0xC0, 30000, 30000),
         "IN: libjpeg error: Corrupt JPEG data: premature end of data segment"},
        {"jpeg-progressive-huge", sized(progressive, 0xC2, 40000, 20),
         "IN: image of 40000 x 20 pixels is larger than a screen picture's 32767 x 32767"},
        {"jpeg-precision-12", patched(jpeg, at(jpeg, {0xFF, 0xC0}) + 4, {12}),
         "IN: libjpeg error: Unsupported JPEG data precision 12"},
        {"jpeg-table-marker-lost", patched(jpeg, at(jpeg, {0xFF, 0xC4}) + 1, {0x01}),
         " extraneous bytes before marker 0xc4"},
        {"jpeg-end-in-scan", patched(jpeg, sos + 40, {0xFF, 0xD9}),
         "IN: libjpeg error: Corrupt JPEG data: premature end of data segment"},
        {"jpeg-scan-header-length", patched(jpeg, sos + 3, {0x40}), "IN: libjpeg error: Bogus marker length"},
        {"webp-riff-alone", cut(webp, 12), cutWebP},
        {"webp-cut-half", cut(webp, webp.size() / 2), cutWebP},
        {"webp-cut-last", cut(webp, webp.size() - 1), cutWebP},
        {"webp-no-image-chunk", Bytes{'R', 'I', 'F', 'F', 12, 0, 0, 0, 'W', 'E', 'B', 'P', 'J', 'U', 'N', 'K', 0, 0, 0, 0},
         "IN: libwebp cannot read it: its data ends early"},
        {"webp-damaged-image", patched(webp, 30, {0xA5, 0x5A, 0xFF}), "IN: libwebp cannot decode it: its data is damaged"},
        // The canvas of the animation's VP8X chunk, 24 bits less one each from byte 24.
        {"webp-huge-canvas", patched(animated, 24, {0x3F, 0x9C, 0x00, 0x3F, 0x9C, 0x00}),
         "IN: image of 40000 x 40000 pixels is larger than a screen picture's 32767 x 32767"},
        // RIFF files of other kinds are no WebP at all.
        {"riff-wave", Bytes{'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'},
         "IN: is not a PNG, GIF, TIFF, BMP, PCX, JPEG or WebP file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string input = dir / c.name;
        WriteFile(input, c.bytes);
        RunResult r = RunKavlo({"--to-picture", "--nearest", input, dir / "out.pic"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        const std::string err = WithInput(c.err, input) + "\n";
        if (c.err[0] == ' ') {
            EXPECT_EQ(r.err.rfind(input + ": ", 0), 0u) << r.err;
            EXPECT_TRUE(r.err.ends_with(err)) << r.err;
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        } else {
            EXPECT_EQ(r.err, err);
        }
        EXPECT_FALSE(FileExists(dir / "out.pic"));
    }
}

TEST(ToPictureDamage, IndexPastThePalette) {
    RunResult r = RunKavlo({"--to-picture", ToPictureInputs::Get() / "short_palette.bmp", "/dev/null"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("has index 1, past the 1 colours of its palette\n"), std::string::npos) << r.err;
}

// Where the descriptor of process `pid` on `path` stands; -1 when it has none.
long InputPosition(pid_t pid, const std::string& path) {
    const std::string proc = "/proc/" + std::to_string(pid);
    std::error_code ignored;
    for (const auto& fd : std::filesystem::directory_iterator(proc + "/fd", ignored)) {
        if (std::filesystem::read_symlink(fd.path(), ignored) != path) continue;
        std::ifstream info(proc + "/fdinfo/" + fd.path().filename().string());
        std::string key;
        long position = -1;
        info >> key >> position;  // "pos:" and the offset come first
        return position;
    }
    return -1;
}

// To-picture reads its input twice. An input changed between the two
// readings, here from 8 bits per pixel with a palette to 24 without, is
// refused, not read with the first reading's palette (which took colours
// for indices, far past the palette's end). The change comes while the first
// reading is under way: its header has been read, the second's has not.
TEST(ToPictureDamage, InputChangedBetweenTheReadings) {
    using namespace std::chrono_literals;
    TempDir dir;
    const int side = 3000;
    Bytes bmp = {'B', 'M'};
    auto put = [&](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; i++) bmp.push_back(uint8_t(v >> 8 * i));
    };
    const uint32_t offset = 14 + 40 + 8, pixels = side * side;
    put(offset + 4 * pixels, 4), put(0, 4), put(offset, 4);
    put(40, 4), put(side, 4), put(side, 4), put(1, 2), put(8, 2), put(0, 4), put(0, 4);
    put(0, 4), put(0, 4), put(2, 4), put(0, 4);
    put(0x000000, 4), put(0xFFFFFF, 4);
    Bytes rows = RandomBytes(pixels, 4);
    for (uint8_t& index : rows) index &= 1;
    bmp.insert(bmp.end(), rows.begin(), rows.end());
    bmp.resize(bmp.size() + 3 * pixels, 0xFF);  // white rows for 24 bits per pixel
    int refused = 0;
    for (int attempt = 0; attempt < 3; attempt++) {
        SCOPED_TRACE(attempt);
        WriteFile(dir / "in.bmp", bmp);
        Child child({KAVLO_BINARY, "--to-picture", dir / "in.bmp", dir / "out.pic"});
        // The first reading reads the rows from the last back, so its
        // descriptor stands past the first megabyte while it reads them.
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        for (bool seen = false; std::chrono::steady_clock::now() < deadline;) {
            const long at = InputPosition(child.pid(), dir / "in.bmp");
            if (at > (1 << 20) || (seen && at < 0)) break;
            seen = seen || at >= 0;
        }
        FILE* in = std::fopen((dir / "in.bmp").c_str(), "r+b");
        ASSERT_TRUE(in);
        std::fseek(in, 28, SEEK_SET);
        std::fputc(24, in);
        std::fclose(in);
        RunResult r = child.Finish(20s);
        EXPECT_EQ(r.signal, 0);
        if (r.status == 1) {
            EXPECT_EQ(r.err, dir / "in.bmp: changed while it was being read\n");
            EXPECT_FALSE(FileExists(dir / "out.pic"));
            refused++;
        } else {
            EXPECT_EQ(r.status, 0) << r.err;  // both readings after the change, or both before it
        }
        std::filesystem::remove(dir / "out.pic");
    }
    EXPECT_GT(refused, 0);
}

// Standard input and output, a pipe for either: the same picture as from
// and to named files.
TEST(ToPictureStreams, PipesAndFilesGiveTheSamePicture) {
    TempDir dir;
    const std::string input = ToPictureInputs::Get() / "bits24.bmp";
    ASSERT_EQ(RunKavlo({"--to-picture", input, dir / "named.pic"}).status, 0);
    const Bytes named = ReadFile(dir / "named.pic");
    RunResult piped = RunKavlo({"--to-picture"}, {.input = ReadFile(input)});
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(Bytes(piped.out.begin(), piped.out.end()), named);
    RunResult redirected = RunKavlo({"--to-picture"}, {.inFile = input, .outFile = dir / "redirected.pic"});
    EXPECT_EQ(redirected.status, 0) << redirected.err;
    EXPECT_EQ(ReadFile(dir / "redirected.pic"), named);
}

// Writing a screen picture is the point here: one already at the output's
// name is replaced; the input itself never is.
TEST(ToPictureStreams, ReplacesAPictureButNotTheInput) {
    TempDir dir;
    const Bytes png = ReadFile(ToPictureInputs::Get() / "rgb2.png");
    WriteFile(dir / "in.png", png);
    WriteFile(dir / "old.pic", MakePicture(8, 1, 1, 2, {0x55}));
    RunResult r = RunKavlo({"--to-picture", dir / "in.png", dir / "old.pic"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(dir / "old.pic").size(), 10u + 3 * 5);
    r = RunKavlo({"--to-picture", dir / "in.png", dir / "in.png"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, dir / "in.png: is the same file as the input\n");
    EXPECT_EQ(ReadFile(dir / "in.png"), png);
}

TEST(ToPictureOptions, ConflictsAreUsageErrors) {
    const std::string input = ToPictureInputs::Get() / "rgb2.png";
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"--to-picture", "-x", input, "out"}, "kavlo: --to-picture writes a screen picture and takes no output format\n"},
        {{"-Tp", "--to-picture", input, "out"}, "kavlo: --to-picture writes a screen picture and takes no output format\n"},
        {{"--nearest", "-x", input, "out"}, "kavlo: --nearest works only with --to-picture\n"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        RunResult r = RunKavlo(c.args, {.cwd = dir.path});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err.substr(0, c.message.size()), c.message);
        EXPECT_FALSE(FileExists(dir / "out"));
    }
}

}  // namespace

namespace {

// A batch names each picture for its input, with .pic, and makes it as a
// single run does; a refused input fails alone.
TEST(ToPictureBatch, EachInputBecomesItsPicture) {
    TempDir dir;
    const TempDir& inputs = ToPictureInputs::Get();
    for (const char* name : {"rgb4.png", "text.txt", "off4.png"})
        WriteFile(dir / name, ReadFile(inputs / name));
    // One at a time, so that the lines come in the inputs' order.
    RunResult r = RunKavlo({"--to-picture", "--batch", "--jobs=1", "-m", "0", "--nearest", "rgb4.png", "text.txt",
                            "off4.png"},
                           {.cwd = dir.path});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err,
              "rgb4.png: 0 pixels changed to the nearest of the 4 colours\n"
              "text.txt: is not a PNG, GIF, TIFF, BMP, PCX, JPEG or WebP file\n"
              "off4.png: 1 pixel changed to the nearest of the 4 colours\n"
              "kavlo: 2 converted, 1 failed\n");
    for (const char* name : {"rgb4", "off4"}) {
        SCOPED_TRACE(name);
        RunResult single = RunKavlo({"--to-picture", "-m", "0", "--nearest", dir / (std::string(name) + ".png"),
                                     dir / "single.pic"});
        EXPECT_EQ(single.status, 0) << single.err;
        EXPECT_EQ(ReadFile(dir / (std::string(name) + ".pic")), ReadFile(dir / "single.pic"));
    }
    EXPECT_FALSE(FileExists(dir / "text.pic"));
}

}  // namespace
