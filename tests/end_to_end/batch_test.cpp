// Batch conversion through the real program: output names, refusals in
// argument order, --update, failures among good pictures, the messages, the
// summary and the exit status, a progress line on a terminal.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "decoders.h"
#include "format_choices.h"
#include "formats/output_formats.h"

namespace {

using namespace std::chrono_literals;
using Names = std::vector<std::string>;

// Removes from `names` the hidden temporary files of outputs, ".NAME.XXXXXX",
// and returns how many there were.
size_t EraseTemporaries(std::set<std::string>& names) {
    return std::erase_if(names, [](const std::string& n) { return n[0] == '.'; });
}

// Stored rows of random pixels in one of three modes, with a picture of each
// mode's own width, so that mixed-up outputs cannot pass.
struct TestPicture {
    int mode, width, height, bytesPerLine;
    Bytes rows;
    Bytes File() const { return MakePicture(width, height, bytesPerLine, mode, rows); }
};

TestPicture PictureNumber(int n) {
    const int modes[] = {0, 2, 8};
    int mode = modes[n % 3];
    int width = 24 + 8 * (n % 5) + n % 7;
    int height = 3 + n % 4;
    int bytesPerLine = NeededBytes(mode, width) + n % 2;
    return {mode, width, height, bytesPerLine, RandomBytes(size_t(height * bytesPerLine), uint32_t(n))};
}

// The files a single run writes for `input`, one per type letter: what
// every batch output must equal byte for byte.
Bytes SingleRun(const std::string& letter, const std::string& input, const std::string& output) {
    RunResult r = RunKavlo({letter, input, output});
    EXPECT_EQ(r.status, 0) << r.err;
    return ReadFile(output);
}

TEST(Batch, NamesOutputsBesideTheirInputsOrInTheFolder) {
    struct NameCase {
        std::string input, beside, inFolder;
    };
    const NameCase cases[] = {
        {"a.pic", "a.pcx", "out/a.pcx"},
        {"scr/b", "scr/b.pcx", "out/b.pcx"},          // no extension: one is added
        {"d.x/c", "d.x/c.pcx", "out/c.pcx"},          // a dot in a folder's name is not one
        {"e.tar.pic", "e.tar.pcx", "out/e.tar.pcx"},  // only the last extension is replaced
        {"f.", "f.pcx", "out/f.pcx"},
        {"g.PCX", "g.pcx", "out/g.pcx"},
    };
    for (const char* dirOption : {"", "--dir=out", "--dir out", "--dir=out/"}) {
        SCOPED_TRACE(dirOption);
        TempDir dir;
        std::filesystem::create_directories(dir / "scr");
        std::filesystem::create_directories(dir / "d.x");
        std::filesystem::create_directories(dir / "out");
        Names args = {"-x"};
        std::istringstream words(*dirOption ? dirOption : "--batch");
        for (std::string w; words >> w;) args.push_back(w);
        for (size_t i = 0; i < std::size(cases); i++) {
            WriteFile(dir / cases[i].input, PictureNumber(int(i)).File());
            args.push_back(cases[i].input);
        }
        RunResult r = RunKavlo(args, {.cwd = dir.path});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "kavlo: 6 converted\n");
        EXPECT_EQ(r.out, "");
        for (const NameCase& c : cases) {
            const std::string& output = *dirOption ? c.inFolder : c.beside;
            EXPECT_EQ(ReadFile(dir / output), SingleRun("-x", dir / c.input, dir / "single")) << output;
            // The permission bits a new file gets, not a temporary file's.
            struct stat made, created;
            ASSERT_EQ(stat((dir / output).c_str(), &made), 0);
            ASSERT_EQ(stat((dir / "single").c_str(), &created), 0);
            EXPECT_EQ(made.st_mode & 07777, created.st_mode & 07777) << output;
        }
    }
}

