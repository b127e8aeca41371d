// kavlo --info as a script meets it: each line parsed by Python's json
// module, its fields compared in order with what the input holds, and every
// refusal compared with what a conversion of the same input prints.
#include <gtest/gtest.h>

#include "support.h"

namespace {

using namespace std::string_literals;

// Each JSON line of `out` as "key=value ..." in the order of its fields; a
// string is given as the hex of its bytes, taken back from \udcXX escapes as
// Python's surrogateescape does. Fails the test when the output is not UTF-8
// or a line is not one JSON object.
std::vector<std::string> ParseLines(const std::string& out) {
    // The split is on "\n" alone, since splitlines() would also break a line at separators such as
    // U+2028 inside a string. Key order survives because json.loads builds a dict in input order.
    // The "b:" prefix keeps a string apart from a bare value: a name spelt null gives b:6e756c6c,
    // while a JSON null stays null. Hex holds no blanks, so joining the fields with spaces stays
    // unambiguous.
    const char* script = R"(
import json, sys
text = sys.stdin.buffer.read().decode("utf-8")
assert text.endswith("\n"), "the last line has no newline"
for line in text[:-1].split("\n"):
    fields = []
    for key, value in json.loads(line).items():
        if isinstance(value, str):
            value = "b:" + value.encode("utf-8", "surrogateescape").hex()
        else:
            value = json.dumps(value)
        fields.append(key + "=" + value)
    print(" ".join(fields))
)";
    // The text goes in on standard input as raw bytes, so that the strict UTF-8 decoding happens
    // in the script. A failed decode, parse or assertion ends Python with a non-zero status, and
    // its traceback is shown with the output that caused it. Empty output fails as well, because
    // it does not end in a newline.
    RunResult r = RunTool({"/usr/bin/python3", "-c", script}, {.input = Bytes(out.begin(), out.end())});
    EXPECT_EQ(r.status, 0) << r.err << "\n" << out;
    std::vector<std::string> lines;
    size_t start = 0;
    // print() ends each line with a newline, so a tail without one is dropped. After a failure in
    // the script this still returns the lines printed before it.
    for (size_t end; (end = r.out.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(r.out.substr(start, end - start));
    return lines;
}

// Lower-case digits, to match bytes.hex() in the script of ParseLines. The loop variable is
// unsigned because a plain char may be signed, and 0xFF would then shift to a negative index; here
// it gives "ff".
std::string Hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : bytes) hex += {digits[c >> 4], digits[c & 15]};
    return hex;
}

std::string Name(const std::string& name) { return "name=b:" + Hex(name); }

// The expected fields of an accepted picture, with a leading space so that they can follow Name()
// directly. pictureBytes is worked out as height times bytesPerLine, but fileBytes and missing are
// passed in, so each case states them on its own: 3 rows of 4 bytes with 5 present give
// pictureBytes 12, fileBytes 10 + 5 = 15 and missing 7.
std::string Facts(bool header, int width, int height, int bytesPerLine, int mode, int colours,
                  long fileBytes, long missing) {
    // The s suffix makes this a std::string; two plain character pointers could not be added.
    return " header="s + (header ? "true" : "false") + " width=" + std::to_string(width) +
           " height=" + std::to_string(height) + " bytesPerLine=" + std::to_string(bytesPerLine) +
           " mode=" + std::to_string(mode) + " colours=" + std::to_string(colours) +
           " pictureBytes=" + std::to_string(long(height) * bytesPerLine) +
           " fileBytes=" + std::to_string(fileBytes) + " missing=" + std::to_string(missing);
}

// The test body recognises an expected refusal by this " error=" at the start of the fields, so
// the leading space and the key must stay as they are.
std::string Refused(const std::string& error) { return " error=b:" + Hex(error); }

// The byte 0xFF cannot occur in UTF-8 and must come back through an escape, while 0xC3 0xA9 is a
// valid pair. Both must yield their original bytes in ParseLines.
const std::string Odd = "q\"b\\s\nc\x01\xFF\xC3\xA9.pic";  // quote, backslash, control bytes, not UTF-8, UTF-8
// Only the two control bytes change, newline to \x0A and 0x01 to \x01; the quote, the backslash
// and the bytes from 0x80 up stand as they are.
const std::string OddShown = "q\"b\\s\\x0Ac\\x01\xFF\xC3\xA9.pic";  // as messages show it

enum class From { File, Pipe, Redirect };  // a named file; standard input as a pipe or a file

