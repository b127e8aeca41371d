// Pipe mode as a front end meets it: the real program as a child joined by
// pipes, fed one request at a time, every file compared with a conversion of
// the same picture outside pipe mode.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <set>

#include "support.h"

namespace {

// How long a request may take; generous for the sanitizer build.
constexpr auto Patience = std::chrono::seconds(20);

std::string ExpectedTable() {
    const char* entries[] = {"X:x:PCX", "F:tn:TIFF (no compress)", "I:tp:TIFF (packbits)",
                             "T:t:TIFF (LZW)", "G:g:GIF", "S:s:EPSF", "P:p:PNG"};
    std::string table;
    for (const char* e : entries) table += std::string(e) + '\0';
    table += std::string("\0\n\0", 3);
    return table;
}

// A front end: `kavlo -#`, with -v when `verbose`, started in `cwd` and fed
// and read as requests go.
Child StartFrontEnd(bool verbose, const std::string& cwd) {
    std::vector<std::string> argv = {KAVLO_BINARY};
    if (verbose) argv.push_back("-v");
    argv.push_back("-#");
    return Child(argv, {.cwd = cwd});
}

// One kind of request for each way a request line can name a format. Files
// are compared byte for byte with the command line's, which holds as long as
// a writer's output depends on nothing but the picture.
struct RequestCase {
    std::string line;                  // the request line without its newline
    std::string written;               // the file it writes
    std::vector<std::string> options;  // the same conversion outside pipe mode
};

const RequestCase RequestCases[] = {
    {"x plain.pcx", "plain.pcx", {"-x"}},
    {"X!upper.pcx", "upper.pcx", {"-x"}},
    {"xpic.pcx", "ic.pcx", {"-x"}},  // the p is the sub-letter
    {"G?folded.gif", "folded.gif", {"-g"}},
    {"g plain.gif", "plain.gif", {"-g"}},
    {"tnnone.tif", "none.tif", {"-Tn"}},
    {"tppackbits.tif", "packbits.tif", {"-Tp"}},
    {"t lzw.tif", "lzw.tif", {"-t"}},
    {"p plain.png", "plain.png", {"-p"}},
    {"s plain.eps", "plain.eps", {"-s"}},
    {"b plain.bmp", "plain.bmp", {"-b"}},  // no table entry, yet served
};

// Asymmetric pictures in the three modes, one of them larger than a pipe holds.
std::vector<Bytes> TestPictures() {
    return {
        MakePicture(37, 5, 6, 2, RandomBytes(5 * 6, 11)),
        MakePicture(21, 3, 6, 0, RandomBytes(3 * 6, 12)),
        MakePicture(30, 4, 8, 8, RandomBytes(4 * 8, 13)),
        MakePicture(1024, 300, 256, 0, RandomBytes(300 * 256, 14)),
    };
}

// The file and standard error of a conversion outside pipe mode.
struct Reference {
    Bytes file;
    std::string err;
};

Reference Convert(const TempDir& dir, const Bytes& picture, std::vector<std::string> options, bool verbose) {
    WriteFile(dir / "reference.pic", picture);
    if (verbose) options.insert(options.begin(), "-v");
    options.push_back(dir / "reference.pic");
    options.push_back(dir / "reference.out");
    RunResult r = RunKavlo(options);
    EXPECT_EQ(r.status, 0) << r.err;
    return {ReadFile(dir / "reference.out"), r.err};
}

// Sends one request and waits until its file holds `expected`, closed, and
// its standard error has come; then checks that error text exactly.
void ExpectConverted(Child& frontEnd, const std::string& dir, const std::string& line,
                     const Bytes& picture, const std::string& written, const Reference& expected) {
    SCOPED_TRACE(line);
    const std::string path = dir + "/" + written;
    std::filesystem::remove(path);
    size_t mark = frontEnd.err.size();
    ASSERT_TRUE(frontEnd.Send(Concat({Text(line + "\n"), picture}), Patience));
    bool complete = frontEnd.PumpUntil([&] {
        return frontEnd.err.size() >= mark + expected.err.size() && ReadFile(path) == expected.file &&
               !frontEnd.HoldsOpen(path);
    }, Patience);
    ASSERT_TRUE(complete) << "file of " << ReadFile(path).size() << " bytes, expected "
                          << expected.file.size() << "; error text: " << frontEnd.err.substr(mark);
    EXPECT_EQ(frontEnd.err.substr(mark), expected.err);
}

class PipeMode : public testing::TestWithParam<bool> {};  // with -v or without

TEST_P(PipeMode, ConvertsEveryRequestAsTheCommandLineDoes) {
    const bool verbose = GetParam();
    TempDir dir;
    const std::string folder = std::filesystem::canonical(dir.path);
    Child frontEnd = StartFrontEnd(verbose, folder);
    ASSERT_TRUE(frontEnd.PumpUntil([&] { return frontEnd.out.size() >= 96; }, Patience));
    EXPECT_EQ(frontEnd.out, ExpectedTable());

    for (const Bytes& picture : TestPictures())
        for (const RequestCase& c : RequestCases) {
            ExpectConverted(frontEnd, folder, c.line, picture, c.written,
                            Convert(dir, picture, c.options, verbose));
            if (HasFatalFailure()) return;  // the stream is out of step: the rest would only time out
        }

    EXPECT_EQ(frontEnd.Finish(Patience).status, 0);
    EXPECT_EQ(frontEnd.out, ExpectedTable());  // nothing but the table
}

// A request that fails, with its message; the run goes on after it.
struct FailedRequest {
    const char* name;
    Bytes request;
    std::string message;  // the whole line
    bool newlineAfter;    // with -v, a newline follows (the output stage was reached)
};

// 400 rows of 256 bytes, all newlines, more than a pipe holds: a converter
// that took them for request lines would lose the next request.
Bytes LargeRows() { return Bytes(400 * 256, '\n'); }

std::vector<FailedRequest> FailedRequests() {
    Bytes good = MakePicture(1024, 400, 256, 0, LargeRows());
    std::string longName(598, 'n');
    std::vector<FailedRequest> cases = {
        {"UnwritableName", Concat({Text("x no/such/dir/a.pcx\n"), good}),
         "request \"no/such/dir/a.pcx\": output: No such file or directory\n", true},
        {"EmptyName", Concat({Text("x\n"), good}), "request \"\": output: the request line names no file\n", false},
        {"UnknownLetter", Concat({Text("q unknown.q\n"), good}),
         "request \"unknown.q\": type letter 'q' names no format\n", false},
        {"BadMode", Concat({Text("x mode.pcx\n"), MakePicture(1024, 400, 256, 5, LargeRows())}),
         "request \"mode.pcx\": picture: colour mode 5 is not 0, 2 or 8\n", false},
        {"TooWide", Concat({Text("x wide.pcx\n"), MakePicture(2049, 400, 256, 2, LargeRows())}),
         "request \"wide.pcx\": picture: header width 2049 needs 257 bytes per line in 2 colours, "
         "but bytesPerLine is 256\n", false},
        {"OverlongLine", Concat({Text("x " + longName + "\n"), good}),
         "request \"" + longName.substr(0, 509) + "\": request line has no newline within 511 bytes\n", false},
    };
    return cases;
}

TEST_P(PipeMode, FailedRequestsKeepTheStreamInStep) {
    const bool verbose = GetParam();
    TempDir dir;
    const std::string folder = std::filesystem::canonical(dir.path);
    Child frontEnd = StartFrontEnd(verbose, folder);
    ASSERT_TRUE(frontEnd.PumpUntil([&] { return frontEnd.out.size() >= 96; }, Patience));

    Bytes next = MakePicture(30, 4, 8, 8, RandomBytes(4 * 8, 15));
    Reference converted = Convert(dir, next, {"-x"}, verbose);
    for (const FailedRequest& c : FailedRequests()) {
        SCOPED_TRACE(c.name);
        std::string expected = c.message + (verbose && c.newlineAfter ? "\n" : "");
        size_t mark = frontEnd.err.size();
        ASSERT_TRUE(frontEnd.Send(c.request, Patience));
        ASSERT_TRUE(frontEnd.PumpUntil([&] { return frontEnd.err.size() >= mark + expected.size(); }, Patience))
            << frontEnd.err.substr(mark);
        EXPECT_EQ(frontEnd.err.substr(mark), expected);
        ExpectConverted(frontEnd, folder, "x next.pcx", next, "next.pcx", converted);
        if (HasFatalFailure()) return;
    }
    EXPECT_EQ(frontEnd.Finish(Patience).status, 1);
    EXPECT_EQ(frontEnd.out, ExpectedTable());
    // Only the good requests wrote files.
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        files.push_back(entry.path().filename());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"next.pcx", "reference.out", "reference.pic"}));
}