// Every format, and a headerless dump, through a batch at one and at many
// pictures at a time: the same bytes as a single run writes.
TEST(Batch, EveryFormatGivesTheBytesOfASingleRun) {
    TempDir dir;
    Names inputs;
    for (int n = 0; n < 7; n++) {
        inputs.push_back(dir / ("p" + std::to_string(n) + ".pic"));
        WriteFile(inputs.back(), PictureNumber(n).File());
    }
    inputs.push_back(dir / "screen.dump");
    WriteFile(inputs.back(), RandomBytes(128 * 9 + 50, 99));
    for (const FormatChoice& choice : FormatChoices()) {
        const OutputFormat& format = *choice.format;
        SCOPED_TRACE(choice.name);
        std::vector<Bytes> expected;
        // -m8: the dump in 8 colours, as a single run takes it.
        for (const std::string& input : inputs) {
            const std::string single = dir / ("single" + std::string(format.extension));
            RunResult r = RunKavlo({choice.option, "-m8", input, single});
            EXPECT_EQ(r.status, 0) << r.err;
            expected.push_back(ReadFile(single));
        }
        for (const char* jobs : {"--jobs=1", "--jobs=3"}) {
            SCOPED_TRACE(jobs);
            std::filesystem::remove_all(dir / "out");
            std::filesystem::create_directory(dir / "out");
            RunResult r = RunKavlo(Concat({choice.option, "-m8", jobs, "--dir", dir / "out"}, inputs));
            EXPECT_EQ(r.status, 0) << r.err;
            for (size_t i = 0; i < inputs.size(); i++) {
                std::string stem = std::filesystem::path(inputs[i]).stem();
                EXPECT_EQ(ReadFile(dir / ("out/" + stem + format.extension)), expected[i]) << inputs[i];
            }
        }
    }
}

// Later inputs whose output an earlier one has are refused, whatever the
// number of pictures converted at a time, and whatever names reach the file.
TEST(Batch, RefusesCollisionsInArgumentOrder) {
    for (const char* jobs : {"--jobs=1", "--jobs=4", "--jobs=64"}) {
        SCOPED_TRACE(jobs);
        TempDir dir;
        for (const char* folder : {"a", "b", "out"}) std::filesystem::create_directory(dir / folder);
        WriteFile(dir / "a/x.pic", PictureNumber(1).File());
        WriteFile(dir / "b/x.pic", PictureNumber(2).File());
        WriteFile(dir / "y.pic", PictureNumber(3).File());
        WriteFile(dir / "y.x", PictureNumber(4).File());
        RunResult r = RunKavlo({"-x", jobs, "--dir=out", "a/x.pic", "b/x.pic", "y.pic", "./y.x", "a/x.pic"},
                               {.cwd = dir.path});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(Sorted(TextLines(r.err)), Sorted({"b/x.pic: its output out/x.pcx is also the output of a/x.pic",
                                                "./y.x: its output out/y.pcx is also the output of y.pic",
                                                "a/x.pic: its output out/x.pcx is also the output of a/x.pic",
                                                "kavlo: 2 converted, 3 failed"}));
        EXPECT_EQ(TextLines(r.err).back(), "kavlo: 2 converted, 3 failed");
        EXPECT_EQ(ReadFile(dir / "out/x.pcx"), SingleRun("-x", dir / "a/x.pic", dir / "single"));
        EXPECT_EQ(ReadFile(dir / "out/y.pcx"), SingleRun("-x", dir / "y.pic", dir / "single"));
    }
}

TEST(Batch, RefusesOutputsThatAreInputsOrNotRegularFiles) {
    TempDir dir;
    for (const char* name : {"a.pic", "b.pcx", "folder.pic", "fifo.pic", "good.pic", "orig.pic", "orig.pcx"})
        WriteFile(dir / name, PictureNumber(5).File());
    WriteFile(dir / "b.pic", PictureNumber(6).File());
    std::filesystem::create_directory(dir / "folder.pcx");
    ASSERT_EQ(mkfifo((dir / "fifo.pcx").c_str(), 0600), 0);
    ASSERT_EQ(symlink("b.pcx", (dir / "a.pcx").c_str()), 0);  // a.pic's output is the input b.pcx
    RunResult r = RunKavlo(
        {"-x", "--batch", "a.pic", "b.pic", "b.pcx", "folder.pic", "fifo.pic", "good.pic", "orig.pic"},
        {.cwd = dir.path});
    EXPECT_EQ(r.status, 1);
    // Refusals first, in argument order; then the conversions' own.
    EXPECT_EQ(TextLines(r.err), Names({"a.pic: its output a.pcx is one of the inputs",
                                   "b.pic: its output b.pcx is one of the inputs",
                                   "b.pcx: its output b.pcx is one of the inputs",
                                   "folder.pic: its output folder.pcx is not a regular file",
                                   "fifo.pic: its output fifo.pcx is not a regular file",
                                   "orig.pic: orig.pcx: holds a screen picture; not overwritten",
                                   "kavlo: 1 converted, 6 failed"}));
    EXPECT_EQ(ReadFile(dir / "b.pcx"), PictureNumber(5).File());
    EXPECT_EQ(ReadFile(dir / "orig.pcx"), PictureNumber(5).File());
    EXPECT_TRUE(FileExists(dir / "good.pcx"));
}

