#include "picture/dither.h"

#include <algorithm>
#include <array>
#include <vector>

#include "picture/curves.h"

namespace {

using curves::DecodeSrgb;
using curves::EncodeSrgb;

struct LinearTable {
    std::array<float, 256> value;
    LinearTable() {
        for (int i = 0; i < 256; i++) value[size_t(i)] = DecodeSrgb(float(i) / 255.0f);
    }
};
const LinearTable& Linear() {
    static const LinearTable table;
    return table;
}

struct Lab {
    float L, a, b;
};

// Björn Ottosson's OKLab of a linear sRGB colour. The cube root takes the
// negative values an accumulated error can bring.
Lab OkLab(float r, float g, float b) {
    const float l = curves::CubeRoot(0.4122214708f * r + 0.5363325363f * g + 0.0514459929f * b);
    const float m = curves::CubeRoot(0.2119034982f * r + 0.6806995451f * g + 0.1073969566f * b);
    const float s = curves::CubeRoot(0.0883024619f * r + 0.2817188376f * g + 0.6299787005f * b);
    return {0.2104542553f * l + 0.7936177850f * m - 0.0040720468f * s,
            1.9779984951f * l - 2.4285922050f * m + 0.4505937099f * s,
            0.0259040371f * l + 0.7827717662f * m - 0.8086757660f * s};
}

// A mode's colours in linear light and in OKLab. A mode has at most 8
// colours (picture.h), the size of the tables.
struct Palette {
    int colours = 0;
    std::array<std::array<float, 3>, 8> linear{};
    std::array<Lab, 8> lab{};

    explicit Palette(const ColourMode& mode) : colours(std::min(mode.colours, 8)) {
        for (int v = 0; v < colours; v++) {
            linear[size_t(v)] = {LinearOfSrgb(mode.red[v]), LinearOfSrgb(mode.green[v]), LinearOfSrgb(mode.blue[v])};
            lab[size_t(v)] = OkLab(linear[size_t(v)][0], linear[size_t(v)][1], linear[size_t(v)][2]);
        }
    }

    // The nearest colour in OKLab; of equals the lowest value.
    int Nearest(const float* rgb) const {
        const Lab c = OkLab(rgb[0], rgb[1], rgb[2]);
        int best = 0;
        float bestDistance = 0;
        for (int v = 0; v < colours; v++) {
            const Lab& p = lab[size_t(v)];
            const float d = (c.L - p.L) * (c.L - p.L) + (c.a - p.a) * (c.a - p.a) + (c.b - p.b) * (c.b - p.b);
            if (v == 0 || d < bestDistance) {
                best = v;
                bestDistance = d;
            }
        }
        return best;
    }

    // The nearest colour in linear light; of equals the lowest value.
    int NearestLinear(const float* rgb) const {
        int best = 0;
        float bestDistance = 0;
        for (int v = 0; v < colours; v++) {
            float d = 0;
            for (int c = 0; c < 3; c++) d += (rgb[c] - linear[size_t(v)][size_t(c)]) * (rgb[c] - linear[size_t(v)][size_t(c)]);
            if (v == 0 || d < bestDistance) {
                best = v;
                bestDistance = d;
            }
        }
        return best;
    }
};

// Each pixel plus the error it was given, kept within this range.
constexpr float LeastCarried = -0.5f, MostCarried = 1.5f;

struct Vec {
    float x, y, z;
};
Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec operator*(float k, Vec a) { return {k * a.x, k * a.y, k * a.z}; }
float Dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// The point of triangle abc nearest to p (Christer Ericson's regions of a
// triangle: each vertex, each edge, the face).
Vec NearestOnTriangle(Vec p, Vec a, Vec b, Vec c) {
    const Vec ab = b - a, ac = c - a, ap = p - a;
    const float d1 = Dot(ab, ap), d2 = Dot(ac, ap);
    if (d1 <= 0 && d2 <= 0) return a;
    const Vec bp = p - b;
    const float d3 = Dot(ab, bp), d4 = Dot(ac, bp);
    if (d3 >= 0 && d4 <= d3) return b;
    const float vc = d1 * d4 - d3 * d2;
    if (vc <= 0 && d1 >= 0 && d3 <= 0) return a + (d1 / (d1 - d3)) * ab;
    const Vec cp = p - c;
    const float d5 = Dot(ab, cp), d6 = Dot(ac, cp);
    if (d6 >= 0 && d5 <= d6) return c;
    const float vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0) return a + (d2 / (d2 - d6)) * ac;
    const float va = d3 * d6 - d5 * d4;
    if (va <= 0 && d4 - d3 >= 0 && d5 - d6 >= 0) return b + ((d4 - d3) / ((d4 - d3) + (d5 - d6))) * (c - b);
    const float denominator = 1 / (va + vb + vc);
    return a + (vb * denominator) * ab + (vc * denominator) * ac;
}

