// Files of every mode and a range of widths, converted by the program and
// read by independent decoders: every pixel each decoder sees is the colour
// the stored rows give it.
#include <gtest/gtest.h>

#include <algorithm>

#include "format_decoders.h"

namespace {

// Stored rows for a sweep: noise, and in some, long runs or strings too.
enum class Rows {
    Noise,
    HalfRun,      // the first half of each row one byte, different in each row
    LastGroupSet, // every pixel of the last group set, so a missed last column shows
};

// One writer's pictures: every mode at each width, for each decoder.
struct Sweep {
    const char* name;
    char letter;
    std::vector<const Decoder*> decoders;
    std::vector<int> widths;
    int height;
    Rows rows;
    uint8_t runStep = 0;  // HalfRun: row y's run byte is y times this
    bool slack = true;    // odd widths have 3 bytes after their pixels that are stored but not shown
};

const Sweep Sweeps[] = {
    {"PCX", 'x', {&Pcxtoppm}, {1, 13, 100, 512, 640}, 7, Rows::HalfRun, 0x55},
    {"BMP", 'b', {&Pillow, &Bmptopnm}, {1, 3, 13, 100, 333, 512}, 7, Rows::Noise},
    {"GIF", 'g', {&Giflib, &Pillow}, {1, 13, 510, 512, 1023}, 9, Rows::HalfRun, 0x33},
    // Noise long enough to fill the string table dozens of times.
    {"GIFTableResets", 'g', {&Giflib, &Pillow}, {2045}, 300, Rows::Noise, 0, false},
    {"GIFWidest", 'g', {&Giflib, &Pillow}, {32767}, 2, Rows::LastGroupSet, 0, false},
};

struct DecodeCase {
    const Sweep* sweep;
    const Decoder* decoder;
    int mode;
    int width;
};

std::string CaseName(const DecodeCase& c) {
    return std::string(c.sweep->name) + "_" + c.decoder->name + "_Mode" + std::to_string(c.mode) + "_Width" +
           std::to_string(c.width);
}

void PrintTo(const DecodeCase& c, std::ostream* os) { *os << CaseName(c); }

std::vector<DecodeCase> Cases() {
    std::vector<DecodeCase> cases;
    for (const Sweep& s : Sweeps)
        for (const Decoder* d : s.decoders)
            for (int mode : {2, 0, 8})
                for (int width : s.widths) cases.push_back({&s, d, mode, width});
    return cases;
}

Bytes MakeRows(const DecodeCase& c, int bytesPerLine) {
    const int height = c.sweep->height;
    Bytes rows = RandomBytes(size_t(height * bytesPerLine), uint32_t(c.mode * 1000 + c.width));
    const int groupBytes = c.mode == 2 ? 1 : 2;
    for (int y = 0; y < height; y++) {
        auto row = rows.begin() + y * bytesPerLine;
        if (c.sweep->rows == Rows::HalfRun) std::fill_n(row, bytesPerLine / 2, uint8_t(c.sweep->runStep * y));
        if (c.sweep->rows == Rows::LastGroupSet) std::fill_n(row + bytesPerLine - groupBytes, groupBytes, 0xFF);
    }
    return rows;
}

class Decode : public testing::TestWithParam<DecodeCase> {};

TEST_P(Decode, EveryPixelIsTheStoredOne) {
    const DecodeCase& c = GetParam();
    const OutputFormat& format = *FindOutputFormat(c.sweep->letter);
    const int height = c.sweep->height;
    const int bytesPerLine = NeededBytes(c.mode, c.width) + (c.sweep->slack && c.width % 2 ? 3 : 0);
    const Bytes rows = MakeRows(c, bytesPerLine);
    TempDir dir;
    const std::string file = dir / (std::string("pic") + format.extension);
    WriteFile(dir / "pic", MakePicture(c.width, height, bytesPerLine, c.mode, rows));
    RunResult r = RunKavlo({std::string("-") + format.letter, dir / "pic", file});
    ASSERT_EQ(r.status, 0) << r.err;

    ExpectSamePicture(c.decoder->decode(file, format, c.width, height),
                      Shown(format, c.mode, c.width, height, bytesPerLine, rows));
}

INSTANTIATE_TEST_SUITE_P(EveryMode, Decode, testing::ValuesIn(Cases()),
                         [](const auto& info) { return CaseName(info.param); });

}  // namespace
