// Draws the bundled sample picture: a 512 x 256 four-colour test card with a
// picture header, written to the file named on the command line.
//
// It is drawn asymmetrically (colour bars left to right, a stepped ramp that
// grows to the right, a glyph that reads wrong when mirrored or flipped), so
// a converted copy shows at once if rows, columns or colours were swapped.
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "picture/header.h"

namespace {

constexpr int Width = 512, Height = 256, BytesPerLine = 128;
enum { Black = 0, Red = 1, Green = 2, White = 3 };

int Pixel(int x, int y) {
    if (x < 2 || y < 2 || x >= Width - 2 || y >= Height - 2) return White;  // frame
    if (y < 40) return x / 128;                                            // bars: black red green white
    if (y < 44) return Black;
    // A red disc on the right, over a green grid.
    double dx = x - 400, dy = y - 150;
    if (dx * dx + dy * dy < 60 * 60) return (x + y) % 8 == 0 ? White : Red;
    // A white "F" on the left: upright, top bar, shorter middle bar.
    if (x >= 40 && x < 56 && y >= 70 && y < 220) return White;
    if (x >= 40 && x < 140 && y >= 70 && y < 86) return White;
    if (x >= 40 && x < 110 && y >= 136 && y < 150) return White;
    // A staircase ramp, taller to the right, in 1-pixel checkers.
    if (x >= 170 && x < 320 && y >= 230 - (x - 170) / 10 * 10 && y < 240)
        return (x + y) % 2 ? Green : White;
    if (x % 32 == 0 || y % 32 == 0) return Green;
    return Black;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_testcard output.pic\n");
        return 2;
    }
    const std::array<uint8_t, PictureHeaderSize> header =
        PictureHeaderBytes({.width = Width, .height = Height, .bytesPerLine = BytesPerLine, .mode = 0 /* 4 colours */,
                            .spare = 0});
    std::vector<uint8_t> file(header.begin(), header.end());
    for (int y = 0; y < Height; y++) {
        for (int g = 0; g < Width / 8; g++) {
            uint8_t greenPlane = 0, redPlane = 0;
            for (int i = 0; i < 8; i++) {
                int v = Pixel(8 * g + i, y);
                greenPlane |= uint8_t((v >> 1 & 1) << (7 - i));
                redPlane |= uint8_t((v & 1) << (7 - i));
            }
            file.push_back(greenPlane);
            file.push_back(redPlane);
        }
    }
    FILE* out = std::fopen(argv[1], "wb");
    if (!out) {
        std::perror(argv[1]);
        return 1;
    }
    std::fwrite(file.data(), 1, file.size(), out);
    if (std::fclose(out) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