INSTANTIATE_TEST_SUITE_P(Progress, PipeMode, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "WithProgress" : "Quiet");
                         });

// Pictures whose length cannot be known end the run: the next request is
// neither converted nor mistaken for picture bytes.
TEST(PipeModeEnds, WhenAPictureHasNoKnownLength) {
    const struct {
        const char* name;
        Bytes picture;
        std::string message;
    } cases[] = {
        {"NoHeader", RandomBytes(64, 3), "request \"a.pcx\": picture has no header: its end cannot be found, "
                                         "so the run stops\n"},
        {"NegativeHeight", MakePicture(8, -1, 2, 0, {}),
         "request \"a.pcx\": picture: header height -1 is negative: its end cannot be found, so the run stops\n"},
        {"NegativeBytesPerLine", MakePicture(8, 1, -2, 5, {}),
         "request \"a.pcx\": picture: header bytesPerLine -2 is negative: its end cannot be found, so the run "
         "stops\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        Bytes next = MakePicture(8, 1, 2, 0, {0xF0, 0x0F});
        RunResult r = RunKavlo({"-#"}, {.input = Concat({Text("x a.pcx\n"), c.picture, Text("x b.pcx\n"), next}),
                                        .cwd = dir.path});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.message);
        EXPECT_EQ(r.out, ExpectedTable());
        EXPECT_FALSE(FileExists(dir / "a.pcx"));
        EXPECT_FALSE(FileExists(dir / "b.pcx"));
    }
}

