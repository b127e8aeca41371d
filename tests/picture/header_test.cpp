// The picture header from its bytes: the fields it gives or the refusal the
// user reads, the short inputs that are neither a header nor a dump, the
// values a headerless dump gets, and the bytes a header is written as.
#include <gtest/gtest.h>

#include <string>

#include "commands/setting_words.h"
#include "picture/failure.h"
#include "picture/header.h"
#include "picture/picture.h"
#include "support.h"

namespace {

// Puts the five fields into one line of text, so that the tests below compare a whole header as a
// single string and a failure shows all of them at once. std::to_string prints mode and spare as
// numbers, so a spare byte of 0xA5 reads "spare 165". The expected outcomes repeat this wording
// exactly, so a change here means changing them too.
std::string Describe(const PictureHeader& h) {
    return std::to_string(h.width) + "x" + std::to_string(h.height) + ", " + std::to_string(h.bytesPerLine) +
           " bytes per line, mode " + std::to_string(h.mode) + ", spare " + std::to_string(h.spare);
}

// What the program makes of an input's first bytes, with the header's check:
// "incomplete", "no header" (a dump), the fields and colours of an accepted
// header, or the refusal's text.
std::string Outcome(const Bytes& bytes, bool fromDump = false) {
    // Asked before the parse, because an empty parse result is reported as "no header": a lone
    // 0x4A must come out as "incomplete", not as a dump.
    if (IsIncompleteHeader(bytes.data(), bytes.size())) return "incomplete";
    std::optional<PictureHeader> h = ParsePictureHeader(bytes.data(), bytes.size());
    if (!h) return "no header";
    // Only a Failure counts as a refusal to compare; an exception of another type leaves the
    // function and fails the test.
    try {
        // "in.pic" stands in for the input's name and begins each refusal's text. The mode
        // returned supplies the colour count, so an accepted case also checks that the right mode
        // was found.
        const ColourMode& mode = CheckPictureHeader(*h, fromDump, "in.pic", CommandLineWords);
        return Describe(*h) + ": " + std::to_string(mode.colours) + " colours";
    } catch (const Failure& failure) {
        return failure.what();
    }
}

// One input and the exact text Outcome must give for it, whichever of its four kinds of answer
// that is.
struct HeaderCase {
    const char* name;
    Bytes bytes;
    std::string outcome;
};

// GoogleTest finds this by argument type and prints the case's name, not a dump of the struct's
// bytes.
void PrintTo(const HeaderCase& c, std::ostream* os) { *os << c.name; }

class HeaderBytes : public testing::TestWithParam<HeaderCase> {};

// fromDump keeps its default of false here, so the mode refusals carry no "(from -m)".
TEST_P(HeaderBytes, GiveTheFieldsOrTheRefusal) { EXPECT_EQ(Outcome(GetParam().bytes), GetParam().outcome); }

// The ten bytes are the magic 4A FC, then width, height and bytesPerLine as two bytes each, then
// mode and spare. The smallest bytesPerLine accepted depends on the mode. Two colours pack 8
// pixels a byte, so width 9 needs 2. The other modes store pairs of bytes that cover 8 columns:
// width 9 in four colours takes 2 pairs, 4 bytes, though 3 would hold its bits, and width 17 in
// eight colours takes 3 pairs, 6 bytes. The names become part of the test names, so they must be
// unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, HeaderBytes,
    testing::Values(
        HeaderCase{"FourColours", {0x4A, 0xFC, 0, 16, 0, 2, 0, 4, 0, 0},
                   "16x2, 4 bytes per line, mode 0, spare 0: 4 colours"},
        HeaderCase{"TwoColoursSpareKept", {0x4A, 0xFC, 0, 16, 0, 1, 0, 2, 2, 0xA5},
                   "16x1, 2 bytes per line, mode 2, spare 165: 2 colours"},
        HeaderCase{"EightColours", {0x4A, 0xFC, 0, 9, 0, 3, 0, 4, 8, 0},
                   "9x3, 4 bytes per line, mode 8, spare 0: 8 colours"},
        // Each field is its own big-endian pair, high byte first.
        HeaderCase{"HighBytes", {0x4A, 0xFC, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 2, 0},
                   "258x772, 1286 bytes per line, mode 2, spare 0: 2 colours"},
        HeaderCase{"RowsFollow", {0x4A, 0xFC, 0, 8, 0, 1, 0, 1, 2, 0, 0xFF, 0x4A, 0xFC},
                   "8x1, 1 bytes per line, mode 2, spare 0: 2 colours"},
        HeaderCase{"LargestFields", {0x4A, 0xFC, 0x7F, 0xFF, 0x7F, 0xFF, 0x7F, 0xFF, 0, 0},
                   "32767x32767, 32767 bytes per line, mode 0, spare 0: 4 colours"},
        HeaderCase{"NothingAtAll", {0x4A, 0xFC, 0, 0, 0, 0, 0, 0, 8, 0},
                   "0x0, 0 bytes per line, mode 8, spare 0: 8 colours"},
        HeaderCase{"ZeroWidthZeroBytes", {0x4A, 0xFC, 0, 0, 0, 5, 0, 0, 0, 0},
                   "0x5, 0 bytes per line, mode 0, spare 0: 4 colours"},
        HeaderCase{"ZeroHeight", {0x4A, 0xFC, 0, 8, 0, 0, 0, 1, 2, 0},
                   "8x0, 1 bytes per line, mode 2, spare 0: 2 colours"},
        HeaderCase{"MoreBytesThanNeeded", {0x4A, 0xFC, 0, 1, 0, 1, 0x7F, 0xFF, 8, 0},
                   "1x1, 32767 bytes per line, mode 8, spare 0: 8 colours"},

        HeaderCase{"ModeOne", {0x4A, 0xFC, 0, 8, 0, 1, 0, 2, 1, 0}, "in.pic: colour mode 1 is not 0, 2 or 8"},
        HeaderCase{"ModeFour", {0x4A, 0xFC, 0, 8, 0, 1, 0, 2, 4, 0}, "in.pic: colour mode 4 is not 0, 2 or 8"},
        HeaderCase{"Mode255", {0x4A, 0xFC, 0, 8, 0, 1, 0, 2, 0xFF, 0}, "in.pic: colour mode 255 is not 0, 2 or 8"},
        // The mode is looked at before the sizes.
        HeaderCase{"ModeBeforeSizes", {0x4A, 0xFC, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 3, 0},
                   "in.pic: colour mode 3 is not 0, 2 or 8"},

        HeaderCase{"WidthSignBit", {0x4A, 0xFC, 0x80, 0x00, 0, 1, 0, 2, 0, 0},
                   "in.pic: header width -32768 is negative"},
        HeaderCase{"HeightMinusOne", {0x4A, 0xFC, 0, 8, 0xFF, 0xFF, 0, 2, 0, 0},
                   "in.pic: header height -1 is negative"},
        HeaderCase{"HeightSignBit", {0x4A, 0xFC, 0, 8, 0x80, 0x00, 0, 2, 0, 0},
                   "in.pic: header height -32768 is negative"},
        HeaderCase{"BytesPerLineSignBit", {0x4A, 0xFC, 0, 8, 0, 1, 0x80, 0x00, 2, 0},
                   "in.pic: header bytesPerLine -32768 is negative"},
        HeaderCase{"BytesPerLineMinusOne", {0x4A, 0xFC, 0, 0, 0, 1, 0xFF, 0xFF, 2, 0},
                   "in.pic: header bytesPerLine -1 is negative"},
        // Width, height, bytesPerLine: the first negative one is named.
        HeaderCase{"WidthBeforeHeight", {0x4A, 0xFC, 0xFF, 0xFE, 0xFF, 0xFD, 0xFF, 0xFC, 2, 0},
                   "in.pic: header width -2 is negative"},
        HeaderCase{"HeightBeforeBytesPerLine", {0x4A, 0xFC, 0, 8, 0xFF, 0xFD, 0xFF, 0xFC, 2, 0},
                   "in.pic: header height -3 is negative"},

        HeaderCase{"TwoColoursOneByteShort", {0x4A, 0xFC, 0, 9, 0, 1, 0, 1, 2, 0},
                   "in.pic: header width 9 needs 2 bytes per line in 2 colours, but bytesPerLine is 1"},
        HeaderCase{"FourColoursOneByteShort", {0x4A, 0xFC, 0, 9, 0, 1, 0, 3, 0, 0},
                   "in.pic: header width 9 needs 4 bytes per line in 4 colours, but bytesPerLine is 3"},
        HeaderCase{"EightColoursOneByteShort", {0x4A, 0xFC, 0, 17, 0, 1, 0, 5, 8, 0},
                   "in.pic: header width 17 needs 6 bytes per line in 8 colours, but bytesPerLine is 5"},
        HeaderCase{"WidestWithNoBytes", {0x4A, 0xFC, 0x7F, 0xFF, 0, 1, 0, 0, 0, 0},
                   "in.pic: header width 32767 needs 8192 bytes per line in 4 colours, but bytesPerLine is 0"},
        HeaderCase{"WidestTwoColoursShort", {0x4A, 0xFC, 0x7F, 0xFF, 0, 1, 0x0F, 0xFF, 2, 0},
                   "in.pic: header width 32767 needs 4096 bytes per line in 2 colours, but bytesPerLine is 4095"},

        // An input that ends while it still agrees with the magic is not a dump.
        HeaderCase{"FirstMagicByte", {0x4A}, "incomplete"},
        HeaderCase{"MagicOnly", {0x4A, 0xFC}, "incomplete"},
        HeaderCase{"OneByteShort", {0x4A, 0xFC, 0, 8, 0, 1, 0, 1, 2}, "incomplete"},
        HeaderCase{"NoByte", {}, "no header"},
        HeaderCase{"OtherFirstByte", {0x4B}, "no header"},
        HeaderCase{"SecondByteDiffers", {0x4A, 0xFD}, "no header"},
        HeaderCase{"ShortWithoutMagic", {0x4A, 0x00, 0, 8, 0, 1, 0, 1, 2}, "no header"},
        HeaderCase{"MagicSwapped", {0xFC, 0x4A, 0, 8, 0, 1, 0, 1, 2, 0}, "no header"},
        HeaderCase{"NearMagic", {0x4A, 0xFD, 0, 8, 0, 1, 0, 1, 2, 0}, "no header"}),
    [](const testing::TestParamInfo<HeaderCase>& info) { return std::string(info.param.name); });