// Moves a pixel's light into the colours the palette can mix, the nearest
// point of their hull in linear light: a colour no mix reaches (blue in 4
// colours) would otherwise leave an error no pixel can pay back, which
// then runs on across the picture as noise. 2 colours mix the greys, 8
// the whole cube; 4 (black, red, green, white) a tetrahedron.
void IntoGamut(int colours, float* rgb) {
    if (colours == 2) {
        const float grey = std::clamp((rgb[0] + rgb[1] + rgb[2]) / 3, 0.0f, 1.0f);
        rgb[0] = rgb[1] = rgb[2] = grey;
        return;
    }
    for (int k = 0; k < 3; k++) rgb[k] = std::clamp(rgb[k], 0.0f, 1.0f);
    if (colours != 4) return;
    // As a mix a*red + b*green + c*white of black, red, green and white:
    // c = blue, a = red - blue, b = green - blue, and none below 0 nor
    // their sum above 1 when the mix is inside.
    const Vec p{rgb[0], rgb[1], rgb[2]};
    if (p.x >= p.z && p.y >= p.z && p.x + p.y - p.z <= 1) return;
    constexpr Vec K{0, 0, 0}, R{1, 0, 0}, G{0, 1, 0}, W{1, 1, 1};
    const Vec faces[4][3] = {{K, R, G}, {K, R, W}, {K, G, W}, {R, G, W}};
    Vec best = p;
    float least = -1;
    for (const auto& f : faces) {
        const Vec q = NearestOnTriangle(p, f[0], f[1], f[2]);
        const float d = Dot(q - p, q - p);
        if (least < 0 || d < least) {
            best = q;
            least = d;
        }
    }
    rgb[0] = best.x;
    rgb[1] = best.y;
    rgb[2] = best.z;
}

void NoDither(const RgbPixels& image, const Palette& palette, uint8_t* values) {
    const LinearTable& table = Linear();
    for (int y = 0; y < image.height; y++) {
        const uint8_t* row = image.Row(y);
        for (int x = 0; x < image.width; x++) {
            const float c[3] = {table.value[row[3 * x]], table.value[row[3 * x + 1]], table.value[row[3 * x + 2]]};
            values[size_t(y) * size_t(image.width) + size_t(x)] = uint8_t(palette.Nearest(c));
        }
    }
}

// The Bayer matrix of 8 x 8: each threshold 0..63 once, spread so that any
// level lights its pixels evenly.
constexpr uint8_t Bayer[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26}, {12, 44, 4, 36, 14, 46, 6, 38},
    {60, 28, 52, 20, 62, 30, 54, 22}, {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37},  {63, 31, 55, 23, 61, 29, 53, 21},
};

// The threshold's offset is scaled to the palette's spacing in linear light,
// 0 to 1 in every channel (the modes' intensities are 0 or 255). Without an
// error carried over, the colour is then the nearest in linear light, whose
// half-way points are what makes the offsets average to the pixel's own
// light; OKLab's lie elsewhere and would darken or lighten every level.
void OrderedDither(const RgbPixels& image, const Palette& palette, uint8_t* values) {
    const LinearTable& table = Linear();
    for (int y = 0; y < image.height; y++) {
        const uint8_t* row = image.Row(y);
        for (int x = 0; x < image.width; x++) {
            const float offset = (float(Bayer[y & 7][x & 7]) + 0.5f) / 64.0f - 0.5f;
            float c[3];
            for (int k = 0; k < 3; k++) c[k] = table.value[row[3 * x + k]] + offset;
            values[size_t(y) * size_t(image.width) + size_t(x)] = uint8_t(palette.NearestLinear(c));
        }
    }
}

// One neighbour a pixel's error goes to: columns ahead (in the row's
// direction), rows below, and its share.
struct Share {
    int ahead, below;
    float weight;
};

constexpr Share FloydSteinbergShares[] = {{1, 0, 7 / 16.0f}, {-1, 1, 3 / 16.0f}, {0, 1, 5 / 16.0f}, {1, 1, 1 / 16.0f}};
constexpr Share AtkinsonShares[] = {{1, 0, 1 / 8.0f}, {2, 0, 1 / 8.0f}, {-1, 1, 1 / 8.0f},
                                    {0, 1, 1 / 8.0f}, {1, 1, 1 / 8.0f}, {0, 2, 1 / 8.0f}};