// Standard input is read unbuffered: when the run stops at a picture of
// unknown length, every byte after that picture's header is still in the
// pipe for whoever reads it next, whatever the length of the line before it.
TEST(PipeModeEnds, TakesNoByteBeyondWhatItNeeds) {
    const std::string lines[] = {
        "x b.pcx\n",
        "\n",                                   // the shortest line
        "x " + std::string(508, 'n') + "\n",    // the longest, 511 bytes
        "x " + std::string(600, 'n') + "\n",    // too long: dropped through its newline
    };
    Bytes good = MakePicture(37, 5, 6, 2, RandomBytes(5 * 6, 11));
    Bytes rest = RandomBytes(5000, 12);
    for (const std::string& line : lines) {
        SCOPED_TRACE(line.size());
        TempDir dir;
        Bytes input = Concat({Text("x a.pcx\n"), good, Text(line), MakePicture(8, -1, 2, 0, {}), rest});
        RunResult r = RunShell("cd '" + dir.path + "' && { '" KAVLO_BINARY "' -# >/dev/null 2>&1; cat; }", input);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(Bytes(r.out.begin(), r.out.end()), rest);
        EXPECT_TRUE(FileExists(dir / "a.pcx"));
    }
}

// The input ends inside the last picture: it is converted as the command line
// converts the same short file, and the shortfall is reported.
TEST(PipeModeEnds, ShortLastPictureIsConvertedAndReported) {
    TempDir dir;
    Bytes whole = MakePicture(21, 3, 6, 0, RandomBytes(3 * 6, 21));
    Bytes shortened(whole.begin(), whole.end() - 7);
    Reference first = Convert(dir, whole, {"-x"}, false);
    WriteFile(dir / "short.pic", shortened);
    RunResult outside = RunKavlo({"-x", dir / "short.pic", dir / "short.pcx"});
    ASSERT_EQ(outside.status, 1);

    RunResult r = RunKavlo({"-#"}, {.input = Concat({Text("x first.pcx\n"), whole, Text("x last.pcx\n"), shortened}),
                                    .cwd = dir.path});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, first.err + first.err +
                         "request \"last.pcx\": picture: input ends 7 bytes before the end of the picture\n");
    EXPECT_EQ(ReadFile(dir / "first.pcx"), first.file);
    EXPECT_EQ(ReadFile(dir / "last.pcx"), ReadFile(dir / "short.pcx"));
}

