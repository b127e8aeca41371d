// --fit, --size, --smooth and --dither as a user meets them: images of many
// colours made by Pillow (shaping_images.py) and a GNOME background cut
// small, made into screen pictures by the real program, read back with the
// test's own model of the stored rows, and judged by the blurred error
// against Pillow's own Floyd-Steinberg to the same palette and size.
#include <gtest/gtest.h>
#include <kavlo.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "decoders.h"
#include "formats/resample.h"
#include "picture/dither.h"
#include "support.h"

namespace {

const TempDir& Inputs() {
    static std::unique_ptr<TempDir> dir = MadeImages(SHAPING_IMAGES);
    return *dir;
}

// The picture a run made: its header's fields and its rows.
struct Made {
    int width = 0, height = 0, bytesPerLine = 0, mode = -1;
    Bytes file;
    const uint8_t* Row(int y) const { return file.data() + 10 + size_t(y) * size_t(bytesPerLine); }
};

Made Read(const Bytes& file) {
    Made m;
    m.file = file;
    if (file.size() < 10) return m;
    auto big = [&](size_t at) { return file[at] << 8 | file[at + 1]; };  // the header's numbers are big-endian
    m.width = big(2);
    m.height = big(4);
    m.bytesPerLine = big(6);
    m.mode = file[8];
    return m;
}

std::vector<std::string> With(std::vector<std::string> args, const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// An image Pillow decoded, as the held source the program reads.
RgbPixels Source(const std::string& path) {
    std::optional<PillowImage> image = DecodeWithPillow(path);
    RgbPixels source;
    if (!image) return source;
    source.width = image->width;
    source.height = image->height;
    source.pixels = std::make_unique<uint8_t[]>(image->pixels.size() * 3);
    for (size_t i = 0; i < image->pixels.size(); i++) {
        source.pixels[3 * i] = uint8_t(image->pixels[i] >> 16);
        source.pixels[3 * i + 1] = uint8_t(image->pixels[i] >> 8);
        source.pixels[3 * i + 2] = uint8_t(image->pixels[i]);
    }
    return source;
}

// The made picture's rows as the screen shows them, by the test's model.
RgbRows Shown(const Made& m) {
    return [&m](int y, uint8_t* rgb) {
        for (int x = 0; x < m.width; x++) {
            const uint32_t c = PaletteColour(m.mode, StoredPixel(m.Row(y), m.mode, x));
            rgb[3 * x] = uint8_t(c >> 16);
            rgb[3 * x + 1] = uint8_t(c >> 8);
            rgb[3 * x + 2] = uint8_t(c);
        }
    };
}

// The square-pixel target of a picture's screen size.
RgbPixels Square(const RgbPixels& source, int width, int height) {
    return Resample(source, width, height, false, "image", ImageLimits{});
}

// Pillow's Floyd-Steinberg of `target` to the palette of `mode`, each of its
// pixels shown `repeat` columns wide and cut to `width`: the blurred error
// against `square`, in linear light or on the sRGB values.
std::pair<double, double> PillowError(const RgbPixels& target, int mode, int repeat, const RgbPixels& square) {
    TempDir dir;
    Bytes ppm = Text("P6 " + std::to_string(target.width) + " " + std::to_string(target.height) + " 255\n");
    ppm.insert(ppm.end(), target.pixels.get(), target.pixels.get() + size_t(target.width) * target.height * 3);
    WriteFile(dir / "target.ppm", ppm);
    const char* script =
        "import sys\n"
        "from PIL import Image\n"
        "colours = [int(c, 16) for c in sys.argv[3].split(',')]\n"
        "flat = [c >> s & 255 for c in colours for s in (16, 8, 0)]\n"
        "palette = Image.new('P', (1, 1))\n"
        "palette.putpalette(flat + flat[:3] * (256 - len(colours)))\n"
        "im = Image.open(sys.argv[1]).convert('RGB')\n"
        "im.quantize(palette=palette, dither=Image.Dither.FLOYDSTEINBERG).convert('RGB').save(sys.argv[2])\n";
    std::string colours;
    for (int v = 0; v < Colours(mode); v++) {
        char hex[8];  // six digits and the end: snprintf stops at its size
        std::snprintf(hex, sizeof hex, "%06x", PaletteColour(mode, v));
        colours += (v ? "," : "") + std::string(hex);
    }
    RunResult r = RunTool({"/usr/bin/python3", "-c", script, dir / "target.ppm", dir / "pillow.ppm", colours});
    EXPECT_EQ(r.status, 0) << r.err;
    RgbPixels pillow = Source(dir / "pillow.ppm");
    if (!pillow.pixels) return {-1, -1};
    const RgbRows rows = RowsOf(pillow, repeat, square.width);
    return {BlurredError(square.width, square.height, RowsOf(square, 1, square.width), rows),
            BlurredError(square.width, square.height, RowsOf(square, 1, square.width), rows, false)};
}

struct ShapeCase {
    std::string input;
    std::string shape;   // --fit=... or --size=...
    std::string method;  // --dither=...
    int mode;            // -m, or -1 for none
    // The screen size expected in 2 or 4 colours and in 8.
    int width, height, width8;
};

std::string Name(const testing::TestParamInfo<ShapeCase>& info) {
    const ShapeCase& c = info.param;
    std::string name = c.input.substr(0, c.input.find('.')) + "_" + c.shape.substr(2, c.shape.find('=') - 2) + "_" +
                       c.method + "_" + (c.mode < 0 ? "auto" : "m" + std::to_string(c.mode));
    for (char& ch : name)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
}

void PrintTo(const ShapeCase& c, std::ostream* os) { *os << Name({c, 0}); }

class Shaped : public testing::TestWithParam<ShapeCase> {};

// Each picture: its size and mode, the line that counts its changed
// pixels, the same bytes from a second run, pixels whose every pair of
// columns holds in 8 colours and colours only of the mode's palette (the
// picture converted to PNG comes back as itself without --nearest), and in
// a mode of its own no more blurred error than Pillow's Floyd-Steinberg.
TEST_P(Shaped, MakesAPictureOfTheModesColours) {
    const ShapeCase& c = GetParam();
    const std::string input = Inputs() / c.input;
    TempDir out;
    std::vector<std::string> args = {"--to-picture", c.shape, "--dither=" + c.method};
    if (c.mode >= 0) args.insert(args.end(), {"-m", std::to_string(c.mode)});
    RunResult first = RunKavlo(With(args, {input, out / "a.pic"}));
    ASSERT_EQ(first.status, 0) << first.err;
    RunResult second = RunKavlo(With(args, {input, out / "b.pic"}));
    ASSERT_EQ(second.status, 0) << second.err;
    const Made m = Read(ReadFile(out / "a.pic"));
    EXPECT_EQ(ReadFile(out / "b.pic"), m.file) << "not the same bytes twice";
    if (c.mode >= 0) {
        EXPECT_EQ(m.mode, c.mode);
    }
    EXPECT_EQ(m.width, m.mode == 8 ? c.width8 : c.width);
    EXPECT_EQ(m.height, c.height);
    ASSERT_EQ(m.bytesPerLine, NeededBytes(m.mode, m.width));
    ASSERT_EQ(m.file.size(), 10 + size_t(m.height) * size_t(m.bytesPerLine));
    const std::string colours = std::to_string(Colours(m.mode));
    EXPECT_EQ(first.err.substr(0, first.err.find('\n') + 1),
              "Size " + std::to_string(m.width) + " x " + std::to_string(m.height) + " (" +
                  std::to_string(m.bytesPerLine) + "), " + colours + "\n");
    EXPECT_NE(first.err.find(" pixels changed to the nearest of the " + colours + " colours\n"), std::string::npos)
        << first.err;

    RunResult png = RunKavlo({"--quiet", "-p", out / "a.pic", out / "a.png"});
    ASSERT_EQ(png.status, 0) << png.err;
    RunResult back = RunKavlo({"--quiet", "--to-picture", "-m", std::to_string(m.mode), out / "a.png", out / "back.pic"});
    ASSERT_EQ(back.status, 0) << back.err;
    EXPECT_EQ(ReadFile(out / "back.pic"), m.file);

    // The blurred error, against Pillow's on the same target.
    const RgbPixels source = Source(input);
    ASSERT_TRUE(source.pixels);
    const bool eight = m.mode == 8;
    const RgbPixels target = Resample(source, eight ? (m.width + 1) / 2 : m.width, m.height, false, "image", ImageLimits{});
    const RgbPixels square = Square(source, m.width, m.height);
    const double ours = BlurredError(m.width, m.height, RowsOf(square, 1, m.width), Shown(m));
    const double oursSrgb = BlurredError(m.width, m.height, RowsOf(square, 1, m.width), Shown(m), false);
    const auto [pillow, pillowSrgb] = PillowError(target, m.mode, eight ? 2 : 1, square);
    // The figures, for whoever reads the log.
    std::cout << "error " << Name({c, 0}) << " mode " << m.mode << ": ours " << ours << " pillow " << pillow
              << "; on sRGB values ours " << oursSrgb << " pillow " << pillowSrgb << "\n";
    if (c.method == "floyd-steinberg") {
        EXPECT_LE(ours, pillow);
    }
    if (c.mode >= 0) return;
    // Without -m, the mode whose picture looks closest.
    for (int mode : {2, 0, 8}) {
        ASSERT_EQ(RunKavlo(With(args, {"-m", std::to_string(mode), input, out / "forced.pic"})).status, 0);
        const Made f = Read(ReadFile(out / "forced.pic"));
        const RgbPixels own = Square(source, f.width, f.height);
        const double error = BlurredError(f.width, f.height, RowsOf(own, 1, f.width), Shown(f));
        if (mode == m.mode) {
            EXPECT_EQ(f.file, m.file);
            EXPECT_DOUBLE_EQ(error, ours);
        } else {
            EXPECT_GE(error, ours) << "mode " << mode << " looks closer than " << m.mode;
        }
    }
}

std::vector<ShapeCase> Cases() {
    struct Input {
        const char* name;
        int fitWidth, fitHeight, fitWidth8;  // of --fit=48x32
    };
    // --fit=48x32: the side the box bounds first, the other by the shape;
    // in 8 colours an even width. --size=33x21 is exactly that, its odd
    // width kept in 8 colours.
    const Input inputs[] = {{"gradient.png", 48, 32, 48}, {"drawing.png", 48, 31, 48}, {"photo.png", 48, 32, 48},
                            {"indexed.png", 43, 32, 42},  {"adwaita.png", 48, 32, 48}};
    std::vector<ShapeCase> cases;
    for (const Input& in : inputs)
        for (const char* method : {"floyd-steinberg", "atkinson", "ordered", "none"})
            for (int mode : {2, 0, 8, -1}) {
                cases.push_back({in.name, "--fit=48x32", method, mode, in.fitWidth, in.fitHeight, in.fitWidth8});
                cases.push_back({in.name, "--size=33x21", method, mode, 33, 21, 33});
            }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Table, Shaped, testing::ValuesIn(Cases()), Name);

// Scaling without --dither: the colours chosen, checked and refused as for
// an image of the new size.
TEST(ShapedColours, ChosenAndRefusedAsAtTheImagesOwnSize) {
    const std::string mono = Inputs() / "mono.png", photo = Inputs() / "photo.png";
    TempDir out;
    // Nearest-pixel enlargement keeps two colours, so nothing moves.
    RunResult r = RunKavlo({"--to-picture", "--size=36x14", mono, out / "a.pic"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "Size 36 x 14 (5), 2\n");
    Made m = Read(ReadFile(out / "a.pic"));
    // Each source pixel is 3 x 2: the black ones at 3,1 and 4,1 cover
    // columns 9 to 14 of rows 2 and 3, all else there is white.
    for (int y : {2, 3})
        for (int x = 0; x < 36; x++) EXPECT_EQ(StoredPixel(m.Row(y), 2, x), x >= 9 && x < 15 ? 0 : 1) << x << "," << y;
    // Smoothly, the edges take greys, which are refused without --nearest.
    r = RunKavlo({"--to-picture", "--size=36x14", "--smooth", mono, out / "b.pic"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("is not one of the 8 colours; --nearest moves such colours to the nearest"), std::string::npos)
        << r.err;
    EXPECT_FALSE(FileExists(out / "b.pic"));
    // A photograph's colours with --nearest choose 8 colours, so it is made
    // at half the columns, each stored pixel shown twice: the pairs hold.
    r = RunKavlo({"--to-picture", "--nearest", "--fit=41x40", photo, out / "c.pic"});
    ASSERT_EQ(r.status, 0) << r.err;
    m = Read(ReadFile(out / "c.pic"));
    EXPECT_EQ(m.mode, 8) << r.err;
    EXPECT_EQ(m.width, 40);
    EXPECT_EQ(m.height, 27);
    EXPECT_EQ(r.err.find("made in 4 colours"), std::string::npos) << r.err;
    // A size past what kavlo holds is refused before anything is written.
    r = RunKavlo({"--to-picture", "--fit=32767x32767", "--dither", mono, out / "d.pic"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, mono + ": scaling and dithering hold the image at 32767 x 19114, and the 1791 MiB it takes are "
                            "more than the 1024 MiB kavlo holds\n");
    EXPECT_FALSE(FileExists(out / "d.pic"));
}

// A batch shapes each picture as one run does.
TEST(ShapedColours, ABatchShapesAsOneRunDoes) {
    TempDir dir;
    for (const char* name : {"photo.png", "drawing.png"}) WriteFile(dir / name, ReadFile(Inputs() / name));
    const std::vector<std::string> shaping = {"--to-picture", "--size=30x17", "--dither=atkinson"};
    RunResult batch = RunKavlo(With(shaping, {"--batch", dir / "photo.png", dir / "drawing.png"}));
    ASSERT_EQ(batch.status, 0) << batch.err;
    for (const char* name : {"photo", "drawing"}) {
        RunResult one = RunKavlo(With(shaping, {dir / (std::string(name) + ".png"), dir / "one.pic"}));
        ASSERT_EQ(one.status, 0) << one.err;
        EXPECT_EQ(ReadFile(dir / (std::string(name) + ".pic")), ReadFile(dir / "one.pic")) << name;
    }
}

struct UsageCase {
    std::vector<std::string> args;
    std::string error;
};

// One line naming the fault, then the usage line, status 2.
TEST(ShapedColours, BadOptionsAreUsageErrors) {
    const std::string photo = Inputs() / "photo.png";
    const std::string sizes = " needs a size WxH, each from 1 to 32767: ";
    const UsageCase cases[] = {
        {{"--to-picture", "--fit=0x5"}, "--fit" + sizes + "'0x5'"},
        {{"--to-picture", "--fit=12"}, "--fit" + sizes + "'12'"},
        {{"--to-picture", "--size=40000x3"}, "--size" + sizes + "'40000x3'"},
        {{"--to-picture", "--size=3x"}, "--size" + sizes + "'3x'"},
        {{"--to-picture", "--size=-3x4"}, "--size" + sizes + "'-3x4'"},
        {{"--to-picture", "--size=3x4y"}, "--size" + sizes + "'3x4y'"},
        {{"--to-picture", "--dither=fs"}, "--dither needs one of floyd-steinberg, atkinson, ordered, none: 'fs'"},
        {{"--to-picture", "--fit=4x4", "--size=4x4"}, "--fit and --size cannot be used together"},
        {{"--to-picture", "--smooth"}, "--smooth needs --fit or --size"},
        {{"--dither", "-p"}, "--fit, --size, --smooth and --dither work only with --to-picture"},
        {{"--info", "--fit=3x3"}, "--fit, --size, --smooth and --dither work only with --to-picture"},
    };
    for (const UsageCase& c : cases) {
        std::vector<std::string> args = c.args;
        args.push_back(photo);
        RunResult r = RunKavlo(args);
        EXPECT_EQ(r.status, 2) << c.error;
        EXPECT_EQ(r.err.substr(0, r.err.find('\n')), "kavlo: " + c.error);
    }
    // --dither's method comes after '=' only: the word after it is a name.
    TempDir out;
    RunResult r = RunKavlo({"--to-picture", "--dither", "-m", "2", photo, out / "d.pic"});
    EXPECT_EQ(r.status, 0) << r.err;
}

// The library's kavlo_make with the same fields, and an older caller's
// smaller struct, which leaves them at their defaults.
TEST(ShapedColours, TheLibraryMakesTheSamePicture) {
    const RgbPixels source = Source(Inputs() / "photo.png");
    ASSERT_TRUE(source.pixels);
    kavlo_image image{};
    image.struct_size = sizeof image;
    image.width = source.width;
    image.height = source.height;
    image.layout = KAVLO_ROW_RGB;
    image.pixels = source.pixels.get();
    image.stride = size_t(source.width) * 3;
    TempDir out;
    RunResult r = RunKavlo({"--to-picture", "--fit=48x32", "--dither=atkinson", Inputs() / "photo.png", out / "a.pic"});
    ASSERT_EQ(r.status, 0) << r.err;
    const Made program = Read(ReadFile(out / "a.pic"));

    kavlo_make_options options;
    kavlo_make_options_init(&options);
    options.dither = KAVLO_DITHER_ATKINSON;
    options.fit_width = 48;
    options.fit_height = 32;
    kavlo_ctx* ctx = nullptr;
    ASSERT_EQ(kavlo_make(&image, &options, &ctx), KAVLO_OK) << kavlo_last_message(ctx);
    kavlo_info info{};
    info.struct_size = sizeof info;
    ASSERT_EQ(kavlo_get_info(ctx, &info), KAVLO_OK);
    EXPECT_EQ(info.width, program.width);
    EXPECT_EQ(info.height, program.height);
    EXPECT_EQ(info.colours, Colours(program.mode));
    Bytes rows;
    std::vector<uint8_t> row(kavlo_row_size(ctx, KAVLO_ROW_STORED));
    while (kavlo_read_row(ctx, KAVLO_ROW_STORED, row.data(), row.size()) == KAVLO_OK) rows.insert(rows.end(), row.begin(), row.end());
    EXPECT_EQ(rows, Bytes(program.file.begin() + 10, program.file.end()));
    const std::string line = r.err.substr(r.err.find('\n') + 1);
    EXPECT_EQ(std::to_string(info.pixels_changed), line.substr(line.find(": ") + 2, line.find(' ', line.find(": ") + 2) - line.find(": ") - 2));
    kavlo_close(ctx);

    // A program built before 0.8.0 calls the function kavlo_make_options_init,
    // which sets its struct and nothing past it.
    union {
        kavlo_make_options options;
        uint8_t bytes[sizeof(kavlo_make_options)];
    } old;
    std::fill(std::begin(old.bytes), std::end(old.bytes), uint8_t(0xA5));
    (kavlo_make_options_init)(&old.options);
    const size_t oldSize = offsetof(kavlo_make_options, dither);
    EXPECT_EQ(old.options.struct_size, oldSize);
    EXPECT_EQ(old.options.mode, KAVLO_MODE_AUTO);
    for (size_t i = oldSize; i < sizeof old.bytes; i++) EXPECT_EQ(old.bytes[i], 0xA5) << i;

    // Struct of 0.7.0, up to `nearest`: the image's own size, not dithered,
    // and so refused for its colours.
    options.struct_size = offsetof(kavlo_make_options, nearest) + sizeof options.nearest;
    EXPECT_EQ(kavlo_make(&image, &options, &ctx), KAVLO_EIMAGE);
    kavlo_close(ctx);

    struct Bad {
        int dither, width, height, exact, smooth;
    };
    for (const Bad& b : {Bad{5, 0, 0, 0, 0}, Bad{-1, 0, 0, 0, 0}, Bad{0, 48, 0, 0, 0}, Bad{0, 0, 0, 1, 0},
                         Bad{0, 0, 0, 0, 1}, Bad{2, 40000, 3, 0, 0}}) {
        kavlo_make_options_init(&options);
        options.dither = b.dither;
        options.fit_width = b.width;
        options.fit_height = b.height;
        options.exact_size = b.exact;
        options.smooth = b.smooth;
        EXPECT_EQ(kavlo_make(&image, &options, &ctx), KAVLO_EINVAL) << b.dither << " " << b.width << "x" << b.height;
        EXPECT_NE(std::string(kavlo_last_message(ctx)), "");
        kavlo_close(ctx);
    }
}

}  // namespace