TEST(Batch, UpdateSkipsOutputsNotOlderThanTheirInputs) {
    TempDir dir;
    Names args = {"-x", "--update", "--batch", "a.pic", "b.pic", "c.pic"};
    for (int n = 0; n < 3; n++) WriteFile(dir / (std::string(1, char('a' + n)) + ".pic"), PictureNumber(n).File());
    RunResult first = RunKavlo(args, {.cwd = dir.path});
    EXPECT_EQ(first.err, "kavlo: 3 converted\n");
    EXPECT_EQ(first.status, 0);

    // Times set outright: a.pcx as old as a.pic, b.pic newer than b.pcx,
    // c.pcx newer than c.pic.
    auto setTime = [&](const char* name, long seconds, long nanoseconds) {
        timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
        ASSERT_EQ(utimensat(AT_FDCWD, (dir / name).c_str(), times, 0), 0);
    };
    setTime("a.pic", 1000000000, 5);
    setTime("a.pcx", 1000000000, 5);
    setTime("b.pcx", 1000000000, 5);
    setTime("b.pic", 1000000000, 6);
    setTime("c.pic", 1000000000, 0);
    setTime("c.pcx", 1000000001, 0);
    WriteFile(dir / "b.pcx", {1, 2, 3});
    setTime("b.pcx", 1000000000, 5);
    RunResult second = RunKavlo(args, {.cwd = dir.path});
    EXPECT_EQ(second.err, "kavlo: 1 converted, 2 up to date\n");
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(ReadFile(dir / "b.pcx"), SingleRun("-x", dir / "b.pic", dir / "single"));

    // A refusal is not hidden by --update.
    RunResult refused = RunKavlo({"-x", "--update", "--batch", "a.pic", "./a.pic", "missing.pic"}, {.cwd = dir.path});
    EXPECT_EQ(refused.err,
              "./a.pic: its output ./a.pcx is also the output of a.pic\n"
              "missing.pic: No such file or directory\n"
              "kavlo: 0 converted, 2 failed, 1 up to date\n");
    EXPECT_EQ(refused.status, 1);
}

// A large batch with bad inputs of every kind among the good ones: one line
// for each bad input, every good picture converted exactly, no file for a
// bad one, the summary last.
TEST(Batch, FailuresAmongManyGoodPictures) {
    struct Bad {
        std::string name;
        Bytes bytes;
        std::string reason;
        bool written = false;  // as on the command line, the picture is written and the failure reported
    };
    const TestPicture sample = PictureNumber(0);
    Bytes truncated = sample.File();
    truncated.resize(truncated.size() - 5);
    const Bad bads[] = {
        {"empty.pic", {}, "holds no picture"},
        {"mode.pic", MakePicture(16, 2, 4, 5, Bytes(8)), "colour mode 5 is not 0, 2 or 8"},
        {"header.pic", {0x4A, 0xFC, 0, 16}, "incomplete header (4 of 10 bytes)"},
        {"negative.pic", MakePicture(-3, 2, 4, 0, Bytes(8)), "header width -3 is negative"},
        {"rows.pic", truncated, "input ends 5 bytes before the end of the picture", true},
        {"photo.pic", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13},
         "is a PNG file, not a screen picture"},
    };
    TempDir dir;
    std::filesystem::create_directory(dir / "out");
    std::filesystem::create_directory(dir / "folder.pic");
    Names inputs, expectedLines;
    size_t written = 0;
    std::vector<std::pair<std::string, TestPicture>> goods;
    for (int n = 0; n < 240; n++) {
        std::string name;
        if (n % 20 == 7) {
            const Bad& bad = bads[size_t(n / 20) % std::size(bads)];
            name = std::to_string(n) + bad.name;
            WriteFile(dir / name, bad.bytes);
            expectedLines.push_back(name + ": " + bad.reason);
            written += bad.written;
        } else {
            name = std::to_string(n) + ".pic";
            goods.emplace_back(name, PictureNumber(n));
            WriteFile(dir / name, goods.back().second.File());
        }
        inputs.push_back(name);
    }
    inputs.insert(inputs.begin() + 100, "missing.pic");
    expectedLines.push_back("missing.pic: No such file or directory");
    inputs.insert(inputs.begin() + 150, "new\nline.pic");  // a name cannot break its line
    expectedLines.push_back("new\\x0Aline.pic: No such file or directory");
    inputs.insert(inputs.begin() + 50, "folder.pic");
    expectedLines.push_back("folder.pic: Is a directory");
    const size_t failed = expectedLines.size();

    RunResult r = RunKavlo(Concat({"-x", "--dir=out"}, inputs), {.cwd = dir.path});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    Names lines = TextLines(r.err);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "kavlo: " + std::to_string(goods.size()) + " converted, " +
                                std::to_string(failed) + " failed");
    lines.pop_back();
    EXPECT_EQ(Sorted(lines), Sorted(expectedLines));
    for (const auto& [name, picture] : goods) {
        SCOPED_TRACE(name);
        std::string output = dir / ("out/" + std::filesystem::path(name).stem().string() + ".pcx");
        ExpectStoredPixels(DecodeWithPcxtoppm(output), picture.mode, picture.width, picture.height,
                           picture.bytesPerLine, picture.rows);
    }
    size_t outputs = size_t(std::distance(std::filesystem::directory_iterator(dir / "out"), {}));
    EXPECT_EQ(outputs, goods.size() + written);
}