struct InfoCase {
    // Becomes the last part of the test's name, so it must be unique in the table and made of
    // letters and digits.
    const char* name;
    std::vector<std::string> options;  // before --info
    From from;
    Bytes bytes;
    std::string fields;  // after `name`, as ParseLines gives them
    // Last and with a default, so that a case can leave it out of its braces.
    std::string file = "in.pic";
};

// GoogleTest finds this by argument-dependent lookup; without it a failing case would be shown as
// a dump of the struct's bytes.
void PrintTo(const InfoCase& c, std::ostream* os) { *os << c.name; }

// The parameterised cases run under the suite name Inputs/Info, so the plain TEST(Info, ...) cases
// below can share the name without using this fixture.
class Info : public testing::TestWithParam<InfoCase> {};

TEST_P(Info, ReportsWhatTheInputHolds) {
    const InfoCase& c = GetParam();
    TempDir dir;
    WriteFile(dir / c.file, c.bytes);
    // Running inside the folder lets the input be given by its bare name, which is then exactly
    // what the "name" field must hold.
    RunOptions run{.cwd = dir.path};
    if (c.from == From::Pipe) run.input = c.bytes;
    if (c.from == From::Redirect) run.inFile = dir / c.file;
    std::vector<std::string> args = c.options;
    args.push_back("--info");
    if (c.from == From::File) args.push_back(c.file);

    RunResult r = RunKavlo(args, run);
    // The expected fields decide which outcome is checked, so a case needs no separate flag.
    const bool refused = c.fields.starts_with(" error=");
    EXPECT_EQ(r.status, refused ? 1 : 0);
    // Even a refusal leaves standard error empty, since it is reported in the JSON line.
    EXPECT_EQ(r.err, "");
    const std::string name = c.from == From::File ? Name(c.file) : "name=null";
    EXPECT_EQ(ParseLines(r.out), std::vector<std::string>{name + c.fields}) << r.out;
    if (!refused) return;

    // A conversion of the same input refuses it with the same line, which
    // begins with the name the JSON line's "name" holds already.
    std::vector<std::string> convert = c.options;
    // With a named input the conversion gets an output name too; with standard input it gets
    // neither and writes to standard output.
    convert.push_back("-x");
    if (c.from == From::File) convert.insert(convert.end(), {c.file, "out.pcx"});
    RunResult converted = RunKavlo(convert, run);
    EXPECT_EQ(converted.status, 1);
    // These two assertions stop the test before pop_back() or substr() could act on a message of
    // another shape.
    ASSERT_TRUE(converted.err.ends_with("\n")) << converted.err;
    converted.err.pop_back();
    const std::string named = (c.from == From::File ? c.file == Odd ? OddShown : c.file : "standard input") + ": ";
    ASSERT_TRUE(converted.err.starts_with(named)) << converted.err;
    // The JSON error must equal the conversion's message without its name and newline: "in.pic:
    // holds no picture\n" leaves "holds no picture".
    EXPECT_EQ(ParseLines(r.out), std::vector<std::string>{name + Refused(converted.err.substr(named.size()))})
        << r.out << converted.err;
}

// The dump cases rely on these bytes not beginning with 0x4A 0xFC, which would be read as a
// header, nor with the PNG signature.
Bytes Rows(size_t n) { return RandomBytes(n, uint32_t(n)); }

// Just the signature, filled up with zeros to 200 bytes. Taken as a dump that makes 2 lines of 128
// bytes, 256 in all, with 56 missing.
Bytes Png() {
    Bytes bytes = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    bytes.resize(200, 0);
    return bytes;
}


