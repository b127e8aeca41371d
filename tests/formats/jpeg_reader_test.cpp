// The JPEG reader called directly: the scale ReduceTo chooses and the rows
// it then gives, against djpeg's decode at the same scale (turned as the
// EXIF orientation says, by Pillow), and EXIF markers whose offsets and
// fields point anywhere, which must leave the image as stored.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "decoders.h"
#include "formats/image_reader.h"
#include "picture/failure.h"
#include "support.h"

namespace {

const TempDir& Inputs() {
    static std::unique_ptr<TempDir> dir = MadeImages(WAY_BACK_IMAGES);
    return *dir;
}

struct Opened {
    std::unique_ptr<FILE, int (*)(FILE*)> file{nullptr, std::fclose};
    std::unique_ptr<ImageReader> reader;
};

Opened Open(const std::string& path) {
    Opened o;
    o.file.reset(std::fopen(path.c_str(), "rb"));
    EXPECT_TRUE(o.file) << path;
    if (o.file) o.reader = OpenJPEGReader(o.file.get(), path, ImageLimits{});
    return o;
}

// djpeg's decode of `path` at `scale` (as "N/8"), turned by Pillow as the
// file's EXIF orientation says.
RgbImage DecodeWithDjpeg(const std::string& path, const std::string& scale) {
    const char* script =
        "import io, subprocess, sys\n"
        "from PIL import Image, ImageOps\n"
        "ppm = subprocess.run(['djpeg', '-scale', sys.argv[2], '-ppm', sys.argv[1]], capture_output=True, check=True)\n"
        "im = Image.open(io.BytesIO(ppm.stdout))\n"
        "im.getexif()[0x0112] = Image.open(sys.argv[1]).getexif().get(0x0112, 1)\n"
        "im = ImageOps.exif_transpose(im).convert('RGB')\n"
        "sys.stdout.buffer.write(b'%d %d\\n' % im.size + im.tobytes())\n";
    RunResult r = RunTool({"/usr/bin/python3", "-c", script, path, scale});
    EXPECT_EQ(r.status, 0) << r.err;
    RgbImage image;
    const size_t line = r.out.find('\n');
    if (std::sscanf(r.out.c_str(), "%d %d", &image.width, &image.height) != 2 || line == std::string::npos) return image;
    for (size_t at = line + 1; at + 3 <= r.out.size(); at += 3)
        image.pixels.push_back(uint32_t(uint8_t(r.out[at])) << 16 | uint8_t(r.out[at + 1]) << 8 | uint8_t(r.out[at + 2]));
    return image;
}

struct ScaleCase {
    const char* name;
    const char* file;
    int leastWidth, leastHeight;
    int width, height;  // of the rows given then
    const char* scale;  // djpeg's for the same
};

void PrintTo(const ScaleCase& c, std::ostream* os) { *os << c.name; }

class JPEGReduce : public testing::TestWithParam<ScaleCase> {};

TEST_P(JPEGReduce, ChoosesTheSmallestScaleThatCovers) {
    const ScaleCase& c = GetParam();
    const std::string path = Inputs() / c.file;
    Opened o = Open(path);
    ASSERT_TRUE(o.reader);
    o.reader->ReduceTo(c.leastWidth, c.leastHeight);
    ASSERT_EQ(o.reader->width, c.width);
    ASSERT_EQ(o.reader->height, c.height);
    const RgbImage expected = DecodeWithDjpeg(path, c.scale);
    ASSERT_EQ(expected.width, c.width);
    ASSERT_EQ(expected.height, c.height);
    std::vector<uint32_t> row(size_t(c.width));
    int wrong = 0;
    for (int y = 0; y < c.height; y++) {
        o.reader->ReadRow(row.data());
        for (int x = 0; x < c.width; x++) wrong += row[size_t(x)] != expected.pixels[size_t(y) * size_t(c.width) + size_t(x)];
    }
    EXPECT_EQ(wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Scales, JPEGReduce,
    testing::Values(
        // 400 x 300: 1/8 gives 50 x 38 (libjpeg rounds up), just enough.
        ScaleCase{"EighthJustCovers", "large.jpg", 50, 38, 50, 38, "1/8"},
        ScaleCase{"OneWiderTakesTwoEighths", "large.jpg", 51, 1, 100, 75, "2/8"},
        ScaleCase{"HeightDecides", "large.jpg", 1, 113, 150, 113, "3/8"},
        ScaleCase{"NothingAsked", "large.jpg", 0, 0, 50, 38, "1/8"},
        ScaleCase{"WholeSize", "large.jpg", 400, 300, 400, 300, "8/8"},
        ScaleCase{"NeverEnlarged", "large.jpg", 1000, 1000, 400, 300, "8/8"},
        // 48 x 32 stored, 32 x 48 shown: the sides asked for are the shown
        // image's.
        ScaleCase{"TurnedSidesSwap", "orientation6.jpg", 12, 8, 12, 18, "3/8"},
        ScaleCase{"TurnedQuarter", "orientation6.jpg", 8, 12, 8, 12, "2/8"},
        ScaleCase{"UpsideDownEighth", "orientation3.jpg", 6, 4, 6, 4, "1/8"},
        ScaleCase{"MirroredHalf", "orientation2.jpg", 24, 1, 24, 16, "4/8"}),
    [](const testing::TestParamInfo<ScaleCase>& info) { return std::string(info.param.name); });

// An APP1 marker of `exif` bytes put right after the start of image.
Bytes WithApp1(const Bytes& jpeg, const Bytes& exif) {
    const size_t length = exif.size() + 2;
    return Concat({Bytes(jpeg.begin(), jpeg.begin() + 2), Bytes{0xFF, 0xE1, uint8_t(length >> 8), uint8_t(length)}, exif,
                   Bytes(jpeg.begin() + 2, jpeg.end())});
}

// "Exif\0\0", a little-endian TIFF header whose directory is at `offset`,
// and then `rest`.
Bytes Exif(uint32_t offset, const Bytes& rest) {
    Bytes b = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', '*', 0};
    for (int i = 0; i < 4; i++) b.push_back(uint8_t(offset >> 8 * i));
    b.insert(b.end(), rest.begin(), rest.end());
    return b;
}

// A directory of `count` entries of which only the first is given: tag,
// type, count and value, little-endian.
Bytes Directory(uint16_t count, uint16_t tag, uint16_t type, uint32_t n, uint16_t value) {
    return {uint8_t(count), uint8_t(count >> 8), uint8_t(tag), uint8_t(tag >> 8), uint8_t(type), uint8_t(type >> 8),
            uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24), uint8_t(value), uint8_t(value >> 8), 0, 0};
}

TEST(JPEGExif, FieldsOutOfBoundsLeaveTheImageAsStored) {
    const Bytes jpeg = ReadFile(Inputs() / "colour.jpg");  // 48 x 32, no EXIF of its own
    const Bytes turned = Directory(1, 0x0112, 3, 1, 6);
    const struct {
        const char* name;
        Bytes exif;
        bool turned;  // orientation 6 read: 32 x 48
    } cases[] = {
        {"orientation-6", Exif(8, Directory(1, 0x0112, 3, 1, 6)), true},
        {"directory-after-some-other-bytes", Exif(12, Concat({Bytes(4, 0), Directory(1, 0x0112, 3, 1, 6)})), true},
        {"no-tiff-header", {'E', 'x', 'i', 'f', 0, 0, 'I', 'I'}, false},
        {"not-exif", Concat({Text("Exix"), Bytes(2, 0), Bytes(8, 0), Directory(1, 0x0112, 3, 1, 6)}), false},
        {"byte-order-unknown", Concat({Text("Exif"), Bytes(2, 0), Text("IM*"), Bytes(1, 0), Bytes{8, 0, 0, 0},
                                       Directory(1, 0x0112, 3, 1, 6)}), false},
        {"directory-past-the-end", Exif(0xFFFFFFF0, Directory(1, 0x0112, 3, 1, 6)), false},
        {"directory-at-the-last-byte", Exif(8, {1}), false},
        {"more-entries-than-held", Exif(8, Directory(200, 0x0111, 4, 1, 6)), false},
        {"entry-cut-short", Exif(8, Bytes(turned.begin(), turned.end() - 4)), false},
        {"orientation-a-long", Exif(8, Directory(1, 0x0112, 4, 1, 6)), false},
        {"two-orientations", Exif(8, Directory(1, 0x0112, 3, 2, 6)), false},
        {"orientation-9", Exif(8, Directory(1, 0x0112, 3, 1, 9)), false},
        {"orientation-0", Exif(8, Directory(1, 0x0112, 3, 1, 0)), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        WriteFile(dir / "in.jpg", WithApp1(jpeg, c.exif));
        Opened o = Open(dir / "in.jpg");
        ASSERT_TRUE(o.reader);
        EXPECT_EQ(o.reader->width, c.turned ? 32 : 48);
        EXPECT_EQ(o.reader->height, c.turned ? 48 : 32);
        std::vector<uint32_t> row(size_t(o.reader->width));
        for (int y = 0; y < o.reader->height; y++) o.reader->ReadRow(row.data());
    }
}

// A JPEG whose image is held to be turned is refused, naming the input,
// when it is more than the bytes the reader may hold.
TEST(JPEGExif, TurnedImagePastTheHeldBound) {
    const std::string path = Inputs() / "orientation6.jpg";
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
    ASSERT_TRUE(file);
    std::unique_ptr<ImageReader> reader = OpenJPEGReader(file.get(), "turned", ImageLimits{48 * 32 * 4 - 1, SIZE_MAX});
    std::vector<uint32_t> row(size_t(reader->width));
    try {
        reader->ReadRow(row.data());
        ADD_FAILURE() << "read";
    } catch (const Failure& f) {
        EXPECT_EQ(std::string(f.what()), "turned: its rows come out of order, and the 0 MiB it takes to put them in "
                                         "order are more than the 0 MiB kavlo holds");
    }
}

}  // namespace
