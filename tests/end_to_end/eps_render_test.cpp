// EPS documents as Ghostscript renders them: the document's own run-length
// decoding runs in a real PostScript interpreter, and every pixel it paints
// is compared with the picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "support.h"

namespace {

// Stored bytes a row of `width` pixels needs in a mode.

// The "%g %g translate" line's numbers, negated: the PostScript that moves
// the picture's lower left corner to the device origin.
std::string UndoTranslate(const std::string& document) {
    std::istringstream lines(document);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string x, y, op;
        if (words >> x >> y >> op && op == "translate") return "-" + x + " -" + y + " translate";
    }
    return "";
}

// Ghostscript's PPM header carries a comment line, which ParsePPM does not take.
std::string WithoutComments(std::string ppm) {
    while (ppm.size() > 3 && ppm.compare(0, 3, "P6\n") == 0 && ppm[3] == '#') {
        size_t end = ppm.find('\n', 3);
        if (end == std::string::npos) break;
        ppm.erase(3, end - 2);
    }
    return ppm;
}

// At 75 dots per inch a picture pixel (0.96 point) is exactly one device
// pixel, so with the picture moved to the origin and a page of its own size
// the rendered page is the picture.
void ExpectRendersTo(const std::string& eps, int mode, int width, int height, int bytesPerLine,
                     const Bytes& rows) {
    Bytes document = ReadFile(eps);
    std::string undo = UndoTranslate(std::string(document.begin(), document.end()));
    ASSERT_FALSE(undo.empty());
    RunResult rendered = RunTool({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=ppmraw", "-r75",
                                  "-g" + std::to_string(width) + "x" + std::to_string(height),
                                  "-sstdout=%stderr", "-sOutputFile=-", "-c", undo, "-f", eps});
    ASSERT_EQ(rendered.status, 0) << rendered.err;
    ASSERT_EQ(rendered.err, "");
    std::optional<RgbImage> image = ParsePPM(WithoutComments(rendered.out));
    ExpectStoredPixels(image, mode, width, height, bytesPerLine, rows);
}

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
            ExpectRendersTo(dir / "pic.eps", m.mode, width, height, bytesPerLine, rows);
        }
    }
}

}  // namespace