// A header takes 10 bytes, so 3 rows of 4 give fileBytes 22. Surplus bytes count in fileBytes,
// even from a pipe, but never make missing negative: 30 bytes of rows give 40 and 0. A dump of 300
// bytes is 3 lines, 384 bytes, with 84 missing. In 4 colours each 8 pixels begun take 2 bytes, so
// width 17 needs 6; in 2 colours they take 1, so width 33 needs 5. The longest dump and the one a
// byte longer mark both sides of the line limit.
INSTANTIATE_TEST_SUITE_P(
    Inputs, Info,
    testing::Values(
        InfoCase{"FourColours", {}, From::File, MakePicture(16, 3, 4, 0, Rows(12)),
                 Facts(true, 16, 3, 4, 0, 4, 22, 0)},
        InfoCase{"TwoColours", {}, From::File, MakePicture(20, 2, 3, 2, Rows(6)),
                 Facts(true, 20, 2, 3, 2, 2, 16, 0)},
        InfoCase{"EightColours", {}, From::File, MakePicture(16, 2, 4, 8, Rows(8)),
                 Facts(true, 16, 2, 4, 8, 8, 18, 0)},
        InfoCase{"ModeOfTheHeaderNotOfM", {"-m2"}, From::File, MakePicture(16, 2, 4, 8, Rows(8)),
                 Facts(true, 16, 2, 4, 8, 8, 18, 0)},
        InfoCase{"BytesAfterThePicture", {}, From::File, MakePicture(16, 3, 4, 0, Rows(30)),
                 Facts(true, 16, 3, 4, 0, 4, 40, 0)},
        InfoCase{"Short", {}, From::File, MakePicture(16, 3, 4, 0, Rows(5)),
                 Facts(true, 16, 3, 4, 0, 4, 15, 7)},
        InfoCase{"HeaderOnly", {}, From::File, MakePicture(16, 3, 4, 0, {}),
                 Facts(true, 16, 3, 4, 0, 4, 10, 12)},
        InfoCase{"EmptyPicture", {}, From::File, MakePicture(0, 0, 0, 2, {}),
                 Facts(true, 0, 0, 0, 2, 2, 10, 0)},
        InfoCase{"FromAPipe", {}, From::Pipe, MakePicture(16, 3, 4, 0, Rows(30)),
                 Facts(true, 16, 3, 4, 0, 4, 40, 0)},
        InfoCase{"ShortFromAPipe", {}, From::Pipe, MakePicture(16, 3, 4, 0, Rows(5)),
                 Facts(true, 16, 3, 4, 0, 4, 15, 7)},
        InfoCase{"Redirected", {}, From::Redirect, MakePicture(16, 3, 4, 0, Rows(12)),
                 Facts(true, 16, 3, 4, 0, 4, 22, 0)},
        // Headerless dumps: 128-byte lines, the mode from -m; a part of a line
        // counts as a line, and lacks the rest of it.
        InfoCase{"Dump", {}, From::File, Rows(256), Facts(false, 512, 2, 128, 0, 4, 256, 0)},
        InfoCase{"DumpPartLine", {}, From::File, Rows(300), Facts(false, 512, 3, 128, 0, 4, 300, 84)},
        InfoCase{"DumpTwoColours", {"-m2"}, From::File, Rows(300), Facts(false, 512, 3, 128, 2, 2, 300, 84)},
        InfoCase{"DumpEightColours", {"-m", "0x108"}, From::File, Rows(128),
                 Facts(false, 512, 1, 128, 8, 8, 128, 0)},
        InfoCase{"DumpFromAPipe", {"-m8"}, From::Pipe, Rows(1000), Facts(false, 512, 8, 128, 8, 8, 1000, 24)},
        InfoCase{"DumpRedirected", {"-m2"}, From::Redirect, Rows(1000),
                 Facts(false, 512, 8, 128, 2, 2, 1000, 24)},
        InfoCase{"DumpOfOneByte", {}, From::File, {0x4B}, Facts(false, 512, 1, 128, 0, 4, 1, 127)},
        InfoCase{"LongestDump", {}, From::File, Bytes(32767 * 128, 0),
                 Facts(false, 512, 32767, 128, 0, 4, 32767 * 128, 0)},
        InfoCase{"PngAsDump", {"-m2"}, From::File, Png(), Facts(false, 512, 2, 128, 2, 2, 200, 56)},
        // Refused, as a conversion refuses them.
        InfoCase{"Empty", {}, From::File, {}, Refused("holds no picture")},
        InfoCase{"EmptyPipe", {}, From::Pipe, {}, Refused("holds no picture")},
        InfoCase{"Png", {}, From::File, Png(), Refused("is a PNG file, not a screen picture")},
        InfoCase{"PngFromAPipe", {}, From::Pipe, Png(), Refused("is a PNG file, not a screen picture")},
        InfoCase{"ColourMode", {}, From::File, MakePicture(16, 1, 4, 1, Rows(4)),
                 Refused("colour mode 1 is not 0, 2 or 8")},
        InfoCase{"ColourModeFromM", {"-m4"}, From::File, Rows(128),
                 Refused("colour mode 4 (from -m) is not 0, 2 or 8")},
        InfoCase{"NegativeWidth", {}, From::File, MakePicture(-1, 1, 4, 0, Rows(4)),
                 Refused("header width -1 is negative")},
        InfoCase{"NegativeHeight", {}, From::File, MakePicture(16, -2, 4, 0, Rows(4)),
                 Refused("header height -2 is negative")},
        InfoCase{"NegativeBytesPerLine", {}, From::File, MakePicture(16, 1, 0x8000, 0, Rows(4)),
                 Refused("header bytesPerLine -32768 is negative")},
        InfoCase{"WidthPastTheRow", {}, From::File, MakePicture(17, 1, 4, 0, Rows(4)),
                 Refused("header width 17 needs 6 bytes per line in 4 colours, but bytesPerLine is 4")},
        InfoCase{"WidthPastTheRowInTwoColours", {}, From::File, MakePicture(33, 1, 4, 2, Rows(4)),
                 Refused("header width 33 needs 5 bytes per line in 2 colours, but bytesPerLine is 4")},
        InfoCase{"OneByteOfHeader", {}, From::File, {0x4A}, Refused("incomplete header (1 of 10 bytes)")},
        InfoCase{"HalfAHeader", {}, From::Pipe, {0x4A, 0xFC, 0, 8, 0},
                 Refused("incomplete header (5 of 10 bytes)")},
        InfoCase{"DumpTooLong", {}, From::File, Bytes(32767 * 128 + 1, 0),
                 Refused("headerless dump is longer than 32767 lines of 128 bytes")},
        InfoCase{"DumpTooLongFromAPipe", {}, From::Pipe, Bytes(32767 * 128 + 1, 0),
                 Refused("headerless dump is longer than 32767 lines of 128 bytes")},
        // A name that needs escapes, in `name` and in `error`.
        InfoCase{"OddName", {}, From::File, MakePicture(16, 3, 4, 0, Rows(12)),
                 Facts(true, 16, 3, 4, 0, 4, 22, 0), Odd},
        InfoCase{"OddNameRefused", {}, From::File, MakePicture(16, 1, 4, 9, Rows(4)),
                 Refused("colour mode 9 is not 0, 2 or 8"), Odd}),
    [](const testing::TestParamInfo<InfoCase>& info) { return std::string(info.param.name); });

