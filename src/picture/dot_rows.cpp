#include "picture/dot_rows.h"

#include <algorithm>

Dots FitDots(int width, int height, int across, int down) {
    if (width <= across && height <= down) return {width, height};
    if (long(across) * height <= long(down) * width)  // the width limits it
        return {across, std::max(1, int(long(height) * across / width))};
    return {std::max(1, int(long(width) * down / height)), down};
}

DotRows::DotRows(Picture& picture, Dots dots)
    : picture_(picture),
      dots_(dots),
      stored_(AllocZeroed(size_t(picture.header.bytesPerLine))),  // ReadStoredRow stores bytesPerLine
      // The expander stores at most the width rounded up to 4 (picture.h).
      pixels_(AllocZeroed(size_t(picture.header.width) + 8)),
      first_(size_t(dots.across) + 1),
      counts_(size_t(dots.across) * picture.mode->colours) {
    for (int d = 0; d <= dots.across; d++) first_[d] = int(long(d) * picture.header.width / dots.across);
}

void DotRows::Next(uint8_t* values) {
    if (dotRow_ == dots_.down) return;
    const PictureHeader& h = picture_.header;
    const ColourMode& mode = *picture_.mode;
    std::fill(counts_.begin(), counts_.end(), 0);
    // Dot row r covers the picture rows up to this one.
    const int end = int(long(dotRow_ + 1) * h.height / dots_.down);
    for (; rowsRead_ < end; rowsRead_++) {
        ReadStoredRow(picture_.rows, stored_.get(), h.bytesPerLine);
        mode.expand(pixels_.get(), stored_.get(), h.width, 0);
        for (int d = 0; d < dots_.across; d++)
            for (int x = first_[d]; x < first_[d + 1]; x++) counts_[size_t(d) * mode.colours + pixels_[x]]++;
    }
    for (int d = 0; d < dots_.across; d++) {
        // max_element finds the first of equal counts: the lowest value.
        const uint32_t* count = &counts_[size_t(d) * mode.colours];
        values[d] = uint8_t(std::max_element(count, count + mode.colours) - count);
    }
    dotRow_++;
}