TEST(PipeModeEnds, LineWithoutPictureIsDroppedSilently) {
    TempDir dir;
    Bytes picture = MakePicture(8, 1, 2, 0, {0xF0, 0x0F});
    for (const char* last : {"x b.pcx\n", "x b.pcx"}) {
        RunResult r = RunKavlo({"-#"}, {.input = Concat({Text("x a.pcx\n"), picture, Text(last)}), .cwd = dir.path});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "Size 8 x 1 (2), 4\n");
        EXPECT_TRUE(FileExists(dir / "a.pcx"));
        EXPECT_FALSE(FileExists(dir / "b.pcx"));
    }
}

// Requests from a file rather than a pipe, and all written ahead into the
// pipe, where each line and header is first seen in place: each writer still
// reads exactly its own picture, whatever it does with a seekable input.
TEST(PipeModeInput, RequestsFromAFileOrWrittenAhead) {
    TempDir dir;
    Bytes requests;
    std::vector<std::pair<std::string, Reference>> expected;
    for (const Bytes& picture : TestPictures()) {
        for (const RequestCase& c : RequestCases) {
            std::string name = std::to_string(expected.size()) + "." + c.written;
            requests = Concat({requests, Text(c.line.substr(0, 2) + name + "\n"), picture});
            expected.push_back({name, Convert(dir, picture, c.options, false)});
        }
    }
    WriteFile(dir / "requests", requests);
    for (bool fromFile : {true, false}) {
        SCOPED_TRACE(fromFile ? "file" : "pipe");
        for (const auto& [name, reference] : expected) std::filesystem::remove(dir / name);
        RunResult r = fromFile ? RunKavlo({"-#"}, {.inFile = dir / "requests", .cwd = dir.path})
                               : RunKavlo({"-#"}, {.input = requests, .cwd = dir.path});
        EXPECT_EQ(r.status, 0) << r.err;
        std::string err;
        for (const auto& [name, reference] : expected) {
            EXPECT_EQ(ReadFile(dir / name), reference.file) << name;
            err += reference.err;
        }
        EXPECT_EQ(r.err, err);
    }
}

// A front end that writes a request in pieces, pausing between them, the
// first piece right after a whole request: the program, done with that one,
// finds the line, the header or the rows not all there yet, waits for the
// rest, and converts the picture as if it had come at once.
TEST(PipeModeInput, RequestWrittenInPieces) {
    const std::string line = "x slow.pcx\n";
    constexpr size_t HeaderSize = 10;
    const struct {
        const char* name;
        std::vector<size_t> cuts;  // where the request is split
    } cases[] = {
        {"LineInPieces", {3, 8}},
        {"HeaderAfterTheLine", {line.size() + 3}},
        {"RowsAfterTheHeader", {line.size() + HeaderSize + 7}},
        {"EveryPart", {1, line.size(), line.size() + 4, line.size() + HeaderSize + 1}},
    };
    TempDir dir;
    const std::string folder = std::filesystem::canonical(dir.path);
    Bytes picture = MakePicture(37, 5, 6, 2, RandomBytes(5 * 6, 16));
    Reference reference = Convert(dir, picture, {"-x"}, false);
    const Bytes whole = Concat({Text("x whole.pcx\n"), picture});
    const Bytes request = Concat({Text(line), picture});
    Child frontEnd = StartFrontEnd(false, folder);
    ASSERT_TRUE(frontEnd.PumpUntil([&] { return frontEnd.out.size() >= 96; }, Patience));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* name : {"/whole.pcx", "/slow.pcx"}) std::filesystem::remove(folder + name);
        size_t mark = frontEnd.err.size();
        Bytes piece = whole;
        size_t from = 0;
        std::vector<size_t> cuts = c.cuts;
        cuts.push_back(request.size());
        for (size_t cut : cuts) {
            piece.insert(piece.end(), request.begin() + long(from), request.begin() + long(cut));
            ASSERT_TRUE(frontEnd.Send(piece, Patience));
            piece.clear();
            from = cut;
            // A pause that still collects what the program writes.
            frontEnd.PumpUntil([] { return false; }, std::chrono::milliseconds(50));
        }
        ASSERT_TRUE(frontEnd.PumpUntil([&] {
            return frontEnd.err.size() >= mark + 2 * reference.err.size() &&
                   !frontEnd.HoldsOpen(folder + "/slow.pcx") && ReadFile(folder + "/slow.pcx") == reference.file;
        }, Patience)) << frontEnd.err.substr(mark);
        EXPECT_EQ(ReadFile(folder + "/whole.pcx"), reference.file);
        EXPECT_EQ(frontEnd.err.substr(mark), reference.err + reference.err);
    }
    EXPECT_EQ(frontEnd.Finish(Patience).status, 0);
}

