// EPS documents as Ghostscript renders them: the document's own run-length
// decoding runs in a real PostScript interpreter, and every pixel it paints
// is compared with the picture.
#include <gtest/gtest.h>

#include <algorithm>

#include "decoders.h"

namespace {

// Rows of three kinds: noise; one byte repeated across the row, which makes
// every plane row a single value (and long runs, the same over two rows);
// and stretches of 1 to 6 equal bytes, which split literal runs.
Bytes MixedRows(int height, int bytesPerLine, uint32_t seed) {
    Bytes rows = RandomBytes(size_t(height * bytesPerLine), seed);
    Bytes choice = RandomBytes(size_t(height * bytesPerLine), seed + 1);
    const int kinds[] = {0, 1, 1, 2, 0, 1, 2, 2, 1};
    for (int y = 0; y < height; y++) {
        auto row = rows.begin() + y * bytesPerLine;
        if (kinds[y % 9] == 1) {
            std::fill_n(row, bytesPerLine, uint8_t(y < 5 ? 0xAA : 0xFF));
        } else if (kinds[y % 9] == 2) {
            for (int x = 0; x < bytesPerLine;) {
                int n = std::min(1 + choice[size_t(y * bytesPerLine + x)] % 6, bytesPerLine - x);
                std::fill_n(row + x, n, row[x]);
                x += n;
            }
        }
    }
    return rows;
}

TEST(EPSRender, GhostscriptPaintsThePicturesPixels) {
    TempDir dir;
    // Widths up to 605 pixels keep the natural size. At 601 the plane rows of
    // 4 colours are 151 bytes, so runs reach the longest, 128 bytes; those
    // of 2 colours are 76 bytes.
    const struct {
        int mode;
        int longWidth;
    } modes[] = {{2, 601}, {0, 601}, {8, 301}};
    for (const auto& m : modes) {
        for (int width : {1, 13, 100, m.longWidth}) {
            SCOPED_TRACE("mode " + std::to_string(m.mode) + " width " + std::to_string(width));
            // Odd slack after the pixels: bytes that are stored but not shown.
            int bytesPerLine = NeededBytes(m.mode, width) + (width % 2 ? 3 : 0);
            const int height = 9;
            Bytes rows = MixedRows(height, bytesPerLine, uint32_t(m.mode * 1000 + width));
            WriteFile(dir / "pic", MakePicture(width, height, bytesPerLine, m.mode, rows));
            RunResult r = RunKavlo({"-s", dir / "pic", dir / "pic.eps"});
            ASSERT_EQ(r.status, 0) << r.err;
            ExpectStoredPixels(RenderWithGhostscript(dir / "pic.eps", width, height), m.mode, width, height,
                               bytesPerLine, rows);
        }
    }
}

}  // namespace
