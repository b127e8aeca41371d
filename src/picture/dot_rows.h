// A picture scaled down to a smaller grid of dots, each dot the colour most
// of its pixels have, the lower pixel value on a tie. --show draws the dots
// on a terminal, --thumbnail writes them as a PNG.
//
// Dot d of N across a picture W pixels wide covers the pixels from
// d x W / N up to (d + 1) x W / N, each rounded down; dot rows alike. The
// rows are read one at a time as each dot row needs them, so memory grows
// with the width and the dots across, never with the height.
#pragma once

#include <cstdint>
#include <vector>

#include "picture/picture.h"

// How many dots a drawing has across and down.
struct Dots {
    int across;
    int down;
};

// The largest grid, no larger than the picture, whose aspect is the
// picture's and that fits `across` x `down` dots; each side rounded down,
// and at least 1. The picture has at least one pixel.
Dots FitDots(int width, int height, int across, int down);

// Reads a checked picture's stored rows from `picture.rows` and gives its
// dots, one dot row at a time, top first. `dots` is at least 1 x 1 and at
// most the picture's size, which has at least one pixel.
class DotRows {
public:
    DotRows(Picture& picture, Dots dots);

    // Reads the picture rows the next dot row covers and stores the colour
    // value of each of its dots.across dots into `values`. Reads nothing
    // once dots.down rows have been given. Never throws: a short or failed
    // read is kept in the picture's rows, as ReadStoredRow keeps it.
    void Next(uint8_t* values);

private:
    Picture& picture_;
    Dots dots_;
    int rowsRead_ = 0;  // picture rows read so far
    int dotRow_ = 0;    // dot rows given so far
    Block stored_;      // one stored row: bytesPerLine bytes
    Block pixels_;      // one expanded row: width + 8 bytes
    // Dot d covers pixels first_[d] to first_[d + 1] - 1 of a row, all
    // within the width: d runs to dots.across, and first_[dots.across] is
    // the width.
    std::vector<int> first_;
    // Indexed by d * colours + a pixel's value, d below dots.across: an
    // expanded value is below the mode's colours.
    std::vector<uint32_t> counts_;
};