// Error diffusion: each pixel takes the nearest colour to its light (moved
// into the palette's mixes) plus the error carried to it, and passes the
// difference on by `shares`. In 8 colours, whose mixes fill the whole cube
// of colours, the nearest is OKLab's; 2 and 4 colours mix only a line and a
// tetrahedron of it, at whose edges OKLab's nearest is often not the one
// that pays the error back, so that it runs on to the bound and is lost
// (a blue image in 4 colours came out a third further from its own in
// blurred error): there the nearest is in linear light, the error's own
// space. The
// errors are kept for this row and the two below (the most any share
// reaches), each with two columns either side for shares past the edges,
// which are dropped.
template <size_t N>
void DiffuseError(const RgbPixels& image, const Palette& palette, const Share (&shares)[N], bool serpentine,
                  uint8_t* values) {
    constexpr int Margin = 2, Rows = 3;
    const LinearTable& table = Linear();
    const size_t stride = (size_t(image.width) + 2 * Margin) * 3;
    std::vector<float> errors(stride * Rows, 0.0f);
    for (int y = 0; y < image.height; y++) {
        float* here = errors.data() + stride * size_t(y % Rows);
        const uint8_t* row = image.Row(y);
        const bool backwards = serpentine && (y & 1);
        const int step = backwards ? -1 : 1;
        for (int i = 0; i < image.width; i++) {
            const int x = backwards ? image.width - 1 - i : i;
            float* e = here + size_t(x + Margin) * 3;
            float c[3] = {table.value[row[3 * x]], table.value[row[3 * x + 1]], table.value[row[3 * x + 2]]};
            IntoGamut(palette.colours, c);
            for (int k = 0; k < 3; k++) c[k] = std::clamp(c[k] + e[k], LeastCarried, MostCarried);
            const int v = palette.colours == 8 ? palette.Nearest(c) : palette.NearestLinear(c);
            values[size_t(y) * size_t(image.width) + size_t(x)] = uint8_t(v);
            for (int k = 0; k < 3; k++) {
                const float error = c[k] - palette.linear[size_t(v)][size_t(k)];
                for (const Share& s : shares) {
                    const int to = x + s.ahead * step;
                    if (to < 0 || to >= image.width || y + s.below >= image.height) continue;
                    float* target = errors.data() + stride * size_t((y + s.below) % Rows) + size_t(to + Margin) * 3;
                    target[k] += error * s.weight;
                }
            }
        }
        std::fill(here, here + stride, 0.0f);  // this row's slot serves the row three below
    }
}

// The Gaussian of sigma 1.5, to 3 sigma rounded up on either side, summing to 1.
constexpr int BlurRadius = 5;
static_assert(BlurRadius + 1 == sizeof curves::GaussianOfDistance / sizeof curves::GaussianOfDistance[0]);
struct BlurKernel {
    std::array<float, 2 * BlurRadius + 1> weight;
    BlurKernel() {
        float sum = 0;
        for (int i = -BlurRadius; i <= BlurRadius; i++) sum += weight[size_t(i + BlurRadius)] = curves::GaussianOfDistance[i < 0 ? -i : i];
        for (float& w : weight) w /= sum;
    }
};

// Blurs an image a row at a time: rows blurred across are kept for the
// 2 * BlurRadius + 1 rows one blurred row needs, each in its own slot
// (row mod that count, which the rows of one window never share).
class Blur {
public:
    Blur(int width, int height, const RgbRows& rows, bool linear)
        : width_(width), height_(height), rows_(rows), linear_(linear), across_(size_t(Slots) * size_t(width) * 3),
          held_(Slots, -1), bytes_(size_t(width) * 3), line_(size_t(width) * 3) {}

    // Row `y` blurred, three values a pixel, in light as the constructor chose.
    void Row(int y, float* out) {
        const BlurKernel& k = Kernel();
        std::fill(out, out + size_t(width_) * 3, 0.0f);
        for (int i = -BlurRadius; i <= BlurRadius; i++) {
            const float* across = Across(std::clamp(y + i, 0, height_ - 1));
            const float w = k.weight[size_t(i + BlurRadius)];
            for (size_t j = 0; j < size_t(width_) * 3; j++) out[j] += w * across[j];
        }
    }

private:
    static constexpr int Slots = 2 * BlurRadius + 1;
    static const BlurKernel& Kernel() {
        static const BlurKernel kernel;
        return kernel;
    }

