// The command line as a user meets it: the real program, its exit status,
// its messages and the files it leaves.
#include <gtest/gtest.h>

#include <filesystem>

#include "cli/help.h"
#include "support.h"

namespace {

const std::string Usage = "kavlo -gnptsxGNPSXv -mN -TC  infile outfile\n";
const std::string Version = "kavlo v0.06 for ????\n";  // -V's classic line
// --version's: the project's version as CMake holds it, three numbers (not
// -V's "v0.06"), and LICENSE's holder and licence.
const std::string LongVersion = "kavlo 0.8.0\nCopyright (c) 2026 the kavlo developers; MIT License\n";

struct CliCase {
    const char* name;
    std::vector<std::string> args;  // "PIC", "DUMP", "IN" and "OUT" stand for files in a fresh folder
    int status;
    std::string err;           // the whole of standard error, or
    std::string errContains = {};  // a part of it, when err is empty
    bool outputPCX = false;    // OUT exists and is a PCX file; otherwise it must not exist,
                               // or still hold `existingOut`
    Bytes in = {};             // the bytes of IN, and of standard input
    Bytes existingOut = {};    // when not empty, OUT holds these bytes before the run
    std::string out = {};      // the whole of standard output
    bool terminalIn = false;   // standard input is a pseudo-terminal, not a pipe holding `in`
    bool terminalOut = false;  // standard output is a pseudo-terminal
};

void PrintTo(const CliCase& c, std::ostream* os) { *os << c.name; }

class CommandLine : public testing::TestWithParam<CliCase> {};

TEST_P(CommandLine, GivesStatusMessagesAndFiles) {
    const CliCase& c = GetParam();
    TempDir dir;
    // 16 x 2, 4 colours, 4 bytes per line; and a headerless dump of two lines.
    WriteFile(dir / "pic", MakePicture(16, 2, 4, 0, RandomBytes(8, 1)));
    WriteFile(dir / "dump", RandomBytes(256, 2));
    WriteFile(dir / "in", c.in);
    if (!c.existingOut.empty()) WriteFile(dir / "out", c.existingOut);
    std::vector<std::string> args;
    for (const std::string& a : c.args)
        args.push_back(a == "PIC" ? dir / "pic" : a == "DUMP" ? dir / "dump" : a == "IN" ? dir / "in"
                       : a == "OUT" ? dir / "out" : a);

    RunResult r = RunKavlo(args, {.input = c.in, .terminalIn = c.terminalIn,
                                  .terminalOut = c.terminalOut, .cwd = dir.path});
    EXPECT_EQ(r.status, c.status);
    // Messages name the files as given; the folder is left out here.
    const std::string err = ReplaceAll(r.err, dir.path + "/", "");
    if (!c.err.empty()) EXPECT_EQ(err, c.err);
    else EXPECT_NE(err.find(c.errContains), std::string::npos) << err;
    EXPECT_EQ(r.out, c.out);
    Bytes out = ReadFile(dir / "out");
    if (c.outputPCX) {
        ASSERT_GE(out.size(), 128u);
        EXPECT_EQ(out[0], 0x0A);
        EXPECT_EQ(out[1], 5);
    } else if (!c.existingOut.empty()) {
        EXPECT_EQ(out, c.existingOut);
    } else {
        EXPECT_FALSE(FileExists(dir / "out"));
    }
}

const std::string Size16 = "Size 16 x 2 (4), 4\n";
const Bytes Original = MakePicture(8, 1, 2, 0, {0xF0, 0x0F});
// The format table front ends have always read, byte for byte: the program
// makes it from its format rows, and must make exactly this.
constexpr char ClassicPipeTable[] =
    "X:x:PCX\0F:tn:TIFF (no compress)\0I:tp:TIFF (packbits)\0T:t:TIFF (LZW)\0"
    "G:g:GIF\0S:s:EPSF\0P:p:PNG\0\0\n";
const std::string PipeTable(ClassicPipeTable, sizeof ClassicPipeTable);

Bytes Concat(const std::string& text, const Bytes& bytes) {
    Bytes all(text.begin(), text.end());
    all.insert(all.end(), bytes.begin(), bytes.end());
    return all;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLine,
    testing::Values(
        CliCase{"PCX", {"-x", "PIC", "OUT"}, 0, Size16, "", true},
        CliCase{"UpperCaseLetter", {"-X", "PIC", "OUT"}, 0, Size16, "", true},
        CliCase{"LastTypeWins", {"-g", "-x", "PIC", "OUT"}, 0, Size16, "", true},
        CliCase{"DoubleHyphenEndsOptions", {"-x", "--", "PIC", "OUT"}, 0, Size16, "", true},
        CliCase{"UnknownLongOption", {"--verbose", "-x", "PIC", "OUT"}, 2,
                "kavlo: unknown option '--verbose'\n" + Usage, "", false},
        CliCase{"Progress", {"-v", "-x", "PIC", "OUT"}, 0, Size16 + "1/2\r2/2\r\n", "", true},
        CliCase{"Version", {"-V"}, 0, Version, "", false},
        CliCase{"VersionAfterType", {"-x", "-V", "PIC", "OUT"}, 0, Version, "", false},
        CliCase{.name = "LongVersion", .args = {"--version"}, .status = 0, .err = "", .out = LongVersion},
        CliCase{.name = "LongVersionAfterType", .args = {"-x", "--version", "PIC", "OUT"}, .status = 0,
                .err = "", .out = LongVersion},
        CliCase{"Help", {"-h"}, 0, Usage, "", false},
        CliCase{"Bang", {"-!"}, 0, Usage, "", false},
        CliCase{.name = "LongHelp", .args = {"--help"}, .status = 0, .err = "", .out = HelpText()},
        CliCase{.name = "LongHelpInPipeMode", .args = {"-#", "--help"}, .status = 0, .err = "",
                .out = PipeTable + HelpText()},
        CliCase{"UsageBeforeLongHelp", {"-h", "--help"}, 0, Usage, "", false},
        CliCase{"LongOptionTakesNoValue", {"--quiet=yes", "PIC"}, 2,
                "kavlo: option '--quiet' takes no value\n" + Usage, "", false},
        CliCase{"UnknownLongOptionAfterType", {"-x", "--verbose", "PIC", "OUT"}, 2,
                "kavlo: unknown option '--verbose'\n" + Usage, "", false},
        CliCase{"LongOptionNotAName", {"-x", "--quiet", "PIC", "OUT"}, 0, "", "", true},
        CliCase{"IllegalOption", {"-n", "PIC", "OUT"}, 2, "kavlo: illegal option -- n\n" + Usage, "", false},
        CliCase{"MissingArgument", {"-x", "-m"}, 2,
                "kavlo: option requires an argument -- m\n" + Usage, "", false},
        CliCase{"ModeNotANumber", {"-x", "-m", "abc", "DUMP", "OUT"}, 2,
                "kavlo: -m needs a number: 'abc'\n" + Usage, "", false},
        CliCase{"ThreeNames", {"-x", "PIC", "OTHER", "OUT"}, 2, "", "more than two names", false},
        CliCase{"Mode8", {"-m", "8", "DUMP"}, 0, "Size 512 x 2 (128), 8\n", "", false},
        CliCase{"Mode8Hex", {"-m0x8", "DUMP"}, 0, "Size 512 x 2 (128), 8\n", "", false},
        CliCase{"Mode8Octal", {"-m", "010", "DUMP"}, 0, "Size 512 x 2 (128), 8\n", "", false},
        CliCase{"Mode8LowBits", {"-m264", "DUMP"}, 0, "Size 512 x 2 (128), 8\n", "", false},
        CliCase{"Mode2", {"-m2", "DUMP"}, 0, "Size 512 x 2 (128), 2\n", "", false},
        CliCase{"HeaderModeWins", {"-m8", "PIC"}, 0, Size16, "", false},
        CliCase{"BadMode", {"-x", "-m1", "DUMP", "OUT"}, 1, "", "colour mode 1 (from -m) is not 0, 2 or 8", false},
        CliCase{"SizeOnly", {"PIC"}, 0, Size16, "", false},
        CliCase{"SizeOnlyWithNewline", {"-v", "PIC"}, 0, Size16 + "\n", "", false},
        CliCase{"NoFormatForOutput", {"PIC", "OUT"}, 1,
                Size16 + "no output format chosen: give one of -x -b -g -p -s -t -T, or an output name "
                         "ending in one of .pcx .bmp .gif .png .eps .tif .tiff\n", "", false},
        CliCase{"NoFormatForStandardOutput", {"PIC", "-"}, 1, "", "no output format chosen", false},
        CliCase{"OptionsAfterTheNames", {"PIC", "OUT", "-v", "-x"}, 0, Size16 + "1/2\r2/2\r\n", "", true},
        CliCase{"OptionsBetweenTheNames", {"--quiet", "PIC", "-x", "OUT"}, 0, "", "", true},
        CliCase{"DoubleHyphenThenANameLikeAnOption", {"-x", "--", "-v"}, 1,
                "-v: No such file or directory\n", "", false},
        CliCase{"HyphenIsStandardInput", {"-x", "-", "OUT"}, 0, Size16, "", true, MakePicture(16, 2, 4, 0, RandomBytes(8, 1))},
        CliCase{"MissingInput", {"-x", "missing", "OUT"}, 1, "missing: No such file or directory\n", "", false},
        CliCase{"DirectoryInput", {"-x", ".", "OUT"}, 1, ".: Is a directory\n", "", false},
        CliCase{"UnopenableOutput", {"-x", "PIC", "no/such/dir"}, 1,
                "no/such/dir: No such file or directory\n", "", false},
        CliCase{"UnopenableOutputWithNewline", {"-vx", "PIC", "no/such/dir"}, 1,
                "no/such/dir: No such file or directory\n\n", "", false},
        CliCase{"FolderThatTakesNoNewFile", {"-x", "PIC", "/proc/kavlo-out"}, 1,
                "/proc/kavlo-out: its folder takes no new file, so it cannot be created\n", "", false},
        CliCase{"FileInAFolderThatTakesNoNewFile", {"-x", "PIC", "/proc/version"}, 1,
                "/proc/version: its folder takes no new file, so it cannot be replaced\n", "", false},
        // An output that holds a screen picture is an original named by
        // mistake, as `kavlo -x *.pic` does with two pictures.
        CliCase{"OriginalKept", {"-x", "PIC", "out"}, 1,
                "out: holds a screen picture; not overwritten\n", "", false, {}, Original},
        CliCase{"OriginalKeptFromTIFF", {"-t", "PIC", "out"}, 1,
                "out: holds a screen picture; not overwritten\n", "", false, {}, Original},
        CliCase{"OriginalKeptWithProgress", {"-vx", "PIC", "out"}, 1,
                "out: holds a screen picture; not overwritten\n\n", "", false, {}, Original},
        CliCase{"OriginalKeptInPipeMode", {"-#"}, 1,
                "request \"out\": output: out holds a screen picture; not overwritten\n", "", false,
                Concat("x out\n", Original), Original, PipeTable},
        CliCase{"OtherFileOverwritten", {"-x", "PIC", "OUT"}, 0, Size16, "", true, {}, Bytes{0xFC, 0x4A, 1}},
        CliCase{"MagicCutShortOverwritten", {"-x", "PIC", "OUT"}, 0, Size16, "", true, {}, Bytes{0x4A}},
        CliCase{"EmptyFile", {"-vx", "IN", "OUT"}, 1, "in: holds no picture\n", "", false},
        CliCase{"EmptyStandardInput", {"-x"}, 1, "standard input: holds no picture\n", "", false},
        CliCase{"EmptyStandardInputSizeOnly", {}, 1, "standard input: holds no picture\n", "", false},
        CliCase{"EmptyStandardInputQuiet", {"--quiet", "-x"}, 1, "standard input: holds no picture\n", "", false},
        // --quiet leaves out the size line, and nothing else.
        CliCase{"QuietWithProgress", {"--quiet", "-vx", "PIC", "OUT"}, 0, "1/2\r2/2\r\n", "", true},
        CliCase{"QuietFailure", {"--quiet", "-x", "PIC", "no/such/dir"}, 1,
                "no/such/dir: No such file or directory\n", "", false},
        CliCase{.name = "QuietPipeMode", .args = {"--quiet", "-#"}, .status = 0, .err = "",
                .outputPCX = true, .in = Concat("x out\n", Original), .out = PipeTable},
        // Terminals: nothing to wait for, and no binary for a screen.
        CliCase{.name = "TerminalInput", .args = {"-x"}, .status = 2,
                .err = "kavlo: no input name and standard input is a terminal\n" + Usage,
                .terminalIn = true},
        CliCase{.name = "TerminalOutput", .args = {"-x", "PIC"}, .status = 2,
                .err = "kavlo: standard output is a terminal; name an output file or redirect it\n" + Usage,
                .terminalOut = true},
        CliCase{.name = "InfoOfATerminal", .args = {"--info", "PIC", "-"}, .status = 2,
                .err = "kavlo: - names standard input, which is a terminal\n" + Usage, .terminalIn = true},
        CliCase{.name = "SizeLineWithTerminalOutput", .args = {"PIC"}, .status = 0, .err = Size16,
                .terminalOut = true},
        CliCase{.name = "OutputNamedWithTerminalOutput", .args = {"-x", "PIC", "OUT"}, .status = 0,
                .err = Size16, .outputPCX = true, .terminalOut = true}),
    [](const testing::TestParamInfo<CliCase>& info) { return std::string(info.param.name); });

// The first bytes of files of other formats, padded to 256 bytes: two
// lines of a headerless dump, were they taken for one.
struct OtherFormat {
    const char* name;  // as the refusal names it
    const char* article;
    std::string start;
};

Bytes Padded(const std::string& start) {
    Bytes bytes(start.begin(), start.end());
    bytes.resize(256, 0);
    return bytes;
}

std::vector<CliCase> OtherFormatCases() {
    using namespace std::string_literals;
    const OtherFormat formats[] = {
        {"PNG", "a", "\x89PNG\r\n\x1a\n"s},
        {"GIF", "a", "GIF87a"s},
        {"GIF", "a", "GIF89a"s},
        {"TIFF", "a", "II*\0"s},
        {"TIFF", "a", "MM\0*"s},
        {"JPEG", "a", "\xFF\xD8\xFF\xE0"s},
        {"BMP", "a", "BM\0\x01\0\0"s},  // 256 bytes, as padded
        {"PCX", "a", "\x0A\x05\x01\x08"s},
        {"PostScript", "a", "%!PS-Adobe-3.0"s},
        {"PostScript", "a", "\xC5\xD0\xD3\xC6"s},
        {"PDF", "a", "%PDF-1.7"s},
        {"ELF", "an", "\x7F" "ELF"s},
        {"gzip", "a", "\x1F\x8B\x08"s},
        {"zip", "a", "PK\3\4"s},
    };
    std::vector<CliCase> cases;
    for (const OtherFormat& f : formats) {
        const std::string refusal = "is "s + f.article + " " + f.name + " file, not a screen picture\n";
        cases.push_back({f.name, {"-x", "IN", "OUT"}, 1, "in: " + refusal, "", false, Padded(f.start)});
        cases.push_back({f.name, {"-x"}, 1, "standard input: " + refusal, "", false, Padded(f.start)});
    }
    // -m says the input is a dump, whatever it begins with.
    cases.push_back({"PNG", {"-m8", "-x", "IN", "OUT"}, 0, "Size 512 x 2 (128), 8\n", "", true,
                     Padded(formats[0].start)});
    cases.push_back({"BMP", {"-m0", "-x", "IN", "OUT"}, 0, "Size 512 x 2 (128), 4\n", "", true,
                     Padded(formats[6].start)});
    // A BMP's size field that is not the file's size is only a dump's bytes.
    cases.push_back({"BMP", {"-x", "IN", "OUT"}, 0, "Size 512 x 2 (128), 4\n", "", true,
                     Padded("BM\0\x02\0\0"s)});
    cases.push_back({"ELF", {"-x", KAVLO_BINARY, "OUT"}, 1,
                     KAVLO_BINARY ": is an ELF file, not a screen picture\n", "", false});
    return cases;
}

// Named by format and number, as formats repeat.
INSTANTIATE_TEST_SUITE_P(
    OtherFormats, CommandLine, testing::ValuesIn(OtherFormatCases()),
    [](const testing::TestParamInfo<CliCase>& info) {
        return std::string(info.param.name) + "_" + std::to_string(info.index);
    });

// "-" is standard input, or standard output as the output; "./-" and a
// name after "--" that is not "-" reach a file called "-".
TEST(CommandLine, HyphenIsAStreamAndDotSlashHyphenTheFile) {
    TempDir dir;
    const Bytes file = MakePicture(8, 1, 2, 0, {0xFF, 0x00}), piped = MakePicture(16, 1, 4, 0, RandomBytes(4, 3));
    WriteFile(dir / "-", file);
    const struct {
        std::vector<std::string> args;
        std::string err;
        bool toStandardOutput;  // else to the file "out"
    } cases[] = {
        {{"-x", "-", "out"}, "Size 16 x 1 (4), 4\n", false},
        {{"-x", "./-", "out"}, "Size 8 x 1 (2), 4\n", false},
        {{"-x", "./-", "-"}, "Size 8 x 1 (2), 4\n", true},
        {{"-x", "-", "-"}, "Size 16 x 1 (4), 4\n", true},
        {{"-x", "--", "-", "out"}, "Size 16 x 1 (4), 4\n", false},
        {{"--thumbnail", "4", "./-", "-"}, "Size 8 x 1 (2), 4\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[1] + " " + c.args[2]);
        std::filesystem::remove(dir / "out");
        RunResult r = RunKavlo(c.args, {.input = piped, .cwd = dir.path});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(FileExists(dir / "out"), !c.toStandardOutput);
        EXPECT_EQ(r.out.empty(), !c.toStandardOutput);
        EXPECT_EQ(ReadFile(dir / "-"), file);  // never written
    }
}

// With no type letter the output's extension, in any case, chooses the
// format; .tif and .tiff are LZW, as -t.
TEST(CommandLine, OutputNameChoosesTheFormat) {
    TempDir dir;
    WriteFile(dir / "pic", MakePicture(16, 2, 4, 0, RandomBytes(8, 1)));
    const struct {
        const char* name;
        const char* letters;  // the type option giving the same bytes
    } cases[] = {
        {"a.pcx", "-x"}, {"a.PCX", "-x"}, {"a.bmp", "-b"}, {"a.Gif", "-g"}, {"a.png", "-p"},
        {"a.eps", "-s"}, {"a.tif", "-t"}, {"a.TIFF", "-t"}, {"sub.png/a.bmp", "-b"},
    };
    std::filesystem::create_directory(dir / "sub.png");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunResult named = RunKavlo({"pic", c.name}, {.cwd = dir.path});
        EXPECT_EQ(named.status, 0) << named.err;
        RunResult typed = RunKavlo({c.letters, "pic", "-"}, {.cwd = dir.path});
        ASSERT_EQ(typed.status, 0) << typed.err;
        EXPECT_EQ(ReadFile(dir / c.name), Bytes(typed.out.begin(), typed.out.end()));
    }
    for (const char* other : {"a.jpg", "a.png.txt", ".png", "png"}) {
        SCOPED_TRACE(other);
        RunResult r = RunKavlo({"pic", other}, {.cwd = dir.path});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("no output format chosen"), std::string::npos) << r.err;
        EXPECT_FALSE(FileExists(dir / other));
    }
}

}  // namespace