// With -v a line for each converted picture instead of progress by rows;
// a format's notice once for the whole batch.
TEST(Batch, VerboseLinesAndTheNoticeOnce) {
    TempDir dir;
    Names inputs;
    for (int n = 0; n < 4; n++) {
        inputs.push_back(std::to_string(n) + ".pic");
        WriteFile(dir / inputs.back(), PictureNumber(n).File());
    }
    WriteFile(dir / "bad.pic", MakePicture(16, 2, 4, 5, Bytes(8)));
    inputs.push_back("bad.pic");
    const Names notice = {"The Graphics Interchange Format(c) is",
                          "the Copyright Property of CompuServe Incorporated.",
                          "GIF(sm) is a Service Mark property of CompuServe Incorporated."};

    RunResult verbose = RunKavlo(Concat({"-vg", "--batch"}, inputs), {.cwd = dir.path});
    EXPECT_EQ(verbose.status, 1);
    EXPECT_EQ(verbose.out, "");
    EXPECT_EQ(verbose.err.find('\r'), std::string::npos);
    Names lines = TextLines(verbose.err);
    ASSERT_EQ(lines.size(), 9u) << verbose.err;
    EXPECT_EQ(lines.back(), "kavlo: 4 converted, 1 failed");
    auto first = std::find(lines.begin(), lines.end(), notice[0]);
    ASSERT_NE(first, lines.end());
    EXPECT_EQ(Names(first, first + 3), notice);
    lines.erase(first, first + 3);
    lines.pop_back();
    Names expected = {"bad.pic: colour mode 5 is not 0, 2 or 8"};
    for (int n = 0; n < 4; n++) {
        const TestPicture p = PictureNumber(n);
        expected.push_back(inputs[size_t(n)] + " -> " + std::to_string(n) + ".gif: Size " +
                           std::to_string(p.width) + " x " + std::to_string(p.height) + " (" +
                           std::to_string(p.bytesPerLine) + "), " + std::to_string(p.mode == 0 ? 4 : p.mode));
    }
    EXPECT_EQ(Sorted(lines), Sorted(expected));

    // In order, one at a time, and without -v only the notice and the summary.
    RunResult inOrder = RunKavlo(Concat({"-v", "-x", "--jobs=1", "--batch"}, inputs), {.cwd = dir.path});
    Names ordered = TextLines(inOrder.err);
    ASSERT_EQ(ordered.size(), 6u) << inOrder.err;
    for (size_t n = 0; n < 4; n++)
        EXPECT_EQ(ordered[n].rfind(inputs[n] + " -> " + std::to_string(n) + ".pcx: Size ", 0), 0u) << ordered[n];
    RunResult quiet = RunKavlo({"-g", "--batch", "0.pic", "1.pic"}, {.cwd = dir.path});
    EXPECT_EQ(TextLines(quiet.err), Concat(notice, {"kavlo: 2 converted"}));
    RunResult noGIF = RunKavlo({"-p", "--batch", "0.pic", "1.pic"}, {.cwd = dir.path});
    EXPECT_EQ(noGIF.err, "kavlo: 2 converted\n");
}

