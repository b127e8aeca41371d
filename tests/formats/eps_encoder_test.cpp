#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/eps_encoder.h"
#include "memstream.h"

namespace {

Bytes Counting(int first, int last) {
    Bytes b;
    for (int v = first; v <= last; v++) b.push_back(uint8_t(v));
    return b;
}

constexpr char Closing[] = "\ngrestore\nshowpage\n%%Trailer\n";

// Encodes whole bytes (two 4-bit samples each), one plane row per entry, and
// returns the text up to the closing lines.
std::string Encode(const std::vector<Bytes>& planeRows) {
    OutputCapture out;
    EPSEncoder encoder;
    EPSResetEncoder(encoder, 4);
    for (const Bytes& row : planeRows) {
        for (uint8_t b : row) {
            EPSPutSample(encoder, out.file, b >> 4);
            EPSPutSample(encoder, out.file, b & 15);
        }
        EPSEndPlaneRow(encoder, out.file);
    }
    EPSFinish(encoder, out.file);
    Bytes bytes = out.bytes();
    std::string text(bytes.begin(), bytes.end());
    const std::string closing = Closing;
    EXPECT_TRUE(text.size() >= closing.size() && text.ends_with(closing)) << text;
    return text.substr(0, text.size() - std::min(text.size(), closing.size()));
}

// The bytes that lower-case hexadecimal text carries, line feeds skipped.
Bytes HexBytes(const std::string& text) {
    static const std::string digits = "0123456789abcdef";
    Bytes bytes;
    std::string pair;
    for (char c : text) {
        if (c == '\n') continue;
        size_t d = digits.find(c);
        if (d == std::string::npos) {
            ADD_FAILURE() << "not a lower-case hex digit: '" << c << "'";
            return {};
        }
        pair += c;
        if (pair.size() == 2) {
            bytes.push_back(uint8_t(digits.find(pair[0]) * 16 + d));
            pair.clear();
        }
    }
    EXPECT_TRUE(pair.empty()) << "odd number of digits";
    return bytes;
}

struct RunCase {
    const char* name;
    std::vector<Bytes> planeRows;
    Bytes written;
};

void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

class EPSRuns : public testing::TestWithParam<RunCase> {};

TEST_P(EPSRuns, CodeThePlaneRowsAsRuns) {
    EXPECT_EQ(HexBytes(Encode(GetParam().planeRows)), GetParam().written);
}

INSTANTIATE_TEST_SUITE_P(
    EPSRunBuilder, EPSRuns,
    testing::Values(
        RunCase{"EmptyRow", {{}}, {}},
        RunCase{"SingleByteIsRepeatOfOne", {{0x05}}, {0xff, 0x05}},
        RunCase{"Pair", {{0x05, 0x05}}, {0xfe, 0x05}},
        RunCase{"Three", {{0x11, 0x11, 0x11}}, {0xfd, 0x11}},
        RunCase{"Four", {{0x11, 0x11, 0x11, 0x11}}, {0xfc, 0x11}},
        RunCase{"ThreeThenOther", {{1, 1, 1, 2}}, {0xfd, 1, 0xff, 2}},
        RunCase{"Literal", {{1, 2, 3}}, {0x02, 1, 2, 3}},
        RunCase{"PairStartsLiteral", {{1, 1, 2}}, {0x02, 1, 1, 2}},
        RunCase{"PairsInLiteral", {{1, 1, 2, 2}}, {0x03, 1, 1, 2, 2}},
        RunCase{"ThreeEqualStayLiteral", {{1, 2, 3, 3, 3, 4}}, {0x05, 1, 2, 3, 3, 3, 4}},
        RunCase{"FourthEqualSplitsLiteral", {{1, 2, 2, 2, 2}}, {0x00, 1, 0xfc, 2}},
        RunCase{"SplitRepeatGrows", {{1, 2, 2, 2, 2, 2, 3}}, {0x00, 1, 0xfb, 2, 0xff, 3}},
        RunCase{"FullRepeat", {Repeat(128, 9)}, {0x80, 9}},
        RunCase{"RepeatPastFull", {Repeat(129, 9)}, {0x80, 9, 0xff, 9}},
        RunCase{"FullLiteral", {Counting(0, 127)}, Concat({{0x7f}, Counting(0, 127)})},
        RunCase{"SplitAfterFullLiteral", {Concat({Counting(1, 127), Repeat(4, 0)})},
                Concat({{0x7f}, Counting(1, 127), {0x00, 0xfd, 0x00}})},
        RunCase{"LiteralEndsWithRow", {{1, 7, 7}, {7, 7, 2}},
                {0x02, 1, 7, 7, 0x02, 7, 7, 2}},
        RunCase{"RepeatEndsWithRow", {{7, 7}, {7, 7}}, {0xfe, 7, 0xfe, 7}}),
    [](const testing::TestParamInfo<RunCase>& info) { return std::string(info.param.name); });

TEST(EPSSamplePacker, FirstSampleInTheMostSignificantBits) {
    const struct {
        int bits;
        std::vector<int> samples;
        Bytes written;
    } cases[] = {
        {1, {1, 0, 1, 0, 1, 0, 1, 0}, {0xff, 0xaa}},
        {1, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, {0x01, 0x80, 0x01}},
        {2, {3, 0, 0, 3}, {0xff, 0xc3}},
        {2, {1, 2, 3, 0, 0, 1, 2, 3}, {0x01, 0x6c, 0x1b}},
        {4, {15, 0}, {0xff, 0xf0}},
        {4, {1, 2, 3, 4}, {0x01, 0x12, 0x34}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.bits) + " bits, " + std::to_string(c.samples.size()) + " samples");
        OutputCapture out;
        EPSEncoder encoder;
        EPSResetEncoder(encoder, c.bits);
        for (int s : c.samples) EPSPutSample(encoder, out.file, s);
        EPSFinish(encoder, out.file);
        Bytes bytes = out.bytes();
        std::string text(bytes.begin(), bytes.end());
        EXPECT_EQ(HexBytes(text.substr(0, text.find('\n'))), c.written);
    }
}