namespace {

// The libraries a run loads, of those the program may load: the image
// libraries only for their own formats (libpng only to read a PNG), nettle
// only for a batch's report,
// so that no run pays at its start for what it does not use. The dynamic
// loader's own account (LD_DEBUG=files) names every library it loads.
TEST(Start, LoadsOnlyTheLibrariesTheRunUses) {
    const std::vector<std::string> loadable = {"libpng16.so", "libtiff.so", "libgif.so", "libdeflate.so",
                                               "libz.so", "libnettle.so"};
    const struct {
        std::vector<std::string> args;
        std::set<std::string> loaded;
    } cases[] = {
        {{"-x", "in.pic", "out"}, {}},
        {{"-b", "in.pic", "out"}, {}},
        {{"-g", "in.pic", "out"}, {}},
        {{"-s", "in.pic", "out"}, {}},
        // PNG is written through libdeflate, its pieces joined with zlib's help.
        {{"-p", "in.pic", "out"}, {"libdeflate.so", "libz.so"}},
        // libtiff needs both itself.
        {{"-t", "in.pic", "out"}, {"libtiff.so", "libdeflate.so", "libz.so"}},
        {{"-x", "--batch", "in.pic"}, {}},
        {{"-x", "--batch", "--report=report", "in.pic"}, {"libnettle.so"}},
        {{"--info", "in.pic"}, {}},
    };
    for (const auto& c : cases) {
        TempDir dir;
        SCOPED_TRACE(testing::PrintToString(c.args));
        WriteFile(dir / "in.pic", MakePicture(16, 2, 4, 0, RandomBytes(8, 1)));
        const std::string log = dir / "loader";
        const RunResult r =
            RunKavlo(c.args, {.cwd = dir.path, .environment = {"LD_DEBUG=files", "LD_DEBUG_OUTPUT=" + log}});
        ASSERT_EQ(r.status, 0) << r.err;
        std::string lines;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path))
            if (entry.path().filename().string().rfind("loader.", 0) == 0) {
                const Bytes b = ReadFile(entry.path());
                lines.append(b.begin(), b.end());
            }
        ASSERT_NE(lines.find("file=libc.so.6"), std::string::npos) << "the loader wrote no account";
        std::set<std::string> loaded;
        for (const std::string& library : loadable)
            if (lines.find("file=" + library) != std::string::npos) loaded.insert(library);
        EXPECT_EQ(loaded, c.loaded);
    }
}

}  // namespace