    const float* Across(int y) {
        float* slot = across_.data() + size_t(y % Slots) * size_t(width_) * 3;
        if (held_[size_t(y % Slots)] == y) return slot;
        rows_(y, bytes_.data());
        const LinearTable& table = Linear();
        for (size_t j = 0; j < bytes_.size(); j++) line_[j] = linear_ ? table.value[bytes_[j]] : float(bytes_[j]) / 255.0f;
        const BlurKernel& k = Kernel();
        for (int x = 0; x < width_; x++) {
            // Away from the edges no place needs its clamp.
            const bool inside = x >= BlurRadius && x + BlurRadius < width_;
            for (int c = 0; c < 3; c++) {
                float sum = 0;
                if (inside) {
                    const float* from = line_.data() + size_t(x - BlurRadius) * 3 + size_t(c);
                    for (int i = 0; i <= 2 * BlurRadius; i++) sum += k.weight[size_t(i)] * from[3 * i];
                } else {
                    for (int i = -BlurRadius; i <= BlurRadius; i++)
                        sum += k.weight[size_t(i + BlurRadius)] * line_[size_t(std::clamp(x + i, 0, width_ - 1)) * 3 + size_t(c)];
                }
                slot[size_t(x) * 3 + size_t(c)] = sum;
            }
        }
        held_[size_t(y % Slots)] = y;
        return slot;
    }

    int width_, height_;
    const RgbRows& rows_;
    bool linear_;
    std::vector<float> across_;  // Slots rows of width * 3
    std::vector<int> held_;      // the row each slot holds, or -1
    std::vector<uint8_t> bytes_;  // one row as `rows_` stores it
    std::vector<float> line_;     // the same in light
};

}  // namespace

float LinearOfSrgb(uint8_t value) { return Linear().value[value]; }

uint8_t SrgbOfLinear(float linear) {
    // Rounded half away from 0 as lround would; the value is not negative,
    // and adding 0.5 in double is exact, so truncating is the same.
    return uint8_t(double(std::clamp(EncodeSrgb(std::clamp(linear, 0.0f, 1.0f)) * 255.0f, 0.0f, 255.0f)) + 0.5);
}

void Dither(const RgbPixels& image, const ColourMode& mode, DitherMethod method, uint8_t* values) {
    const Palette palette(mode);
    switch (method) {
        case DitherMethod::None: NoDither(image, palette, values); return;
        case DitherMethod::Ordered: OrderedDither(image, palette, values); return;
        case DitherMethod::FloydSteinberg: DiffuseError(image, palette, FloydSteinbergShares, true, values); return;
        case DitherMethod::Atkinson: DiffuseError(image, palette, AtkinsonShares, false, values); return;
    }
}

double BlurredError(int width, int height, const RgbRows& target, const RgbRows& shown, bool linearLight) {
    if (width <= 0 || height <= 0) return 0;
    Blur a(width, height, target, linearLight), b(width, height, shown, linearLight);
    std::vector<float> rowA(size_t(width) * 3), rowB(size_t(width) * 3);
    double sum = 0;
    for (int y = 0; y < height; y++) {
        a.Row(y, rowA.data());
        b.Row(y, rowB.data());
        for (size_t j = 0; j < rowA.size(); j++) {
            const double d = linearLight ? 255.0 * (double(EncodeSrgb(std::clamp(rowA[j], 0.0f, 1.0f))) -
                                                    double(EncodeSrgb(std::clamp(rowB[j], 0.0f, 1.0f))))
                                         : 255.0 * (double(rowA[j]) - double(rowB[j]));
            sum += d * d;
        }
    }
    return __builtin_sqrt(sum / (double(width) * double(height) * 3));
}

RgbRows ShownRows(const uint8_t* values, int valuesWidth, const ColourMode& mode, int repeat, int width) {
    return [=, &mode](int y, uint8_t* rgb) {
        const uint8_t* row = values + size_t(y) * size_t(valuesWidth);
        for (int x = 0; x < width; x++) {
            const uint8_t v = row[x / repeat];
            rgb[3 * x] = mode.red[v];
            rgb[3 * x + 1] = mode.green[v];
            rgb[3 * x + 2] = mode.blue[v];
        }
    };
}

RgbRows RowsOf(const RgbPixels& image, int repeat, int width) {
    return [&image, repeat, width](int y, uint8_t* rgb) {
        const uint8_t* row = image.Row(y);
        for (int x = 0; x < width; x++)
            for (int c = 0; c < 3; c++) rgb[3 * x + c] = row[3 * (x / repeat) + c];
    };
}
