// The few curves the dithering needs, made of arithmetic and square roots
// alone so that the program and the library need no libm: loading it costs
// a start-up about as long as a small picture's whole run. Each is tested
// against the standard library's (tests/picture/dither_test.cpp).
#pragma once

#include <cstdint>
#include <cstring>

namespace curves {

// The cube root, negative values included. A first guess from the
// exponent's bits (a third of the exponent, within a factor of 1.6),
// then Newton's steps in double until the float result is settled.
inline double CubeRoot(double x) {
    if (!(x == x) || x == 0) return x;  // NaN and ±0 are their own roots
    const double a = x < 0 ? -x : x;
    if (a > 1e300 || a < 1e-300) return x;  // beyond what a float carries
    uint64_t bits;
    std::memcpy(&bits, &a, sizeof bits);
    bits = bits / 3 + (uint64_t(682) << 52);
    double y;
    std::memcpy(&y, &bits, sizeof y);
    for (int i = 0; i < 7; i++) y = (2 * y + a / (y * y)) / 3;
    return x < 0 ? -y : y;
}

inline float CubeRoot(float x) { return float(CubeRoot(double(x))); }

// a^(2/5) for a in [0, 1], by Newton's steps on y^5 = a^2 from the cube
// root's guess (a^(1/3), within a factor of 1.7 over the range used).
inline double TwoFifths(double a) {
    if (a <= 0) return 0;
    const double a2 = a * a;
    double y = CubeRoot(a);
    for (int i = 0; i < 12; i++) {
        const double y2 = y * y, y4 = y2 * y2;
        y -= (y4 * y - a2) / (5 * y4);
    }
    return y;
}

// sRGB's transfer curves, 0..1 to 0..1: decode (x^2.4 above the linear
// foot) and encode (x^(1/2.4) = x^(1/3) * x^(1/12), the latter the fourth
// root of the former). The files that use them are built with
// -fno-math-errno (CMakeLists.txt), so that the square root is the
// processor's instruction, not libm's sqrt.
inline float DecodeSrgb(float v) {
    if (v <= 0.04045f) return v / 12.92f;
    const double a = (double(v) + 0.055) / 1.055;
    return float(a * a * TwoFifths(a));
}

inline float EncodeSrgb(float v) {
    if (v <= 0.0031308f) return v * 12.92f;
    const double c = CubeRoot(double(v));
    return float(1.055 * c * __builtin_sqrt(__builtin_sqrt(c)) - 0.055);
}

// exp(-i^2 / (2 * 1.5^2)) for i = 0..5, the blur's Gaussian of sigma 1.5
// out to 3 sigma, to 9 digits (a float's own), written out so that no exp
// is needed; printed by Python's '%.9g' % math.exp(-i * i / 4.5).
constexpr float GaussianOfDistance[6] = {1.0f, 0.800737403f, 0.411112291f, 0.135335283f, 0.0285655008f, 0.00386592014f};

}  // namespace curves