TEST(PipeModeOptions, TableOncePerOptionAndNamesIgnored) {
    const std::string table = ExpectedTable();
    const struct {
        std::vector<std::string> args;
        std::string out, err;
    } cases[] = {
        {{"-#", "-V"}, table, "kavlo v0.06 for ????\n"},
        {{"-#", "-#"}, table + table, ""},
        {{"-v#", "in.pic", "out.pcx"}, table, ""},
        {{"-g", "-#"}, table, ""},  // the command line's format plays no part
    };
    for (const auto& c : cases) {
        TempDir dir;
        WriteFile(dir / "in.pic", MakePicture(8, 1, 2, 0, {0xF0, 0x0F}));
        RunResult r = RunKavlo(c.args, {.input = Bytes{}, .cwd = dir.path});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_FALSE(FileExists(dir / "out.pcx"));
    }
}

TEST(PipeModeOptions, UnwritableTableEndsTheRun) {
    RunResult r = RunKavlo({"-#"}, {.input = Text("x a.pcx\n"), .closedOut = true});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "standard output: Broken pipe\n");
}

// --within=DIR: names are taken beneath DIR, not the working folder; one
// that leads out of it fails with one line, its rows (more than a pipe
// holds, all newlines) read and dropped, and the next request is served.
TEST(PipeWithin, RefusesNamesThatLeadOutAndServesTheRest) {
    TempDir root;
    for (const char* folder : {"in", "in/sub", "out"}) std::filesystem::create_directory(root / folder);
    ASSERT_EQ(symlink("../out", (root / "in/toOut").c_str()), 0);
    ASSERT_EQ(symlink("sub", (root / "in/toSub").c_str()), 0);
    const Bytes picture = MakePicture(1024, 400, 256, 0, LargeRows());
    WriteFile(root / "picture", picture);
    ASSERT_EQ(RunKavlo({"-x", root / "picture", root / "expected"}).status, 0);
    const struct {
        std::string name;
        const char* lands;  // under root; null: refused
    } requests[] = {
        {"../out/a.pcx", nullptr},
        {"top.pcx", "in/top.pcx"},
        {root / "out/b.pcx", nullptr},
        {"sub/below.pcx", "in/sub/below.pcx"},
        {"toOut/c.pcx", nullptr},
        {"toSub/through.pcx", "in/sub/through.pcx"},
        {"sub/../../out/d.pcx", nullptr},
        {"last.pcx", "in/last.pcx"},
    };
    Bytes stream;
    std::string refusals;
    for (const auto& request : requests) {
        stream = Concat({stream, Text("x " + request.name + "\n"), picture});
        if (!request.lands)
            refusals += "request \"" + request.name + "\": output: the name leads out of in, the folder of --within\n";
    }
    RunResult r = RunKavlo({"-#", "--quiet", "--within=in"}, {.input = stream, .cwd = root.path});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, refusals);
    for (const auto& request : requests) {
        if (request.lands) {
            EXPECT_EQ(ReadFile(root / request.lands), ReadFile(root / "expected")) << request.name;
        }
    }
    EXPECT_EQ(FilesIn(root / "out"), std::set<std::string>{});
    EXPECT_EQ(FilesIn(root.path), (std::set<std::string>{"in", "out", "picture", "expected"}));
    EXPECT_EQ(FilesIn(root / "in"), (std::set<std::string>{"sub", "toOut", "toSub", "top.pcx", "last.pcx"}));

    // A folder that cannot be opened ends the run before any request.
    r = RunKavlo({"-#", "--within=missing"}, {.input = stream, .cwd = root.path});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "--within missing: No such file or directory\n");
    EXPECT_EQ(RunKavlo({"-x", "--within=in", root / "picture"}).status, 2);
}

}  // namespace
