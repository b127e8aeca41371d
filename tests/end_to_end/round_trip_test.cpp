// The round trip: a screen picture P written as PCX, GIF, TIFF, PNG or BMP
// and made into a screen picture P2 again shows P's pixels in P's mode, with
// the least row length, and converts to every format byte for byte as P
// does. GIF's rows are widened to a multiple of 4, so from a GIF the widened
// picture comes back; and a GIF shows those added columns from the stored
// row, so P's bits there must be 0, as in any picture to-picture makes,
// for P2's GIF to be P's.
#include <gtest/gtest.h>

#include "formats/output_formats.h"
#include "support.h"

namespace {

struct Source {
    const char* name;
    std::string option;  // that writes it
};

const Source Sources[] = {{"PCX", "-x"}, {"GIF", "-g"}, {"TIFFNone", "-Tn"}, {"TIFFPackBits", "-Tp"},
                          {"TIFFLZW", "-t"}, {"PNG", "-p"}, {"BMP", "-b"}};

// Every format and variant the program writes.
std::vector<std::string> TargetOptions() {
    std::vector<std::string> options;
    for (const OutputFormat& f : OutputFormats()) {
        if (f.letter) options.push_back(std::string("-") + f.option);  // the screen picture has none
    }
    return options;
}

struct Header {
    int width, height, bytesPerLine, mode;
};

Header ReadHeader(const Bytes& pic) {
    auto field = [&](int at) { return pic[size_t(at)] << 8 | pic[size_t(at) + 1]; };
    return {field(2), field(4), field(6), pic[8]};
}

Bytes Convert(const std::string& option, const std::string& pic, const std::string& out) {
    RunResult r = RunKavlo({option, pic, out});
    EXPECT_EQ(r.status, 0) << option << " " << pic << ": " << r.err;
    return ReadFile(out);
}

// Clears the bits of pixel x of a stored row.
void ClearPixel(uint8_t* row, int mode, int x) {
    switch (mode) {
        case 2: row[x / 8] &= uint8_t(~(0x80 >> x % 8)); return;
        case 0:
            row[2 * (x / 8)] &= uint8_t(~(0x80 >> x % 8));
            row[2 * (x / 8) + 1] &= uint8_t(~(0x80 >> x % 8));
            return;
        default: {
            const int stored = x / 2, i = stored % 4;
            row[2 * (stored / 4)] &= uint8_t(~(0x80 >> 2 * i));
            row[2 * (stored / 4) + 1] &= uint8_t(~(0xC0 >> 2 * i));
        }
    }
}

using RoundTripParam = std::tuple<int, Source>;

class RoundTrip : public testing::TestWithParam<RoundTripParam> {};

TEST_P(RoundTrip, GivesThePictureBack) {
    const auto& [mode, source] = GetParam();
    const bool gif = std::string(source.name) == "GIF";
    // A width GIF keeps and an odd one, rows longer than they need to be;
    // the bits past the pixels are random like the rest, but for the
    // columns a GIF adds.
    for (const int width : {36, 37}) {
        SCOPED_TRACE("width " + std::to_string(width));
        TempDir dir;
        const int height = 9, bytesPerLine = NeededBytes(mode, width) + (width % 2 ? 2 : 0);
        Bytes rows = RandomBytes(size_t(height * bytesPerLine), uint32_t(mode * 1000 + width));
        for (int y = 0; y < height; y++)
            for (int x = mode == 8 ? (width + 1) / 2 * 2 : width; x % 4; x++)
                ClearPixel(&rows[size_t(y * bytesPerLine)], mode, x);
        WriteFile(dir / "p.pic", MakePicture(width, height, bytesPerLine, mode, rows));
        Convert(source.option, dir / "p.pic", dir / "file");
        RunResult back = RunKavlo({"--to-picture", dir / "file", dir / "p2.pic"});
        ASSERT_EQ(back.status, 0) << back.err;

        const Bytes p2 = ReadFile(dir / "p2.pic");
        ASSERT_GE(p2.size(), 10u);
        const Header h = ReadHeader(p2);
        const int width2 = gif ? (width + 3) / 4 * 4 : width;
        EXPECT_EQ(h.width, width2);
        EXPECT_EQ(h.height, height);
        EXPECT_EQ(h.mode, mode);
        ASSERT_EQ(h.bytesPerLine, NeededBytes(mode, width2));
        ASSERT_EQ(p2.size(), 10 + size_t(height) * size_t(h.bytesPerLine));
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++)
                ASSERT_EQ(StoredPixel(&p2[10 + size_t(y * h.bytesPerLine)], mode, x),
                          StoredPixel(&rows[size_t(y * bytesPerLine)], mode, x))
                    << "pixel " << x << "," << y;
        if (width2 != width) continue;
        for (const std::string& target : TargetOptions())
            EXPECT_EQ(Convert(target, dir / "p2.pic", dir / "from_p2"), Convert(target, dir / "p.pic", dir / "from_p"))
                << target;
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, RoundTrip, testing::Combine(testing::Values(2, 0, 8), testing::ValuesIn(Sources)),
                         [](const testing::TestParamInfo<RoundTripParam>& info) {
                             return "Mode" + std::to_string(std::get<0>(info.param)) + std::get<1>(info.param).name;
                         });

}  // namespace
