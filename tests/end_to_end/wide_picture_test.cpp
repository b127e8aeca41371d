// Wide pictures, 8191 to 32767 pixels, in every mode through the program to
// every format: rows of long runs broken by short noise. The PCX writer
// gathers its coded bytes in a buffer of 16 KB that it writes out whenever it
// is full, and a long run that ended near the buffer's end was once stored
// past it. PCX files are compared byte for byte with the plain writer's, and
// a sweep puts the end of a long run at every offset of a 16 KB block of
// coded bytes; every other format's files are read by independent decoders.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "format_choices.h"
#include "format_decoders.h"
#include "formats/pcx_runs.h"
#include "reference.h"

namespace {

// Runs of this many bytes or more code to 42 bytes or more, 2 for each 63:
// more than one step of the PCX coder may store (PCXMostStep), so a coder
// that wrote such a run in one step would store past the room its buffer
// keeps free.
constexpr int LongRun = 1300;
// The coded bytes the PCX writer's buffer holds.
constexpr size_t Block = sizeof(PCXRuns::bytes);

// Stored rows of runs of equal bytes, each followed by 1 to 4 bytes of
// noise, carried on from row to row. The longest a run may be is 9, 90, 900
// or 9000 bytes, chosen afresh for each run, so that short runs come between
// long ones.
Bytes RunsAndNoise(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    const uint8_t values[] = {0x00, 0xFF, 0x55, 0xAA};
    const unsigned longest[] = {9, 90, 900, 9000};
    Bytes bytes;
    while (bytes.size() < size) {
        // One draw a statement, so that every compiler draws them in order.
        const unsigned most = longest[random() % 4];
        const unsigned length = 1 + random() % most;
        bytes.insert(bytes.end(), length, values[random() % 4]);
        for (unsigned n = 1 + random() % 4; n > 0; n--) bytes.push_back(uint8_t(random()));
    }
    bytes.resize(size);
    return bytes;
}

// The PCX plane rows of the sweep, 4096 bytes each (32767 pixels): a noise
// byte, a long run, 1 to 9 noise bytes and a second long run to the row's
// end. A run codes to 2 bytes for each 63 bytes and for a part of 2 to 62
// bytes left over, a noise byte to itself, so where each run's coded bytes
// end is known as the rows are chosen. Each row takes, of the lengths its
// first run and its noise may have, lengths that end its two runs at offsets
// of a 16 KB block where no long run has ended yet, as many of the two as
// any lengths do (one such choice at random, from a fixed seed); rows are
// added until long runs have ended at every offset, which the test checks in
// the plain writer's file.
//
// Rows all alike would not do. The writer writes its buffer out when it is
// too full for another step, a little short of 16 KB, and a coder may find
// that only where a run ends; with rows all alike its blocks then all end at
// the same place in them, and a coder that stores too much elsewhere passes,
// as the one that wrote a long run in one step did with rows of one, two or
// three equal runs. Chosen so, the rows' coded lengths differ from row to
// row, and so do the places where the blocks end.
//
// A plane row of 8 colours shows each bit twice, its pixels being stored two
// wide, and the last byte of a row 32767 pixels wide loses its last bit:
// every byte below is such, the second run's even.
constexpr int SweepPlaneBytes = 4096;

std::vector<Bytes> SweepPlaneRows() {
    auto coded = [](int run) { return 2 * ((run + 62) / 63); };
    std::mt19937 random(1);
    std::vector<bool> ended(Block);
    size_t left = Block, at = 0;  // `at`: the coded offset where the next row starts
    std::vector<Bytes> rows;
    // Rows come in sixes, so that the same rows make whole pictures in every
    // mode; and stop at a bound, should some offset never be reached.
    while ((left > 0 || rows.size() % 6) && rows.size() < 100000) {
        struct Choice {
            int first, noise;
        };
        std::vector<Choice> best;
        int bestNew = -1;
        for (int pieces = LongRun / 63 + 1; pieces * 63 <= SweepPlaneBytes - LongRun; pieces++) {
            for (int first : {63 * (pieces - 1) + 2, 63 * pieces}) {
                for (int noise = 1; noise <= 9; noise++) {
                    const int second = SweepPlaneBytes - 1 - first - noise;
                    if (first < LongRun || second < LongRun || second % 63 == 1) continue;
                    const size_t firstEnd = (at + 1 + size_t(coded(first))) % Block;
                    const size_t secondEnd = (at + 1 + size_t(coded(first) + noise + coded(second))) % Block;
                    const int fresh = !ended[firstEnd] + (!ended[secondEnd] && secondEnd != firstEnd);
                    if (fresh > bestNew) {
                        best.clear();
                        bestNew = fresh;
                    }
                    if (fresh == bestNew) best.push_back({first, noise});
                }
            }
        }
        const Choice c = best[random() % best.size()];
        const int second = SweepPlaneBytes - 1 - c.first - c.noise;
        const bool odd = rows.size() % 2;
        Bytes row = {0x30};
        row.insert(row.end(), size_t(c.first), odd ? 0x33 : 0xFF);
        for (int k = 0; k < c.noise; k++) row.push_back(k % 2 ? 0x30 : 0x0C);
        row.insert(row.end(), size_t(second), odd ? 0xCC : 0x00);
        rows.push_back(row);

        const size_t firstEnd = at + 1 + size_t(coded(c.first));
        at = firstEnd + size_t(c.noise + coded(second));
        for (size_t end : {firstEnd % Block, at % Block}) {
            if (!ended[end]) {
                ended[end] = true;
                left--;
            }
        }
    }
    return rows;
}

// The stored rows whose PCX plane rows are `planeRows`, in turn, read from
// the stored layout: plane k holds bit k of each pixel value. Pairs of bytes
// hold 8 pixels in 4 colours, green's bits in the first and red's in the
// second; in 8 colours they hold 4, each shown two pixels wide, red in the
// even bits of the second byte, green in the even bits of the first and blue
// in the odd bits of the second.
Bytes StoredOfPlanes(int mode, const std::vector<Bytes>& planeRows) {
    Bytes stored;
    const int planes = mode == 2 ? 1 : mode == 0 ? 2 : 3;
    for (size_t r = 0; r + size_t(planes) <= planeRows.size(); r += size_t(planes)) {
        const Bytes& plane0 = planeRows[r];
        if (mode == 2) {
            stored.insert(stored.end(), plane0.begin(), plane0.end());
            continue;
        }
        const Bytes& plane1 = planeRows[r + 1];
        for (size_t g = 0; g < plane0.size(); g++) {
            stored.push_back(plane1[g]);
            stored.push_back(mode == 0 ? plane0[g] : uint8_t((plane0[g] & 0xAA) | (planeRows[r + 2][g] & 0x55)));
        }
    }
    return stored;
}

// The offsets in a block at which long runs end in a PCX file's coded bytes,
// `planeBytes` to a plane row, each counted from the first coded byte to just
// past the run's last.
std::vector<bool> LongRunEnds(const Bytes& pcx, int planeBytes) {
    std::vector<bool> ended(Block);
    size_t decoded = 0, length = 0;  // bytes of the plane row so far, of the run so far
    int value = -1;
    for (size_t at = 128; at < pcx.size();) {
        int count = 1;
        if (pcx[at] >= 0xC0 && at + 1 < pcx.size()) count = pcx[at++] - 0xC0;
        const int piece = pcx[at++];
        length = piece == value ? length + size_t(count) : size_t(count);
        value = piece;
        decoded += size_t(count);
        const bool rowEnds = decoded % size_t(planeBytes) == 0;
        const size_t next = at < pcx.size() && pcx[at] >= 0xC0 ? at + 1 : at;  // the next piece's value
        const bool runEnds = rowEnds || next >= pcx.size() || pcx[next] != value;
        if (runEnds && length >= LongRun) ended[(at - 128) % Block] = true;
        if (rowEnds) value = -1;
    }
    return ended;
}

enum class Rows {
    RunsAndNoise,
    Sweep,  // the sweep's plane rows, 32767 pixels wide
};

struct WideCase {
    FormatChoice choice;
    const Decoder* decoder;  // null: the file is compared with the plain PCX writer's
    Rows rows;
    int mode;
    int width;
    int height;  // of RunsAndNoise
};

std::string CaseName(const WideCase& c) {
    std::string name = c.choice.name;
    if (c.decoder) name += std::string("_") + c.decoder->name;
    name += "_Mode" + std::to_string(c.mode);
    return name + (c.rows == Rows::Sweep ? "_Sweep" : "_Width" + std::to_string(c.width));
}

void PrintTo(const WideCase& c, std::ostream* os) { *os << CaseName(c); }

// The decoders that read each format's files but PCX's.
std::vector<const Decoder*> DecodersOf(const OutputFormat& format) {
    const std::string name = format.name;
    if (name == "BMP") return {&Pillow, &Bmptopnm};
    if (name == "GIF") return {&Giflib, &Pillow};
    if (name == "EPS") return {&Ghostscript};
    return {&Pillow};  // PNG, TIFF
}

// PCX, whose run coder the widest rows test hardest, in pictures of a few
// hundred rows and in the sweep, in every mode; the other formats in fewer
// pictures of a few rows, which their decoders read in a fraction of a
// second even 32767 pixels wide.
std::vector<WideCase> Cases() {
    std::vector<WideCase> cases;
    for (const FormatChoice& choice : FormatChoices()) {
        const bool pcx = std::string(choice.format->name) == "PCX";
        const std::vector<const Decoder*> decoders = pcx ? std::vector<const Decoder*>{nullptr}
                                                         : DecodersOf(*choice.format);
        const std::vector<int> widths = pcx ? std::vector<int>{8191, 8192, 16385, 32767}
                                            : std::vector<int>{8191, 16385, 32767};
        for (const Decoder* decoder : decoders) {
            for (int mode : {2, 0, 8}) {
                for (int width : widths)
                    cases.push_back({choice, decoder, Rows::RunsAndNoise, mode, width, pcx ? 300 : 8});
                if (pcx) cases.push_back({choice, decoder, Rows::Sweep, mode, 32767, 0});
            }
        }
    }
    return cases;
}

class WidePicture : public testing::TestWithParam<WideCase> {};

TEST_P(WidePicture, ConvertsAsTheReferencesDo) {
    const WideCase& c = GetParam();
    const int width = c.width;
    const int bytesPerLine = NeededBytes(c.mode, width);
    Bytes rows;
    if (c.rows == Rows::Sweep) rows = StoredOfPlanes(c.mode, SweepPlaneRows());
    else rows = RunsAndNoise(size_t(c.height) * size_t(bytesPerLine), uint32_t(c.mode * 100000 + width));
    const int height = int(rows.size() / size_t(bytesPerLine));
    ASSERT_LE(height, 32767);

    TempDir dir;
    WriteFile(dir / "pic", MakePicture(width, height, bytesPerLine, c.mode, rows));
    const std::string out = dir / "out";
    RunResult r = RunKavlo({c.choice.option, dir / "pic", out});
    ASSERT_EQ(r.status, 0) << "signal " << r.signal << ": " << r.err;
    const std::string size = "Size " + std::to_string(width) + " x " + std::to_string(height) + " (" +
                             std::to_string(bytesPerLine) + "), " + std::to_string(Colours(c.mode)) + "\n";
    // The GIF notice follows the size line.
    if (c.choice.format->notice) EXPECT_EQ(r.err.substr(0, size.size()), size);
    else EXPECT_EQ(r.err, size);

    if (c.decoder) {
        ExpectSamePicture(c.decoder->decode(out, *c.choice.format, width, height),
                          Shown(*c.choice.format, c.mode, width, height, bytesPerLine, rows));
        return;
    }
    const Bytes plain = WrittenInMemory(PlainWritePCX, rows, width, height, bytesPerLine, c.mode);
    if (c.rows == Rows::Sweep) {
        const std::vector<bool> ended = LongRunEnds(plain, SweepPlaneBytes);
        const long missing = std::count(ended.begin(), ended.end(), false);
        EXPECT_EQ(missing, 0) << "no long run ends at offset "
                              << std::find(ended.begin(), ended.end(), false) - ended.begin() << " nor at "
                              << missing - 1 << " others";
    }
    const Bytes file = ReadFile(out);
    const auto differ = std::mismatch(file.begin(), file.end(), plain.begin(), plain.end()).first;
    EXPECT_TRUE(file == plain) << "the file has " << file.size() << " bytes, the plain writer's " << plain.size()
                               << "; they differ first at byte " << differ - file.begin();
}

INSTANTIATE_TEST_SUITE_P(EveryFormat, WidePicture, testing::ValuesIn(Cases()),
                         [](const auto& info) { return CaseName(info.param); });

}  // namespace