// By default a job per CPU the process may run on: on one CPU, one at a
// time in argument order (with several, the folders would be taken in turn).
TEST(Batch, DefaultJobsAreTheCPUsAllowed) {
    TempDir dir;
    const Names inputs = {"a/1.pic", "a/2.pic", "b/1.pic", "a/3.pic"};
    for (const char* folder : {"a", "b"}) std::filesystem::create_directory(dir / folder);
    for (const std::string& name : inputs) WriteFile(dir / name, PictureNumber(1).File());
    RunResult r = RunTool(Concat({"taskset", "-c", "0", KAVLO_BINARY, "-vx", "--batch"}, inputs), {.cwd = dir.path});
    EXPECT_EQ(r.status, 0) << r.err;
    Names lines = TextLines(r.err);
    ASSERT_EQ(lines.size(), inputs.size() + 1);
    for (size_t i = 0; i < inputs.size(); i++) EXPECT_EQ(lines[i].rfind(inputs[i] + " -> ", 0), 0u) << lines[i];
}

// Options are taken after the names too, and "--" ends them.
TEST(Batch, OptionsAfterTheNames) {
    TempDir dir;
    std::filesystem::create_directory(dir / "out");
    WriteFile(dir / "a.pic", PictureNumber(1).File());
    WriteFile(dir / "--dir=out", PictureNumber(2).File());
    RunResult r = RunKavlo({"--batch", "a.pic", "--dir=out", "-x"}, {.cwd = dir.path});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(dir / "out/a.pcx"), SingleRun("-x", dir / "a.pic", dir / "expected"));
    EXPECT_FALSE(FileExists(dir / "a.pcx"));
    r = RunKavlo({"-x", "--batch", "--", "--dir=out"}, {.cwd = dir.path});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(dir / "--dir=out.pcx"), SingleRun("-x", dir / "--dir=out", dir / "expected"));
}

// "-" among a batch's names, or in its list, converts standard input to
// standard output, once; it is refused where either stream is taken.
TEST(Batch, HyphenIsStandardInputToStandardOutput) {
    TempDir dir;
    WriteFile(dir / "a.pic", PictureNumber(1).File());
    WriteFile(dir / "list", Text("a.pic\n-\n"));
    const Bytes piped = PictureNumber(2).File();
    WriteFile(dir / "two.pic", piped);
    const Bytes two = SingleRun("-x", dir / "two.pic", dir / "two.pcx");
    const std::string pcx(two.begin(), two.end());
    struct HyphenCase {
        Names args;
        int status;
        std::string out;   // standard output, whole
        Names err;         // its lines
    };
    const HyphenCase cases[] = {
        {{"-x", "--batch", "a.pic", "-"}, 0, pcx, {"kavlo: 2 converted"}},
        {{"-x", "--files-from=list"}, 0, pcx, {"kavlo: 2 converted"}},
        {{"-x", "--batch", "-", "-"}, 1, pcx,
         {"standard input: was given once already", "kavlo: 1 converted, 1 failed"}},
        {{"-x", "--files-from=-", "-"}, 1, "",
         {"standard input: holds the list of names (--files-from -)", "kavlo: 1 converted, 1 failed"}},
        {{"-x", "--batch", "--report=-", "-"}, 1, "",
         {"standard input: its output, standard output, holds the report (--report -)",
          "kavlo: 0 converted, 1 failed"}},
    };
    for (const HyphenCase& c : cases) {
        SCOPED_TRACE(c.args[1] + " " + c.args.back());
        std::filesystem::remove(dir / "a.pcx");
        RunResult r = RunKavlo(c.args, {.input = c.args[1] == "--files-from=-" ? Text("a.pic\n") : piped, .cwd = dir.path});
        EXPECT_EQ(r.status, c.status);
        if (std::find(c.args.begin(), c.args.end(), "--report=-") != c.args.end()) EXPECT_NE(r.out.find("\"input\":\"-\""), std::string::npos) << r.out;
        else EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(TextLines(r.err), c.err);
        EXPECT_FALSE(FileExists(dir / "-.pcx"));
    }
}

