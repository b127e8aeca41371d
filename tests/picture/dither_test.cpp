// Dithering and the blurred error, in-process, on small images made here.
#include "picture/dither.h"

#include "picture/curves.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

RgbPixels Image(int width, int height, const std::function<uint32_t(int x, int y)>& colour) {
    RgbPixels image;
    image.width = width;
    image.height = height;
    image.pixels = std::make_unique<uint8_t[]>(size_t(width) * size_t(height) * 3);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            const uint32_t c = colour(x, y);
            uint8_t* p = image.Row(y) + 3 * x;
            p[0] = uint8_t(c >> 16);
            p[1] = uint8_t(c >> 8);
            p[2] = uint8_t(c);
        }
    return image;
}

std::function<uint32_t(int, int)> Flat(uint32_t c) {
    return [c](int, int) { return c; };
}
uint32_t Grey(int level) { return uint32_t(level) * 0x010101u; }

// A colour ramp that differs along both axes, left to right and top to
// bottom, so that a method that runs a row backwards or drops a row shows.
RgbPixels Ramp(int width, int height) {
    return Image(width, height, [=](int x, int y) {
        return uint32_t(255 * x / (width - 1)) << 16 | uint32_t(255 * y / (height - 1)) << 8 | uint32_t(96 + (x * y) % 64);
    });
}

const ColourMode& Mode(int colours) { return *FindColourMode(colours == 2 ? 2 : colours == 4 ? 0 : 8); }

std::vector<uint8_t> Dithered(const RgbPixels& image, const ColourMode& mode, DitherMethod method) {
    std::vector<uint8_t> values(size_t(image.width) * size_t(image.height));
    Dither(image, mode, method, values.data());
    return values;
}

// The mean linear light of the values' colours, in one channel.
double MeanLight(const std::vector<uint8_t>& values, const ColourMode& mode, int channel) {
    const uint8_t* table = channel == 0 ? mode.red : channel == 1 ? mode.green : mode.blue;
    double sum = 0;
    for (uint8_t v : values) sum += LinearOfSrgb(table[v]);
    return sum / double(values.size());
}

struct MethodCase {
    const char* name;
    DitherMethod method;
    // How near an area's light comes to its own: the error spread (all of
    // it, or three quarters for Atkinson, which so lightens mid greys) or the
    // thresholds ordered; 0 for
    // none of that, each pixel its nearest colour.
    double lightWithin;
};

class Methods : public testing::TestWithParam<MethodCase> {};

std::string MethodName(const testing::TestParamInfo<MethodCase>& info) { return info.param.name; }

// Every method in every mode: values below the mode's count, the same
// values from the same image, and a colour of the palette kept as it is.
TEST_P(Methods, GiveTheModesValuesTheSameEachTime) {
    for (int colours : {2, 4, 8}) {
        SCOPED_TRACE(colours);
        const ColourMode& mode = Mode(colours);
        const RgbPixels ramp = Ramp(37, 23);
        const std::vector<uint8_t> values = Dithered(ramp, mode, GetParam().method);
        for (uint8_t v : values) ASSERT_LT(v, colours);
        EXPECT_EQ(Dithered(ramp, mode, GetParam().method), values);
        // White is in every palette, and its value is the last.
        const RgbPixels white = Image(9, 5, Flat(0xFFFFFF));
        EXPECT_EQ(Dithered(white, mode, GetParam().method), std::vector<uint8_t>(45, uint8_t(colours - 1)));
    }
}