// The length of each line of `text`.
std::vector<size_t> LineLengths(const std::string& text) {
    std::vector<size_t> lengths;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lengths.push_back(end - start);
        start = end + 1;
    }
    return lengths;
}

TEST(EPSHexLines, ThirtyBytesALineAcrossPlaneRows) {
    const struct {
        std::vector<int> literalRows;  // bytes in each plane row, all different
        std::vector<size_t> lines;     // digits on each line
    } cases[] = {
        {{29}, {60}},             // exactly one full line: no line feed after it
        {{29, 0}, {60}},          // an empty plane row writes nothing
        {{29, 1}, {60, 4}},       // the 31st byte opens a line, across plane rows
        {{100}, {60, 60, 60, 22}},
        {{20, 20}, {60, 24}},
    };
    for (const auto& c : cases) {
        std::vector<Bytes> rows;
        for (int n : c.literalRows) rows.push_back(Counting(1, n));
        // A single byte codes as a repeat run of one: two bytes like a
        // literal run of one, so the counts above hold for it too.
        EXPECT_EQ(LineLengths(Encode(rows)), c.lines) << c.literalRows.size() << " rows";
    }
}

TEST(EPSFinish, ImageWithoutRowsWritesNoDigits) {
    OutputCapture out;
    EPSEncoder encoder;
    EPSResetEncoder(encoder, 2);
    EPSFinish(encoder, out.file);
    Bytes bytes = out.bytes();
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), Closing);
}

// An encoder left in the middle of an image (a half-filled byte, an open
// literal run, a part-filled line) writes after a reset exactly what a new
// one writes.
TEST(EPSResetEncoder, ForgetsTheImageBefore) {
    auto encodeAfter = [](bool used) {
        OutputCapture out;
        EPSEncoder encoder;
        if (used) {
            OutputCapture discarded;
            EPSResetEncoder(encoder, 1);
            for (int i = 0; i < 80; i++) EPSPutSample(encoder, discarded.file, (i / 8 + i % 3) % 2);
            EPSEndPlaneRow(encoder, discarded.file);
            for (int i = 0; i < 37; i++) EPSPutSample(encoder, discarded.file, (i / 8 + i % 3) % 2);
        }
        EPSResetEncoder(encoder, 2);
        for (int i = 0; i < 4 * 40; i++) EPSPutSample(encoder, out.file, i * 7 / 3 % 4);
        EPSFinish(encoder, out.file);
        return out.bytes();
    };
    EXPECT_EQ(encodeAfter(true), encodeAfter(false));
}

}  // namespace