struct DumpCase {
    const char* name;
    // Only the number is passed on and no dump of that length is built, so even the longest case
    // costs no memory.
    uint64_t size;
    uint8_t mode;  // from -m
    std::string outcome;
};

void PrintTo(const DumpCase& c, std::ostream* os) { *os << c.name; }

class DumpHeaders : public testing::TestWithParam<DumpCase> {};

// A dump has no fields of its own to read, so its header is made from the size and the mode, then
// put through the same check as a parsed one.
TEST_P(DumpHeaders, TakeTheirHeightFromTheSize) {
    const DumpCase& c = GetParam();
    // Outside the try on purpose: a Failure thrown here would fail the test and not pass for the
    // check's refusal.
    const PictureHeader h = DumpHeader(c.size, c.mode);
    std::string outcome;
    try {
        // With fromDump true, a refused mode is reported as coming from -m, since no header byte
        // held it.
        outcome = Describe(h) + ": " + std::to_string(CheckPictureHeader(h, true, "in.pic", CommandLineWords).colours) + " colours";
    } catch (const Failure& failure) {
        outcome = failure.what();
    }
    EXPECT_EQ(outcome, c.outcome);
}

// The height is the size divided by 128, rounded up: 1 byte gives 1 line, 128 still give 1, and
// 129 give 2, the last one holding a single byte. Width and bytes per line stay 512 and 128 in
// each mode.
INSTANTIATE_TEST_SUITE_P(
    Cases, DumpHeaders,
    testing::Values(DumpCase{"OneByte", 1, 0, "512x1, 128 bytes per line, mode 0, spare 0: 4 colours"},
                    DumpCase{"OneLine", 128, 2, "512x1, 128 bytes per line, mode 2, spare 0: 2 colours"},
                    DumpCase{"PartLastLine", 129, 8, "512x2, 128 bytes per line, mode 8, spare 0: 8 colours"},
                    DumpCase{"LongestDump", uint64_t(MaxDumpLines) * DumpBytesPerLine, 0,
                             "512x32767, 128 bytes per line, mode 0, spare 0: 4 colours"},
                    DumpCase{"ModeFromOption", 256, 1, "in.pic: colour mode 1 (from -m) is not 0, 2 or 8"},
                    DumpCase{"Mode255FromOption", 256, 255, "in.pic: colour mode 255 (from -m) is not 0, 2 or 8"}),
    [](const testing::TestParamInfo<DumpCase>& info) { return std::string(info.param.name); });