TEST(Batch, UsageErrors) {
    const std::string BatchOnly =
        "kavlo: --jobs, --update, --null, --include, --exclude, --report, --no-clobber and --preserve "
        "need --batch, --dir or --files-from";
    struct UsageCase {
        Names args;
        std::string message;
    };
    const UsageCase cases[] = {
        {{"--batch", "a.pic"}, "kavlo: --batch needs a type letter: one of -x -b -g -p -s -t -T"},
        {{"-x", "--batch"}, "kavlo: --batch needs at least one input name, or --files-from"},
        {{"-x", "--dir=out"}, "kavlo: --batch needs at least one input name, or --files-from"},
        {{"-x", "--null", "--batch", "a.pic"}, "kavlo: --null goes with --files-from"},
        {{"-x", "--files-from="}, "kavlo: --files-from needs a file name, or - for standard input"},
        {{"-x", "--report=", "--batch", "a.pic"}, "kavlo: --report needs a file name, or - for standard output"},
        {{"-x", "--dir="}, "kavlo: --dir needs a folder name"},
        {{"-x", "--dir"}, "kavlo: option '--dir' needs a value"},
        {{"-x", "--batch=yes", "a.pic"}, "kavlo: option '--batch' takes no value"},
        {{"-#", "-x", "--batch", "a.pic"}, "kavlo: -# and --batch cannot be used together"},
        {{"-x", "--jobs=0", "--batch", "a.pic"}, "kavlo: --jobs needs a number from 1 to 64: '0'"},
        {{"-x", "--jobs=65", "--batch", "a.pic"}, "kavlo: --jobs needs a number from 1 to 64: '65'"},
        {{"-x", "--jobs", "2x", "--batch", "a.pic"}, "kavlo: --jobs needs a number from 1 to 64: '2x'"},
        {{"-x", "--jobs=2", "a.pic"}, BatchOnly},
        {{"-x", "--update", "a.pic", "a.pcx"}, BatchOnly},
        {{"-x", "--report=r", "a.pic"}, BatchOnly},
        {{"-x", "--no-clobber", "a.pic", "a.pcx"}, BatchOnly},
        {{"-x", "--preserve", "a.pic", "a.pcx"}, BatchOnly},
        {{"-x", "--null", "a.pic"}, BatchOnly},
        {{"-x", "--include=*.pic", "a.pic"}, BatchOnly},
        {{"-x", "--exclude=*.txt", "--batch", "a.pic"}, "kavlo: --include and --exclude go with --recursive"},
        {{"-x", "--include=", "--recursive", "a.pic"}, "kavlo: --include needs a pattern: ''"},
        {{"-x", "--exclude=//", "--recursive", "a.pic"}, "kavlo: --exclude needs a pattern: '//'"},
        {{"-x", "-m2", "--recursive", "a.pic"}, "kavlo: -m with --recursive needs --include to name the dumps"},
    };
    TempDir dir;
    for (const UsageCase& c : cases) {
        SCOPED_TRACE(c.message);
        RunResult r = RunKavlo(c.args, {.cwd = dir.path});
        EXPECT_EQ(r.status, 2);
        std::string err = r.err.substr(0, r.err.find('\n'));
        EXPECT_EQ(err, c.message);
        EXPECT_FALSE(FileExists(dir / "a.pcx"));
    }
}

// A --dir that is not there is made when its parent is, with the mode a new
// folder gets (the umask's); nothing else is made.
TEST(Batch, MakesTheFolderWhenOnlyItIsMissing) {
    struct FolderCase {
        const char* folder;
        std::string err;  // "" when made and the picture converted
    };
    const FolderCase cases[] = {
        {"new", ""},
        {"new/", ""},
        {"there", ""},  // a folder that exists
        {"no/new", "kavlo: --dir no/new: No such file or directory\n"},
        {"a.pic/new", "kavlo: --dir a.pic/new: Not a directory\n"},
        {"a.pic", "kavlo: --dir a.pic: Not a directory\n"},
    };
    for (const FolderCase& c : cases) {
        SCOPED_TRACE(c.folder);
        TempDir dir;
        WriteFile(dir / "a.pic", PictureNumber(1).File());
        std::filesystem::create_directory(dir / "there");
        ASSERT_EQ(mkdir((dir / "made").c_str(), 0777), 0);  // as a new folder is made here
        RunResult r = RunKavlo({"-x", std::string("--dir=") + c.folder, "a.pic"}, {.cwd = dir.path});
        EXPECT_EQ(r.err, c.err.empty() ? "kavlo: 1 converted\n" : c.err);
        EXPECT_EQ(r.status, c.err.empty() ? 0 : 1);
        EXPECT_EQ(FileExists(dir / (std::string(c.folder) + "/a.pcx")), c.err.empty());
        EXPECT_FALSE(FileExists(dir / "no"));
        struct stat made, expected;
        if (c.err.empty()) {
            ASSERT_EQ(stat((dir / c.folder).c_str(), &made), 0);
            ASSERT_EQ(stat((dir / "made").c_str(), &expected), 0);
            EXPECT_EQ(made.st_mode, expected.st_mode);
        }
    }
}