// A grey area keeps its light in linear light, which is what the eye
// averages; with no error spread it takes one colour.
TEST_P(Methods, KeepAGreysLight) {
    const ColourMode& two = Mode(2);
    for (int level : {40, 118, 190}) {
        SCOPED_TRACE(level);
        const RgbPixels grey = Image(64, 64, Flat(Grey(level)));
        const std::vector<uint8_t> values = Dithered(grey, two, GetParam().method);
        const double light = MeanLight(values, two, 0), wanted = LinearOfSrgb(uint8_t(level));
        if (GetParam().lightWithin > 0) {
            EXPECT_NEAR(light, wanted, GetParam().lightWithin);
        } else {
            EXPECT_TRUE(light == 0.0 || light == 1.0) << light;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Dither, Methods,
                         testing::Values(MethodCase{"FloydSteinberg", DitherMethod::FloydSteinberg, 0.01},
                                         MethodCase{"Atkinson", DitherMethod::Atkinson, 0.15},
                                         MethodCase{"Ordered", DitherMethod::Ordered, 0.01},
                                         MethodCase{"None", DitherMethod::None, 0}),
                         MethodName);

// Ordered dithering depends only on a pixel and its place: an edit changes
// that pixel's value alone. Floyd-Steinberg carries it on to the pixels after.
TEST(Dither, OrderedStaysPutAroundAnEdit) {
    RgbPixels ramp = Ramp(40, 24);
    const std::vector<uint8_t> before = Dithered(ramp, Mode(8), DitherMethod::Ordered);
    const std::vector<uint8_t> diffusedBefore = Dithered(ramp, Mode(8), DitherMethod::FloydSteinberg);
    uint8_t* edited = ramp.Row(7) + 3 * 11;
    edited[0] ^= 0x80;
    edited[1] ^= 0x80;
    const std::vector<uint8_t> after = Dithered(ramp, Mode(8), DitherMethod::Ordered);
    for (size_t i = 0; i < before.size(); i++) {
        if (i == 7 * 40 + 11) continue;
        EXPECT_EQ(before[i], after[i]) << i;
    }
    EXPECT_NE(Dithered(ramp, Mode(8), DitherMethod::FloydSteinberg), diffusedBefore);
}

// A colour no palette mix reaches (blue in 4 colours) does not let the
// carried error grow without end: the picture away from it is as it would
// be beside any dark colour.
TEST(Dither, ErrorCarriedIsBounded) {
    const RgbPixels blue = Image(200, 4, [](int x, int) { return x < 190 ? 0x0000FFu : 0xFFFFFFu; });
    const std::vector<uint8_t> values = Dithered(blue, Mode(4), DitherMethod::FloydSteinberg);
    // The white columns past the blue come out white but for a few pixels
    // of error the blue left: a growing error would turn them all.
    int white = 0;
    for (int y = 0; y < 4; y++)
        for (int x = 190; x < 200; x++) white += values[size_t(y) * 200 + size_t(x)] == 3;
    EXPECT_GE(white, 30);
}

TEST(BlurredError, ComparesAsTheEyeSees) {
    const RgbPixels black = Image(16, 8, Flat(0));
    const RgbPixels white = Image(16, 8, Flat(0xFFFFFF));
    EXPECT_EQ(BlurredError(16, 8, RowsOf(black, 1, 16), RowsOf(black, 1, 16)), 0.0);
    EXPECT_NEAR(BlurredError(16, 8, RowsOf(black, 1, 16), RowsOf(white, 1, 16)), 255.0, 1e-3);
    // A checkerboard of black and white blurs to half the light, sRGB 188,
    // but at its edges; blurred on the sRGB values themselves it looks 128.
    const RgbPixels checks = Image(64, 64, [](int x, int y) { return (x + y) % 2 ? 0xFFFFFFu : 0u; });
    const RgbPixels half = Image(64, 64, Flat(Grey(188)));
    EXPECT_LT(BlurredError(64, 64, RowsOf(half, 1, 64), RowsOf(checks, 1, 64)), 3.0);
    EXPECT_GT(BlurredError(64, 64, RowsOf(half, 1, 64), RowsOf(checks, 1, 64), false), 55.0);
    // Shown two columns a pixel: 8 stored pixels of alternate black and
    // white look like the 16 columns of pairs.
    const std::vector<uint8_t> values = [] {
        std::vector<uint8_t> v(8 * 8);
        for (size_t i = 0; i < v.size(); i++) v[i] = uint8_t(i % 2 ? 7 : 0);
        return v;
    }();
    const RgbPixels pairs = Image(16, 8, [](int x, int) { return x / 2 % 2 ? 0xFFFFFFu : 0u; });
    EXPECT_EQ(BlurredError(16, 8, RowsOf(pairs, 1, 16), ShownRows(values.data(), 8, Mode(8), 2, 16)), 0.0);
}

// The error spread brings a ramp closer, as the eye sees it, than the
// nearest colours alone.
TEST(BlurredError, DitheringBeatsTheNearestColours) {
    const RgbPixels ramp = Ramp(48, 32);
    for (int colours : {2, 4, 8}) {
        SCOPED_TRACE(colours);
        const ColourMode& mode = Mode(colours);
        auto error = [&](DitherMethod method) {
            const std::vector<uint8_t> values = Dithered(ramp, mode, method);
            return BlurredError(48, 32, RowsOf(ramp, 1, 48), ShownRows(values.data(), 48, mode, 1, 48));
        };
        EXPECT_LT(error(DitherMethod::FloydSteinberg), error(DitherMethod::None));
        EXPECT_LT(error(DitherMethod::Ordered), error(DitherMethod::None));
    }
}

// How many floats lie between a and b (0 when equal), both of one sign.
int64_t UlpsApart(float a, float b) {
    int32_t ia, ib;
    std::memcpy(&ia, &a, sizeof ia);
    std::memcpy(&ib, &b, sizeof ib);
    return ia > ib ? int64_t(ia) - ib : int64_t(ib) - ia;
}

TEST(Curves, CubeRootIsTheStandardOnes) {
    // Every 2^-20 over the range a pixel and its carried error take, and
    // the tiny values near 0, in both signs.
    int64_t worst = 0;
    for (int i = 0; i <= 3 << 19; i++) {
        const float x = float(i) / float(1 << 20);
        worst = std::max(worst, UlpsApart(curves::CubeRoot(x), std::cbrt(x)));
        worst = std::max(worst, UlpsApart(curves::CubeRoot(-x), std::cbrt(-x)));
    }
    for (float x = 1e-30f; x < 1e-3f; x *= 1.001f) worst = std::max(worst, UlpsApart(curves::CubeRoot(x), std::cbrt(x)));
    EXPECT_LE(worst, 1);
    EXPECT_EQ(curves::CubeRoot(0.0f), 0.0f);
    EXPECT_EQ(curves::CubeRoot(27.0f), 3.0f);
    EXPECT_EQ(curves::CubeRoot(-0.125f), -0.5f);
}

double ExactDecode(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }
double ExactEncode(double v) { return v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1 / 2.4) - 0.055; }

TEST(Curves, DecodeTableIsThePowerCurve) {
    for (int i = 0; i < 256; i++) {
        const double exact = ExactDecode(i / 255.0);
        EXPECT_NEAR(LinearOfSrgb(uint8_t(i)), exact, 2e-7 * exact) << i;
    }
    EXPECT_EQ(LinearOfSrgb(0), 0.0f);
    EXPECT_EQ(LinearOfSrgb(255), 1.0f);
}

TEST(Curves, EncodeIsThePowerCurve) {
    double worst = 0;
    for (int i = 0; i <= 1 << 20; i++) {
        const double v = i / double(1 << 20);
        worst = std::max(worst, std::fabs(double(curves::EncodeSrgb(float(v))) - ExactEncode(v)));
    }
    EXPECT_LT(worst, 2e-7);
}

TEST(Curves, SrgbOfLinearRoundsTheExactCurve) {
    for (int i = 0; i < 256; i++) EXPECT_EQ(SrgbOfLinear(LinearOfSrgb(uint8_t(i))), i);
    // Away from the half-way points (where a float's rounding may go
    // either way) the byte is the exact curve's, rounded.
    for (int i = 0; i <= 1 << 16; i++) {
        const float v = float(i) / float(1 << 16);
        const double scaled = 255 * ExactEncode(v);
        if (std::fabs(scaled - std::floor(scaled) - 0.5) < 1e-4) continue;
        EXPECT_EQ(SrgbOfLinear(v), std::lround(scaled)) << v;
    }
    EXPECT_EQ(SrgbOfLinear(-1.0f), 0);
    EXPECT_EQ(SrgbOfLinear(2.0f), 255);
}

TEST(Curves, GaussianIsTheExponential) {
    for (int i = 0; i < 6; i++) EXPECT_NEAR(curves::GaussianOfDistance[i], std::exp(-i * i / 4.5), 1.2e-7 * std::exp(-i * i / 4.5)) << i;
}

}  // namespace
