// To-picture over BMPs of every kind (bmp_images.py makes them): each
// converted by the real program and compared with Pillow's decode, or, for
// the kinds Pillow refuses or decodes wrongly, with the pixels the script
// wrote them from. Then each damaged: cut short, its size fields and offsets
// changed; every variant either converts to what Pillow makes of it or is
// refused with one line.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "decoders.h"
#include "support.h"

namespace {

// The fixtures, made once for every case.
const TempDir& BMPInputs() {
    static const std::unique_ptr<TempDir> dir = MadeImages(BMP_IMAGES);
    return *dir;
}

struct BMPCase {
    const char* name;  // the fixture is NAME.bmp
    int mode;
    bool nearest = false;  // made with -m MODE --nearest, else without options
    bool byHand = false;   // compared with NAME.ppm, not with Pillow's decode
};

void PrintTo(const BMPCase& c, std::ostream* os) { *os << c.name; }

class BMPToPicture : public testing::TestWithParam<BMPCase> {};

std::string CaseName(const testing::TestParamInfo<BMPCase>& info) { return info.param.name; }

std::vector<std::string> Options(const BMPCase& c) {
    if (!c.nearest) return {"--to-picture"};
    return {"--to-picture", "-m", std::to_string(c.mode), "--nearest"};
}

// The picture the fixture stands for.
std::optional<PillowImage> Reference(const BMPCase& c) {
    const TempDir& dir = BMPInputs();
    return DecodeWithPillow(dir / (std::string(c.name) + (c.byHand ? ".ppm" : ".bmp")));
}

TEST_P(BMPToPicture, ConvertsAsPillowDecodes) {
    const BMPCase& c = GetParam();
    const std::string input = BMPInputs() / (std::string(c.name) + ".bmp");
    TempDir out;
    std::vector<std::string> args = Options(c);
    args.insert(args.end(), {input, out / "out.pic"});
    RunResult r = RunKavlo(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    std::optional<PillowImage> image = Reference(c);
    ASSERT_TRUE(image);
    ExpectPictureOf(ReadFile(out / "out.pic"), *image, c.mode, c.nearest);
}

// One damaged copy of a fixture: its bytes changed by `change`. With
// `keeps`, the change leaves the picture as it was, should it be read.
struct Variant {
    const char* name;
    void (*change)(Bytes& bmp);
    bool keeps = false;
    // The reader must read it as the fixture: a field nothing needs.
    bool read = false;
};

void PutLittle(Bytes& b, size_t at, uint32_t v, int bytes) {
    if (b.size() < at + size_t(bytes)) return;
    for (int i = 0; i < bytes; i++) b[at + size_t(i)] = uint8_t(v >> 8 * i);
}

uint32_t Little(const Bytes& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

bool OS21(const Bytes& b) { return Little(b, 14) == 12; }
// Whether the info header holds the 4-byte field at `at` of Windows' layout.
bool Holds(const Bytes& b, size_t at) { return !OS21(b) && 14 + Little(b, 14) >= at + 4; }
bool IsRLE(const Bytes& b) { return Holds(b, 30) && (Little(b, 30) == 1 || Little(b, 30) == 2); }

// Cut to `size` bytes, the size field saying so, so that the reader and not
// the signature sees the cut.
void CutTo(Bytes& b, size_t size) {
    b.resize(std::min(b.size(), size));
    PutLittle(b, 2, uint32_t(b.size()), 4);
}

void SetWidth(Bytes& b, uint32_t w) { PutLittle(b, 18, w, OS21(b) ? 2 : 4); }
void SetHeight(Bytes& b, uint32_t h) { PutLittle(b, OS21(b) ? 20 : 22, h, OS21(b) ? 2 : 4); }

const Variant Variants[] = {
    {"cut in the file header", [](Bytes& b) { CutTo(b, 12); }},
    {"cut in the info header", [](Bytes& b) { CutTo(b, 14 + Little(b, 14) - 2); }},
    {"cut before the pixel data", [](Bytes& b) { CutTo(b, Little(b, 10) - 1); }},
    {"cut a third into the pixel data", [](Bytes& b) { CutTo(b, Little(b, 10) + (b.size() - Little(b, 10)) / 3); }},
    // RLE data read to its end without its last pieces: the ends of line
    // and of picture.
    {"cut by one byte", [](Bytes& b) { CutTo(b, b.size() - 1); }, true},
    {"cut by 2 bytes", [](Bytes& b) { CutTo(b, b.size() - 2); }, true},
    {"cut by 3 bytes", [](Bytes& b) { CutTo(b, b.size() - 3); }, true},
    {"file size too large", [](Bytes& b) { PutLittle(b, 2, uint32_t(b.size() + 1), 4); }, true, true},
    {"file size too small", [](Bytes& b) { PutLittle(b, 2, uint32_t(b.size() - 1), 4); }, true, true},
    {"file size 0", [](Bytes& b) { PutLittle(b, 2, 0, 4); }, true, true},
    {"data offset past the end", [](Bytes& b) { PutLittle(b, 10, uint32_t(b.size() + 100), 4); }},
    {"data offset 0", [](Bytes& b) { PutLittle(b, 10, 0, 4); }, true},
    {"data offset in the file header", [](Bytes& b) { PutLittle(b, 10, 6, 4); }},
    {"data offset one byte on", [](Bytes& b) { PutLittle(b, 10, Little(b, 10) + 1, 4); }},
    {"info header size 0", [](Bytes& b) { PutLittle(b, 14, 0, 4); }},
    {"info header size past the end", [](Bytes& b) { PutLittle(b, 14, 0x7FFFFFF0, 4); }},
    {"pixel data size huge", [](Bytes& b) { if (Holds(b, 34)) PutLittle(b, 34, 0xFFFFFFFF, 4); }, true},
    {"pixel data size 0", [](Bytes& b) { if (Holds(b, 34)) PutLittle(b, 34, 0, 4); }, true},
    // Past what the bits index: as many as they do.
    {"colours used huge", [](Bytes& b) { if (Holds(b, 46)) PutLittle(b, 46, 0xFFFFFFFF, 4); }, true},
    {"colours used 1", [](Bytes& b) { if (Holds(b, 46)) PutLittle(b, 46, 1, 4); }},
    {"width 32767", [](Bytes& b) { SetWidth(b, 32767); }},
    {"height 32767", [](Bytes& b) { SetHeight(b, 32767); }},
    {"width 0", [](Bytes& b) { SetWidth(b, 0); }},
    {"height negative", [](Bytes& b) { if (!OS21(b)) SetHeight(b, uint32_t(-int32_t(Little(b, 22)))); }},
    {"bits per pixel 64", [](Bytes& b) { PutLittle(b, OS21(b) ? 24 : 28, 64, 2); }},
    {"compression none", [](Bytes& b) { if (Holds(b, 30)) PutLittle(b, 30, 0, 4); }},
};

// Each variant of the fixture converts as Pillow decodes that variant, or is
// refused with one line, status 1 and no picture left.
TEST_P(BMPToPicture, DamagedConvertsAsPillowOrIsRefused) {
    const BMPCase& c = GetParam();
    const Bytes whole = ReadFile(BMPInputs() / (std::string(c.name) + ".bmp"));
    for (const Variant& v : Variants) {
        SCOPED_TRACE(v.name);
        Bytes bmp = whole;
        v.change(bmp);
        if (bmp == whole) continue;  // a field this header has not
        TempDir dir;
        WriteFile(dir / "in.bmp", bmp);
        std::vector<std::string> args = Options(c);
        args.insert(args.end(), {dir / "in.bmp", dir / "out.pic"});
        RunResult r = RunKavlo(args);
        EXPECT_EQ(r.out, "");
        if (v.read) {
            EXPECT_EQ(r.status, 0) << r.err;
            const std::optional<PillowImage> reference = Reference(c);
            ASSERT_TRUE(reference);
            ExpectPictureOf(ReadFile(dir / "out.pic"), *reference, c.mode, true);
            continue;
        }
        if (r.status != 0) {
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err.rfind(dir / "in.bmp: ", 0), 0u) << r.err;
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
            EXPECT_FALSE(FileExists(dir / "out.pic"));
            continue;
        }
        // Pillow's reading of the variant, unless it refuses or misreads
        // the kind; else the fixture's own picture, for a change that keeps
        // it. A variant of neither is checked only for its status and output.
        std::optional<PillowImage> image;
        if (!c.byHand) image = DecodeWithPillow(dir / "in.bmp", true);
        if (!image && v.keeps) image = Reference(c);
        // Pillow also refuses RLE data that ends before the picture's last
        // pixel, which the reader leaves as index 0 (the escapes fixtures
        // check that against the pictures their data was painted from).
        if (!image) {
            EXPECT_TRUE(c.byHand || IsRLE(whole)) << "converted what Pillow does not read: " << r.err;
            continue;
        }
        // --nearest on a picture of the mode's colours moves nothing.
        ExpectPictureOf(ReadFile(dir / "out.pic"), *image, c.mode, true);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, BMPToPicture,
    testing::Values(
        BMPCase{"pillow_bits1", 2}, BMPCase{"pillow_bits8", 0}, BMPCase{"pillow_bits24", 0},
        BMPCase{"pillow_bits32", 0}, BMPCase{"pillow_photo32", 0, true},
        BMPCase{"im_rgb565", 0}, BMPCase{"im_rgb555", 0}, BMPCase{"im_photo565", 2, true},
        BMPCase{"im_bits32", 0}, BMPCase{"im_rle8", 0}, BMPCase{"im_rle8_v3", 0}, BMPCase{"im_bits4", 0},
        BMPCase{"im_os2_bits4", 0}, BMPCase{"im_os2_bits24", 0},
        BMPCase{"hand_bits2", 0, false, true}, BMPCase{"hand_bits16", 0},
        BMPCase{"hand_bits16_444", 0, false, true}, BMPCase{"hand_bits32_10", 0, false, true},
        BMPCase{"hand_v52_565", 0, false, true}, BMPCase{"hand_v4_rgba", 0},
        BMPCase{"hand_os2_16", 0, false, true}, BMPCase{"hand_os2_64", 0},
        BMPCase{"hand_short_palette", 0}, BMPCase{"hand_rle8", 0}, BMPCase{"hand_rle4", 0},
        BMPCase{"hand_rle8_escapes", 0, false, true}, BMPCase{"hand_rle4_escapes", 0, false, true}),
    CaseName);

}  // namespace