TEST(Info, OneLinePerNameInOrderAndFailsWhenAnyIsRefused) {
    TempDir dir;
    WriteFile(dir / "a.pic", MakePicture(16, 3, 4, 0, Rows(12)));
    WriteFile(dir / "short.pic", MakePicture(8, 4, 2, 2, Rows(3)));
    const std::string a = Name("a.pic") + Facts(true, 16, 3, 4, 0, 4, 22, 0);
    // Four rows of 2 bytes need 8; only 3 are there, so the file has 13 bytes and 5 are missing.
    const std::string shortPicture = Name("short.pic") + Facts(true, 8, 4, 2, 2, 2, 13, 5);

    // Short pictures are pictures.
    RunResult whole = RunKavlo({"--info", "a.pic", "short.pic", "a.pic"}, {.cwd = dir.path});
    EXPECT_EQ(whole.status, 0) << whole.err;
    // The extra parentheses keep the preprocessor from splitting the braced list into macro
    // arguments at its commas.
    EXPECT_EQ(ParseLines(whole.out), (std::vector<std::string>{a, shortPicture, a}));

    // The two refused names stand between good ones, to show that a refusal neither stops the run
    // nor changes the order, and that a later success does not clear the status.
    RunResult some = RunKavlo({"--info", "short.pic", "missing", ".", "a.pic"}, {.cwd = dir.path});
    EXPECT_EQ(some.status, 1);
    EXPECT_EQ(some.err, "");
    EXPECT_EQ(ParseLines(some.out),
              (std::vector<std::string>{shortPicture,
                                        Name("missing") + Refused("No such file or directory"),
                                        Name(".") + Refused("Is a directory"), a}));

    // "-" is standard input, named "-" as given.
    RunResult piped = RunKavlo({"--info", "a.pic", "-"}, {.input = ReadFile(dir / "short.pic"), .cwd = dir.path});
    EXPECT_EQ(piped.status, 0) << piped.err;
    // A "-" given as an argument is reported as the string "-", unlike standard input used for
    // want of a name, which is reported as null.
    EXPECT_EQ(ParseLines(piped.out), (std::vector<std::string>{a, Name("-") + Facts(true, 8, 4, 2, 2, 2, 13, 5)}));
}

TEST(Info, SaysSoWhenItsReaderHasGone) {
    TempDir dir;
    WriteFile(dir / "a.pic", MakePicture(16, 3, 4, 0, Rows(12)));
    // Writing to a pipe without a reader raises SIGPIPE, which by default kills the process
    // without a word. Status 1 and the message can only appear if the write returns an error
    // instead.
    RunResult r = RunKavlo({"--info", "a.pic"}, {.closedOut = true, .cwd = dir.path});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "standard output: Broken pipe\n");
}

}  // namespace