// On a terminal a progress line is drawn while a picture is awaited (its
// input is a FIFO that the test fills late), then cleared before the summary.
TEST(Batch, ProgressLineOnATerminal) {
    TempDir dir;
    WriteFile(dir / "a.pic", PictureNumber(1).File());
    ASSERT_EQ(mkfifo((dir / "b.pic").c_str(), 0600), 0);
    Child child({KAVLO_BINARY, "-x", "--jobs=1", "--batch", "a.pic", "b.pic"},
                {.terminalErr = true, .cwd = dir.path});
    const std::string waiting = "kavlo: 1 of 2 done, 0 failed, 0:00 elapsed, about 0:00 left";
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(child.PumpUntil([&] { return child.err.find(waiting) != std::string::npos; },
                                std::chrono::seconds(60)))
        << child.err;
    // Some redraws while the picture is awaited.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    WriteFile(dir / "b.pic", PictureNumber(2).File());
    WriteFile(dir / "c.pic", PictureNumber(2).File());
    RunResult r = child.Finish(std::chrono::seconds(60));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(r.status, 0);
    // Each redraw starts at the line's beginning; the last one is blanked
    // there before the summary.
    const std::string blank = "\r" + std::string(waiting.size(), ' ') + "\r";
    ASSERT_GE(r.err.size(), blank.size());
    EXPECT_EQ(r.err.substr(r.err.size() - blank.size() - 20), blank + "kavlo: 2 converted\r\n") << r.err;
    size_t redraws = 0;
    for (size_t at = 0; (at = r.err.find("\rkavlo: 1 of 2 done", at)) != std::string::npos; at++) redraws++;
    EXPECT_GE(redraws, 2u);
    EXPECT_LE(double(redraws), seconds * 10 + 2);
    EXPECT_EQ(ReadFile(dir / "b.pcx"), SingleRun("-x", dir / "c.pic", dir / "single"));
}

// An output that exists stays as it was when its replacement cannot be
// written whole (a file-size limit); the pictures that fit are converted.
TEST(Batch, AFailedWriteKeepsTheOldOutput) {
    TempDir dir;
    const Bytes big = MakePicture(512, 200, 128, 8, RandomBytes(200 * 128, 3));
    WriteFile(dir / "big.pic", big);
    WriteFile(dir / "small.pic", PictureNumber(1).File());
    const Bytes old = SingleRun("-x", dir / "small.pic", dir / "big.pcx");
    RunResult r = RunKavlo({"-x", "--batch", "big.pic", "small.pic"}, {.cwd = dir.path, .fileSizeLimit = 8192});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "big.pic: big.pcx: File too large\nkavlo: 1 converted, 1 failed\n");
    EXPECT_EQ(ReadFile(dir / "big.pcx"), old);
    EXPECT_EQ(ReadFile(dir / "small.pcx"), old);
    EXPECT_EQ(FilesIn(dir.path), (std::set<std::string>{"big.pic", "big.pcx", "small.pic", "small.pcx"}));
}

// A batch stopped by a signal while pictures are being written leaves only
// whole pictures under output names, old ones or new; SIGINT and SIGTERM
// also remove the temporary files in flight and end it with 128 + the
// signal, and a crash signal removes them and ends it by that signal,
// whichever thread it comes to. Two inputs are FIFOs that send half a picture and then wait, so
// two conversions are surely in flight when the signal comes.
class BatchStopped : public testing::TestWithParam<int> {};