// A header and the ten bytes it must be written as.
struct WrittenCase {
    const char* name;
    PictureHeader header;
    Bytes bytes;
};

void PrintTo(const WrittenCase& c, std::ostream* os) { *os << c.name; }

class WrittenHeaders : public testing::TestWithParam<WrittenCase> {};

// The bytes written are the expected ones, and read back they give the
// header's fields, whatever their values.
TEST_P(WrittenHeaders, ReadBackAsWritten) {
    const WrittenCase& c = GetParam();
    const auto written = PictureHeaderBytes(c.header);
    // Copied into Bytes so that both sides of the comparison have the same type.
    EXPECT_EQ(Bytes(written.begin(), written.end()), c.bytes);
    // CheckPictureHeader is left out, so negative sizes and mode 255, which it refuses, must still
    // survive the round trip.
    std::optional<PictureHeader> read = ParsePictureHeader(written.data(), written.size());
    // ASSERT, not EXPECT: the next line dereferences the optional, so the test has to stop here if
    // it is empty.
    ASSERT_TRUE(read.has_value());
    // Compared through Describe, so a field that Describe leaves out would go unchecked.
    EXPECT_EQ(Describe(*read), Describe(c.header));
}

// "EachByteItsOwn" has a different value in every byte, so swapped bytes or fields show.
// "Negative" pins down two's complement, high byte first: -256 is FF 00 and -32768 is 80 00.
INSTANTIATE_TEST_SUITE_P(
    Cases, WrittenHeaders,
    testing::Values(
        WrittenCase{"Small", {.width = 16, .height = 2, .bytesPerLine = 4, .mode = 0, .spare = 0},
                    {0x4A, 0xFC, 0, 16, 0, 2, 0, 4, 0, 0}},
        WrittenCase{"EachByteItsOwn", {.width = 0x1234, .height = 0x5678, .bytesPerLine = 0x0ABC, .mode = 8, .spare = 0x9D},
                    {0x4A, 0xFC, 0x12, 0x34, 0x56, 0x78, 0x0A, 0xBC, 8, 0x9D}},
        WrittenCase{"Largest", {.width = 32767, .height = 32767, .bytesPerLine = 32767, .mode = 2, .spare = 0},
                    {0x4A, 0xFC, 0x7F, 0xFF, 0x7F, 0xFF, 0x7F, 0xFF, 2, 0}},
        WrittenCase{"Negative", {.width = -32768, .height = -1, .bytesPerLine = -256, .mode = 0xFF, .spare = 0xFF},
                    {0x4A, 0xFC, 0x80, 0x00, 0xFF, 0xFF, 0xFF, 0x00, 0xFF, 0xFF}},
        WrittenCase{"Zero", {.width = 0, .height = 0, .bytesPerLine = 0, .mode = 0, .spare = 0},
                    {0x4A, 0xFC, 0, 0, 0, 0, 0, 0, 0, 0}}),
    [](const testing::TestParamInfo<WrittenCase>& info) { return std::string(info.param.name); });

}  // namespace
