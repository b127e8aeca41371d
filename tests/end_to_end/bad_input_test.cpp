// Bad inputs and failing outputs for every format, through the real program:
// each case gives its status, one clear message naming what is wrong, either
// no output file or a complete one, and no other file touched.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "format_choices.h"
#include "support.h"

namespace {

// What the bytes of a stored row that a short read leaves unread hold.
enum class Leftover {
    PreviousRow,     // the row read before, top row first
    RowBelow,        // BMP reads its rows bottom first
    LastPlaneAbove,  // PCX builds its plane rows in the stored-row buffer
                     // (4 and 8 colours): the last plane row of the row above
};

Leftover LeftoverOf(const OutputFormat& f) {
    if (f.seeksRows) return Leftover::RowBelow;
    return std::string(f.name) == "PCX" ? Leftover::LastPlaneAbove : Leftover::PreviousRow;
}

const std::vector<FormatChoice> Choices = FormatChoices();

std::string ChoiceName(const testing::TestParamInfo<FormatChoice>& info) { return info.param.name; }

std::string LastLine(const std::string& text) {
    if (text.empty() || text.back() != '\n') return text;
    size_t start = text.rfind('\n', text.size() - 2);
    return text.substr(start == std::string::npos ? 0 : start + 1);
}

std::string Shortfall(const std::string& label, long missing) {
    return label + ": input ends " + std::to_string(missing) + " bytes before the end of the picture\n";
}

// The stored rows a writer sees when `input` (a header and its rows) ends
// early: each row's read fills what the input still holds, and the bytes not
// read keep what the writer left in the buffer (zero at first).
Bytes RowsAsRead(const Bytes& input, int width, int height, int bytesPerLine, int mode, Leftover leftover) {
    Bytes rows(size_t(height * bytesPerLine)), buffer(size_t(bytesPerLine), 0);
    for (int i = 0; i < height; i++) {
        int r = leftover == Leftover::RowBelow ? height - 1 - i : i;
        size_t start = 10 + size_t(r * bytesPerLine);
        for (size_t k = 0; k < buffer.size() && start + k < input.size(); k++) buffer[k] = input[start + k];
        std::copy(buffer.begin(), buffer.end(), rows.begin() + r * bytesPerLine);
        if (leftover == Leftover::LastPlaneAbove && mode != 2) {
            const int plane = mode == 0 ? 1 : 2;
            Bytes planeRow(buffer.size(), 0);
            for (int x = 0; x < width; x++)
                if (StoredPixel(buffer.data(), mode, x) >> plane & 1) planeRow[size_t(x / 8)] |= uint8_t(0x80 >> (x % 8));
            buffer = planeRow;
        }
    }
    return rows;
}

// A picture cut short: before its first row, inside a row, and one byte
// before its end; each mode once.
struct Cut {
    const char* name;
    int mode;
    int width, height, bytesPerLine;
    long kept;  // bytes of the file kept
};

const Cut Cuts[] = {
    {"BeforeTheFirstRow", 2, 20, 3, 4, 10},
    {"InsideARow", 0, 20, 3, 7, 10 + 7 + 3},
    {"InsideTheLastRow", 8, 20, 3, 6, 10 + 3 * 6 - 1},
};

class ShortPicture : public testing::TestWithParam<std::tuple<FormatChoice, Cut>> {};

TEST_P(ShortPicture, IsWrittenWholeAndReported) {
    const auto& [format, cut] = GetParam();
    TempDir dir;
    Bytes full = MakePicture(cut.width, cut.height, cut.bytesPerLine, cut.mode,
                             RandomBytes(size_t(cut.height * cut.bytesPerLine), 7));
    Bytes input(full.begin(), full.begin() + cut.kept);
    WriteFile(dir / "in", input);
    // What the conversion must hold: the rows as the reads leave them,
    // converted from a picture that lacks nothing.
    WriteFile(dir / "filled", MakePicture(cut.width, cut.height, cut.bytesPerLine, cut.mode,
                                          RowsAsRead(input, cut.width, cut.height, cut.bytesPerLine, cut.mode,
                                                     LeftoverOf(*format.format))));
    RunResult reference = RunKavlo({format.option, dir / "filled", dir / "expected"});
    ASSERT_EQ(reference.status, 0) << reference.err;
    const Bytes expected = ReadFile(dir / "expected");
    const long missing = long(full.size()) - cut.kept;
    const std::string size = "Size " + std::to_string(cut.width) + " x " + std::to_string(cut.height) + " (" +
                             std::to_string(cut.bytesPerLine) + "), ";

    RunResult named = RunKavlo({format.option, dir / "in", dir / "out"});
    EXPECT_EQ(named.status, 1);
    EXPECT_EQ(named.err.rfind(size, 0), 0u) << named.err;
    EXPECT_EQ(LastLine(named.err), Shortfall(dir / "in", missing));
    EXPECT_EQ(ReadFile(dir / "out"), expected);

    RunResult piped = RunKavlo({format.option}, {.input = input});
    EXPECT_EQ(piped.status, 1);
    EXPECT_EQ(LastLine(piped.err), Shortfall("standard input", missing));
    EXPECT_EQ(Bytes(piped.out.begin(), piped.out.end()), expected);
    EXPECT_EQ(FilesIn(dir.path), (std::set<std::string>{"in", "filled", "expected", "out"}));
}

INSTANTIATE_TEST_SUITE_P(
    EveryFormat, ShortPicture, testing::Combine(testing::ValuesIn(Choices), testing::ValuesIn(Cuts)),
    [](const auto& info) { return std::get<0>(info.param).name + "_" + std::get<1>(info.param).name; });

// Inside the header, whether from a file or a pipe, no field is guessed at.
TEST(ShortHeader, EveryLengthIsRefusedBeforeTheOutputIsOpened) {
    const Bytes header = MakePicture(16, 2, 4, 0, {});
    TempDir dir;
    for (size_t kept = 1; kept < header.size(); kept++) {
        SCOPED_TRACE(kept);
        const Bytes input(header.begin(), header.begin() + long(kept));
        WriteFile(dir / "in", input);
        const std::string what = ": incomplete header (" + std::to_string(kept) + " of 10 bytes)\n";
        RunResult named = RunKavlo({"-g", dir / "in", dir / "out"});
        EXPECT_EQ(named.status, 1);
        EXPECT_EQ(named.err, dir / "in" + what);
        RunResult piped = RunKavlo({"-g"}, {.input = input});
        EXPECT_EQ(piped.status, 1);
        EXPECT_EQ(piped.err, "standard input" + what);
        EXPECT_EQ(piped.out, "");
        EXPECT_EQ(FilesIn(dir.path), std::set<std::string>{"in"});
    }
}

// A header that claims 32767 rows of 4096 bytes, with 10 bytes of rows: every
// writer writes the whole picture from buffers the size of a row, reports
// the shortfall, and never needs memory for the picture (134 MB of rows).
class LargeHeader : public testing::TestWithParam<FormatChoice> {};

TEST_P(LargeHeader, CompletesInBoundedMemory) {
#ifdef KAVLO_SANITIZE
    // Under the sanitizers the width is what counts, for the buffers' bounds;
    // the whole height takes minutes there. Memory is checked without them.
    const int height = 2047;
#else
    const int height = 32767;
#endif
    TempDir dir;
    WriteFile(dir / "in", MakePicture(16384, height, 4096, 0, Bytes(10, 0x5A)));
    RunOptions limited;
#ifndef KAVLO_SANITIZE
    // 40 MB of address space: the program and its libraries take about 10.
    limited.memoryLimit = 40000 * 1024;
#endif
    RunResult r = RunKavlo({GetParam().option, dir / "in", dir / "out"}, limited);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("Size 16384 x " + std::to_string(height) + " (4096), 4\n", 0), 0u) << r.err;
    EXPECT_EQ(LastLine(r.err), Shortfall(dir / "in", long(height) * 4096 - 10));
    EXPECT_GT(ReadFile(dir / "out").size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(EveryFormat, LargeHeader, testing::ValuesIn(Choices), ChoiceName);

// A conversion whose output fails as it is written: each type option, and
// --to-picture, which reads a PNG of the same picture; with pipe mode's
// request for it, where there is one.
struct Conversion {
    std::string name;
    std::string option;
    bool fromPNG = false;
    std::string request = "";  // empty: pipe mode makes no screen picture
};

void PrintTo(const Conversion& c, std::ostream* os) { *os << c.name; }

std::vector<Conversion> Conversions() {
    std::vector<Conversion> all;
    for (const FormatChoice& c : Choices) all.push_back({c.name, c.option, false, c.request});
    all.push_back({"ToPicture", "--to-picture", true});
    return all;
}

std::string ConversionName(const testing::TestParamInfo<Conversion>& info) { return info.param.name; }

// Writes `picture` as dir/name, and for a conversion from a PNG its PNG as
// dir/name.png too; the name the conversion reads.
std::string InputFor(const Conversion& c, const TempDir& dir, const std::string& name, const Bytes& picture) {
    WriteFile(dir / name, picture);
    if (!c.fromPNG) return dir / name;
    EXPECT_EQ(RunKavlo({"-p", dir / name, dir / name + ".png"}).status, 0);
    return dir / name + ".png";
}

// A write that fails names the output and the system's reason, the same
// line for every format, libtiff's included: a full device, a closed pipe,
// a file grown past the size limit (the program ignores SIGXFSZ, so the
// write fails with EFBIG rather than the signal ending the run).
const std::string NoSpace = "/dev/full: No space left on device\n";
const std::string NoSpaceOut = "standard output: No space left on device\n";
const std::string Broken = "standard output: Broken pipe\n";
const std::string TooLarge = "File too large\n";

class FailedWrite : public testing::TestWithParam<Conversion> {};

TEST_P(FailedWrite, IsReported) {
    const Conversion& c = GetParam();
    TempDir dir;
    // Large enough that its writes reach the device before the close, and
    // small enough that all of it waits in the buffer until then.
    const std::string large = InputFor(c, dir, "large", MakePicture(4096, 600, 1024, 0, RandomBytes(600 * 1024, 3)));
    const std::string small = InputFor(c, dir, "small", MakePicture(8, 1, 2, 0, {1, 2}));
    const std::set<std::string> inputs = FilesIn(dir.path);
    for (const std::string& picture : {large, small}) {
        SCOPED_TRACE(picture);
        RunResult named = RunKavlo({c.option, picture, "/dev/full"});
        EXPECT_EQ(named.status, 1);
        EXPECT_EQ(LastLine(named.err), NoSpace);
        RunResult out = RunKavlo({c.option, picture}, {.outFile = "/dev/full"});
        EXPECT_EQ(out.status, 1);
        EXPECT_EQ(LastLine(out.err), NoSpaceOut);
    }
    RunResult closed = RunKavlo({c.option, large}, {.closedOut = true});
    EXPECT_EQ(closed.status, 1);
    EXPECT_EQ(LastLine(closed.err), Broken);
    EXPECT_EQ(FilesIn(dir.path), inputs);
}

INSTANTIATE_TEST_SUITE_P(EveryFormat, FailedWrite, testing::ValuesIn(Conversions()), ConversionName);

// A named file the conversion cannot write whole, here because it outgrows
// the file-size limit, is reported, and what the name held before stays as
// it was. In pipe mode the same holds for each request, and the run goes on.
class LimitedFile : public testing::TestWithParam<Conversion> {};

TEST_P(LimitedFile, IsReportedAndTheOldFileKept) {
    const Conversion& c = GetParam();
    TempDir dir;
    // 600 rows of noise: every format's file is several times the limit.
    const Bytes large = MakePicture(4096, 600, 1024, 0, RandomBytes(600 * 1024, 9));
    const std::string input = InputFor(c, dir, "large", large);
    WriteFile(dir / "out", {'o', 'l', 'd'});
    const std::set<std::string> files = FilesIn(dir.path);
    const rlim_t limit = 32768;

    RunResult named = RunKavlo({c.option, input, dir / "out"}, {.fileSizeLimit = limit});
    EXPECT_EQ(named.status, 1);
    EXPECT_EQ(LastLine(named.err), dir / "out" + ": " + TooLarge);
    EXPECT_EQ(ReadFile(dir / "out"), (Bytes{'o', 'l', 'd'}));
    EXPECT_EQ(FilesIn(dir.path), files);
    if (c.request.empty()) return;

    const Bytes small = MakePicture(8, 1, 2, 0, {1, 2});
    WriteFile(dir / "small", small);
    ASSERT_EQ(RunKavlo({c.option, dir / "small", dir / "expected"}).status, 0);
    Bytes requests;
    for (const auto& [name, picture] : {std::pair{"big", large}, std::pair{"fits", small}}) {
        std::string line = c.request + name + "\n";
        requests.insert(requests.end(), line.begin(), line.end());
        requests.insert(requests.end(), picture.begin(), picture.end());
    }
    RunResult piped = RunKavlo({"-#"}, {.input = requests, .cwd = dir.path, .fileSizeLimit = limit});
    EXPECT_EQ(piped.status, 1);
    EXPECT_NE(piped.err.find("request \"big\": big: " + TooLarge), std::string::npos) << piped.err;
    EXPECT_EQ(ReadFile(dir / "fits"), ReadFile(dir / "expected"));
    EXPECT_EQ(FilesIn(dir.path), (std::set<std::string>{"large", "small", "expected", "out", "fits"}));
}

INSTANTIATE_TEST_SUITE_P(EveryFormat, LimitedFile, testing::ValuesIn(Conversions()), ConversionName);

// Inputs that open but cannot be read. Reading the start of a process's own
// memory fails with EIO, for root too; a folder as standard input, EISDIR.
TEST(UnreadableInput, GivesTheSystemsTextAndNoOutput) {
    TempDir dir;
    RunResult memory = RunKavlo({"-x", "/proc/self/mem", dir / "out"});
    EXPECT_EQ(memory.status, 1);
    EXPECT_EQ(memory.err, "/proc/self/mem: Input/output error\n");
    RunResult folder = RunKavlo({"-x"}, {.inFile = dir.path});
    EXPECT_EQ(folder.status, 1);
    EXPECT_EQ(folder.err, "standard input: Is a directory\n");
    EXPECT_EQ(folder.out, "");
    RunResult pipeMode = RunKavlo({"-#"}, {.inFile = dir.path, .cwd = dir.path});
    EXPECT_EQ(pipeMode.status, 1);
    EXPECT_EQ(pipeMode.err, "standard input: Is a directory\n");
    EXPECT_TRUE(FilesIn(dir.path).empty());
}

TEST(UnreadableInput, NoReadPermission) {
    if (geteuid() == 0) GTEST_SKIP() << "root reads a file without read permission";
    TempDir dir;
    WriteFile(dir / "locked", MakePicture(8, 1, 2, 0, {1, 2}));
    chmod((dir / "locked").c_str(), 0);
    RunResult locked = RunKavlo({"-x", dir / "locked", dir / "out"});
    EXPECT_EQ(locked.status, 1);
    EXPECT_EQ(locked.err, dir / "locked: Permission denied\n");
    EXPECT_EQ(FilesIn(dir.path), std::set<std::string>{"locked"});
}

// A pipe-mode stream of two requests, cut after every byte: a request line or
// a header cut short converts nothing, rows cut short are converted and the
// shortfall reported, and every earlier request's file stays complete.
class CutStream : public testing::TestWithParam<std::tuple<FormatChoice, FormatChoice>> {};

TEST_P(CutStream, EveryCutEndsCleanly) {
    const auto& [first, second] = GetParam();
    const struct {
        const FormatChoice& format;
        std::string name;
        Bytes picture;
    } requests[] = {
        {first, "a", MakePicture(16, 2, 4, 0, RandomBytes(8, 5))},
        {second, "b", MakePicture(12, 3, 4, 8, RandomBytes(12, 6))},
    };
    Bytes stream;
    std::vector<size_t> lineEnd, pictureEnd;
    for (const auto& r : requests) {
        std::string line = r.format.request + r.name + "\n";
        stream.insert(stream.end(), line.begin(), line.end());
        lineEnd.push_back(stream.size());
        stream.insert(stream.end(), r.picture.begin(), r.picture.end());
        pictureEnd.push_back(stream.size());
    }
    TempDir reference;
    std::vector<Bytes> complete;
    for (const auto& r : requests) {
        WriteFile(reference / "in", r.picture);
        ASSERT_EQ(RunKavlo({r.format.option, reference / "in", reference / "out"}).status, 0);
        complete.push_back(ReadFile(reference / "out"));
    }

    for (size_t cut = 0; cut <= stream.size(); cut++) {
        SCOPED_TRACE("cut after " + std::to_string(cut) + " of " + std::to_string(stream.size()) + " bytes");
        TempDir dir;
        RunResult r = RunKavlo({"-#"}, {.input = Bytes(stream.begin(), stream.begin() + long(cut)), .cwd = dir.path});
        EXPECT_EQ(r.out.size(), 96u);
        int status = 0;
        std::string lastMessage;
        std::set<std::string> files;
        for (size_t i = 0; i < 2; i++) {
            const auto& req = requests[i];
            const std::string prefix = "request \"" + req.name + "\": picture: ";
            if (cut <= lineEnd[i]) break;  // a line with no picture byte is dropped
            size_t headerEnd = lineEnd[i] + 10;
            if (cut < headerEnd) {
                status = 1;
                lastMessage = prefix + "incomplete header (" + std::to_string(cut - lineEnd[i]) + " of 10 bytes)\n";
                break;
            }
            files.insert(req.name);
            if (cut < pictureEnd[i]) {
                status = 1;
                lastMessage = prefix + "input ends " + std::to_string(pictureEnd[i] - cut) +
                              " bytes before the end of the picture\n";
                // Converted as the command line converts the same short picture.
                TempDir shortDir;
                WriteFile(shortDir / "in", Bytes(stream.begin() + long(lineEnd[i]), stream.begin() + long(cut)));
                RunKavlo({req.format.option, shortDir / "in", shortDir / "out"});
                EXPECT_EQ(ReadFile(dir / req.name), ReadFile(shortDir / "out")) << req.name;
            } else {
                EXPECT_EQ(ReadFile(dir / req.name), complete[i]) << req.name;
            }
        }
        EXPECT_EQ(r.status, status) << r.err;
        if (lastMessage.empty()) {
            EXPECT_EQ(r.err.find("request"), std::string::npos) << r.err;
        } else {
            EXPECT_EQ(LastLine(r.err), lastMessage);
        }
        EXPECT_EQ(FilesIn(dir.path), files);
    }
}

// Each choice once, in pairs of neighbours in the table; an odd one out goes
// with the first.
std::vector<std::tuple<FormatChoice, FormatChoice>> Pairs() {
    std::vector<std::tuple<FormatChoice, FormatChoice>> pairs;
    for (size_t i = 0; i < Choices.size(); i += 2)
        pairs.emplace_back(Choices[i], Choices[i + 1 < Choices.size() ? i + 1 : 0]);
    return pairs;
}

INSTANTIATE_TEST_SUITE_P(FormatPairs, CutStream, testing::ValuesIn(Pairs()), [](const auto& info) {
    return std::get<0>(info.param).name + "_" + std::get<1>(info.param).name;
});

}  // namespace