TEST_P(BatchStopped, LeavesOnlyWholeFiles) {
    const int sig = GetParam();
    TempDir dir;
    const int pictures = 60;
    Names args = {KAVLO_BINARY, "-x", "--jobs=4", "--batch"};
    std::map<std::string, Bytes> expected;  // every output name and the picture it may hold
    for (int n = 0; n < pictures; n++) {
        std::string name = std::to_string(n) + ".pic";
        WriteFile(dir / name, PictureNumber(n).File());
        expected[std::to_string(n) + ".pcx"] = SingleRun("-x", dir / name, dir / "single");
        args.push_back(name);
    }
    std::filesystem::remove(dir / "single");
    const Bytes slow = MakePicture(512, 400, 128, 0, RandomBytes(400 * 128, 5));
    for (const char* name : {"slow1", "slow2"}) {
        ASSERT_EQ(mkfifo((dir / (std::string(name) + ".pic")).c_str(), 0600), 0);
        WriteFile(dir / (std::string(name) + ".pcx"), {'o', 'l', 'd'});
        expected[std::string(name) + ".pcx"] = {'o', 'l', 'd'};
        args.insert(args.begin() + 4 + pictures / 2, std::string(name) + ".pic");
    }
    Child child(args, {.cwd = dir.path});
    // Half of each slow picture, through a writer kept open until the end.
    std::vector<FILE*> feeds;
    for (const char* name : {"slow1", "slow2"}) {
        feeds.push_back(std::fopen((dir / (std::string(name) + ".pic")).c_str(), "wb"));
        ASSERT_TRUE(feeds.back());
        std::fwrite(slow.data(), 1, slow.size() / 2, feeds.back());
        std::fflush(feeds.back());
    }
    // Every other picture done, and both slow ones in their temporary files.
    auto settled = [&] {
        std::set<std::string> files = FilesIn(dir.path);
        return EraseTemporaries(files) == 2 && files.size() == size_t(2 * pictures + 4);
    };
    ASSERT_TRUE(child.PumpUntil(settled, 60s)) << child.err;
    child.Signal(sig);
    RunResult r = child.Finish(60s);
    for (FILE* feed : feeds) std::fclose(feed);

    std::set<std::string> left = FilesIn(dir.path);
    size_t temporaries = EraseTemporaries(left);
    if (sig == SIGKILL) {
        EXPECT_EQ(r.signal, SIGKILL);
        EXPECT_EQ(temporaries, 2u);
    } else if (sig == SIGSEGV || sig == SIGABRT) {
        EXPECT_EQ(r.signal, sig);
        EXPECT_EQ(temporaries, 0u);
    } else {
        EXPECT_EQ(r.status, 128 + sig);
        EXPECT_EQ(temporaries, 0u);
    }
    for (const auto& [name, bytes] : expected) EXPECT_EQ(ReadFile(dir / name), bytes) << name;
}

INSTANTIATE_TEST_SUITE_P(Signals, BatchStopped, testing::Values(SIGINT, SIGTERM, SIGKILL, SIGSEGV, SIGABRT),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

// A signal at any moment of a busy batch: whatever is under an output name
// is a whole picture, and no temporary file is left.
TEST(Batch, SignalAtAnyMomentLeavesWholeFiles) {
    TempDir dir;
    Names args = {KAVLO_BINARY, "-p", "--jobs=8", "--batch"};
    const Bytes picture = MakePicture(512, 1024, 128, 0, RandomBytes(1024 * 128, 11));
    for (int n = 0; n < 400; n++) {
        WriteFile(dir / (std::to_string(n) + ".pic"), picture);
        args.push_back(std::to_string(n) + ".pic");
    }
    const Bytes expected = SingleRun("-p", dir / "0.pic", dir / "single");
    std::filesystem::remove(dir / "single");
    for (int delay : {0, 20, 50}) {
        SCOPED_TRACE(delay);
        Child child(args, {.cwd = dir.path});
        ASSERT_TRUE(child.PumpUntil([&] { return FileExists(dir / "10.png"); }, 60s)) << child.err;
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        child.Signal(SIGINT);
        RunResult r = child.Finish(60s);
        std::set<std::string> left = FilesIn(dir.path);
        EXPECT_EQ(EraseTemporaries(left), 0u);
        EXPECT_TRUE(r.status == 130 || (r.status == 0 && left.size() == 800)) << r.status << r.err;
        for (const std::string& name : left)
            if (name.ends_with(".png")) {
                EXPECT_EQ(ReadFile(dir / name), expected) << name;
                std::filesystem::remove(dir / name);
            }
    }
}

}  // namespace
