// Outputs replaced whole: through the real program, a conversion that fails
// or is stopped leaves the old file as it was and no temporary file behind;
// one that succeeds puts the new picture under the name, through symbolic
// links and into every hard link, with the old file's permission bits.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <set>

#include "format_choices.h"
#include "formats/output_formats.h"
#include "io/temporaries.h"
#include "support.h"

namespace {

using namespace std::chrono_literals;

struct stat Status(const std::string& path) {
    struct stat info = {};
    EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
    return info;
}

// An output name of each kind a file can be reached by, each with its own
// old content: a plain file, a symbolic link (relative, into a subfolder) to
// a file, and a file with a second hard link.
struct Names {
    explicit Names(const TempDir& dir) : dir(dir) {
        std::filesystem::create_directory(dir / "sub");
        WriteFile(dir / "plain", Text("old plain"));
        WriteFile(dir / "sub/target", Text("old target"));
        EXPECT_EQ(symlink("sub/target", (dir / "link").c_str()), 0);
        WriteFile(dir / "linked", Text("old linked"));
        EXPECT_EQ(link((dir / "linked").c_str(), (dir / "other").c_str()), 0);
    }
    const TempDir& dir;
    const std::vector<std::string> outputs = {"plain", "link", "linked"};
    const std::set<std::string> files = {"big", "small", "expected", "plain", "link", "linked", "other", "sub"};

    void ExpectOld() const {
        EXPECT_EQ(ReadFile(dir / "plain"), Text("old plain"));
        EXPECT_EQ(ReadFile(dir / "sub/target"), Text("old target"));
        EXPECT_EQ(ReadFile(dir / "linked"), Text("old linked"));
        EXPECT_EQ(ReadFile(dir / "other"), Text("old linked"));
        ExpectNoOtherFiles();
    }
    // No temporary file is left beside any of them.
    void ExpectNoOtherFiles() const {
        EXPECT_EQ(FilesIn(dir.path), files);
        EXPECT_EQ(FilesIn(dir / "sub"), std::set<std::string>{"target"});
        EXPECT_TRUE(S_ISLNK(Status(dir / "link").st_mode));
    }
};

class Replace : public testing::TestWithParam<FormatChoice> {};

TEST_P(Replace, AFailedWriteLeavesEveryOldFileWhole) {
    const std::string option = GetParam().option;
    TempDir dir;
    Names names(dir);
    // 600 rows of noise: every format's file is several times the limit.
    WriteFile(dir / "big", MakePicture(4096, 600, 1024, 0, RandomBytes(600 * 1024, 9)));
    WriteFile(dir / "small", MakePicture(21, 3, 6, 8, RandomBytes(18, 5)));
    ASSERT_EQ(RunKavlo({option, dir / "small", dir / "expected"}).status, 0);
    for (const std::string& out : names.outputs) {
        SCOPED_TRACE(out);
        RunResult r = RunKavlo({option, dir / "big", dir / out}, {.fileSizeLimit = 32768});
        EXPECT_EQ(r.status, 1);
        names.ExpectOld();
    }
    const ino_t linkedInode = Status(dir / "linked").st_ino;
    for (const std::string& out : names.outputs) {
        SCOPED_TRACE(out);
        RunResult r = RunKavlo({option, dir / "small", dir / out});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(ReadFile(dir / out), ReadFile(dir / "expected"));
    }
    EXPECT_EQ(ReadFile(dir / "sub/target"), ReadFile(dir / "expected"));
    EXPECT_EQ(ReadFile(dir / "other"), ReadFile(dir / "expected"));
    EXPECT_EQ(Status(dir / "linked").st_ino, linkedInode);
    EXPECT_EQ(Status(dir / "linked").st_nlink, 2u);
    names.ExpectNoOtherFiles();
}

INSTANTIATE_TEST_SUITE_P(EveryFormat, Replace, testing::ValuesIn(FormatChoices()),
                         [](const auto& info) { return info.param.name; });

Bytes SmallPicture() { return MakePicture(21, 3, 6, 8, RandomBytes(18, 5)); }

TEST(ReplacedFile, KeepsItsPermissionBitsAndOwner) {
    TempDir dir;
    WriteFile(dir / "pic", SmallPicture());
    for (mode_t bits : {0640, 0604, 0600, 0755, 02750}) {
        SCOPED_TRACE(bits);
        WriteFile(dir / "out", Text("old"));
        ASSERT_EQ(chmod((dir / "out").c_str(), bits), 0);
        RunResult r = RunKavlo({"-x", dir / "pic", dir / "out"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(Status(dir / "out").st_mode & 07777, bits);
    }
    // A new file gets what the umask leaves of 0666, as with any new file.
    for (const auto& [mask, bits] : {std::pair{"022", 0644}, std::pair{"077", 0600}, std::pair{"002", 0664}}) {
        SCOPED_TRACE(mask);
        std::filesystem::remove(dir / "new");
        RunResult r = RunShell(std::string("umask ") + mask + " && exec " + KAVLO_BINARY + " -x " +
                               dir / "pic" + " " + dir / "new");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(Status(dir / "new").st_mode & 07777, mode_t(bits));
    }
    if (geteuid() != 0) return;  // only root may give a file to another user
    WriteFile(dir / "owned", Text("old"));
    ASSERT_EQ(chown((dir / "owned").c_str(), 4321, 8765), 0);
    ASSERT_EQ(chmod((dir / "owned").c_str(), 0640), 0);
    ASSERT_EQ(RunKavlo({"-x", dir / "pic", dir / "owned"}).status, 0);
    struct stat owned = Status(dir / "owned");
    EXPECT_EQ(owned.st_uid, 4321u);
    EXPECT_EQ(owned.st_gid, 8765u);
    EXPECT_EQ(owned.st_mode & 07777, 0640u);
}

TEST(ReplacedFile, ReadOnlyFileIsRefusedAsBefore) {
    if (geteuid() == 0) GTEST_SKIP() << "root may write a read-only file";
    TempDir dir;
    WriteFile(dir / "pic", SmallPicture());
    WriteFile(dir / "out", Text("old"));
    ASSERT_EQ(chmod((dir / "out").c_str(), 0444), 0);
    RunResult r = RunKavlo({"-x", dir / "pic", dir / "out"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, dir / "out: Permission denied\n");
    EXPECT_EQ(ReadFile(dir / "out"), Text("old"));
}

// A symbolic link that points nowhere yet: its target is created.
TEST(ReplacedFile, DanglingLinkGetsItsTarget) {
    TempDir dir;
    WriteFile(dir / "pic", SmallPicture());
    ASSERT_EQ(RunKavlo({"-x", dir / "pic", dir / "expected"}).status, 0);
    ASSERT_EQ(symlink((dir / "made").c_str(), (dir / "link").c_str()), 0);
    RunResult r = RunKavlo({"-x", dir / "pic", dir / "link"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(dir / "made"), ReadFile(dir / "expected"));
    EXPECT_TRUE(S_ISLNK(Status(dir / "link").st_mode));
    EXPECT_EQ(FilesIn(dir.path), (std::set<std::string>{"pic", "expected", "link", "made"}));
}

// The temporary file's name is the output's and the writer's mark with
// three dots and six letters more. An output name the system takes whose
// temporary name it would not is refused as a name too long, before
// anything is created; that much shorter, it is converted. Slashes lengthen
// the name without changing the file.
TEST(ReplacedFile, NameWithATemporaryNameTooLongIsRefused) {
    TempDir dir;
    WriteFile(dir / "pic", SmallPicture());
    const std::string base = "out";
    const size_t adds = TemporaryMarkSize + 9;
    for (size_t length = PATH_MAX - adds - 1; length <= PATH_MAX; length++) {
        SCOPED_TRACE(length);
        const std::string name = dir.path + std::string(length - dir.path.size() - base.size(), '/') + base;
        ASSERT_EQ(name.size(), length);
        RunResult r = RunKavlo({"-x", "--quiet", dir / "pic", name});
        if (length + adds < PATH_MAX) {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(FilesIn(dir.path), (std::set<std::string>{"pic", "out"}));
            std::filesystem::remove(dir / "out");
        } else {
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, name + ": File name too long\n");
            EXPECT_EQ(FilesIn(dir.path), std::set<std::string>{"pic"});
        }
    }
}

// A FIFO is written in place: the reader at its other end gets the picture.
TEST(ReplacedFile, FifoIsWrittenInPlace) {
    TempDir dir;
    WriteFile(dir / "pic", SmallPicture());
    ASSERT_EQ(RunKavlo({"-g", dir / "pic", dir / "expected"}).status, 0);
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    Child reader({"cat", dir / "fifo"});
    RunResult r = RunKavlo({"-g", dir / "pic", dir / "fifo"});
    EXPECT_EQ(r.status, 0) << r.err;
    RunResult read = reader.Finish(20s);
    EXPECT_EQ(Text(read.out), ReadFile(dir / "expected"));
    EXPECT_EQ(FilesIn(dir.path), (std::set<std::string>{"pic", "expected", "fifo"}));
}

// Two runs that write one name at once leave one of their pictures whole.
// With -v each prints a line per row; as long as standard error is not read
// each waits, mid-picture, so that both have the output open at once. The
// second picture's file is the shorter, so that writing it over the first
// in place would leave the first's end behind it.
TEST(ReplacedFile, TwoRunsOnOneNameLeaveOneWholePicture) {
    TempDir dir;
    WriteFile(dir / "a", MakePicture(256, 20000, 64, 0, RandomBytes(20000 * 64, 1)));
    WriteFile(dir / "b", MakePicture(512, 20000, 64, 2, Bytes(20000 * 64, 0x0F)));
    ASSERT_EQ(RunKavlo({"-x", dir / "a", dir / "a.pcx"}).status, 0);
    ASSERT_EQ(RunKavlo({"-x", dir / "b", dir / "b.pcx"}).status, 0);
    Child first({KAVLO_BINARY, "-v", "-x", dir / "a", dir / "out"});
    Child second({KAVLO_BINARY, "-v", "-x", dir / "b", dir / "out"});
    for (Child* child : {&first, &second})
        ASSERT_TRUE(child->PumpUntil([&] { return child->err.find("100/20000") != std::string::npos; }, 20s));
    EXPECT_EQ(first.Finish(20s).status, 0);
    EXPECT_EQ(second.Finish(20s).status, 0);
    ASSERT_LT(ReadFile(dir / "b.pcx").size(), ReadFile(dir / "a.pcx").size());
    const Bytes out = ReadFile(dir / "out");
    EXPECT_TRUE(out == ReadFile(dir / "a.pcx") || out == ReadFile(dir / "b.pcx"));
    EXPECT_EQ(FilesIn(dir.path), (std::set<std::string>{"a", "b", "a.pcx", "b.pcx", "out"}));
}

// Signals to a run: SIGINT, SIGTERM and SIGHUP remove the temporary file and
// end the run with 128 + the signal; the crash signals remove it too and end
// the run by the signal itself; SIGKILL cannot be caught, and leaves at
// most the temporary file, never part of a picture under the output's name.
class Stopped : public testing::TestWithParam<int> {};

bool IsCrash(int sig) { return std::find(std::begin(CrashSignals), std::end(CrashSignals), sig) != std::end(CrashSignals); }

TEST_P(Stopped, RunLeavesTheOldFile) {
    const int sig = GetParam();
    TempDir dir;
    // With -v every row prints a progress line; once standard error is not
    // read, its pipe fills within a few thousand rows and the run waits
    // there, mid-picture, until the signal comes.
    const Bytes picture = MakePicture(256, 32000, 64, 0, RandomBytes(32000 * 64, 7));
    WriteFile(dir / "big", picture);
    Bytes request = Text("x out\n");
    request.insert(request.end(), picture.begin(), picture.end());
    const struct {
        const char* name;
        std::vector<std::string> args;
        RunOptions options;
        bool oldFile;
    } runs[] = {
        {"over a file", {KAVLO_BINARY, "-v", "-x", dir / "big", dir / "out"}, {}, true},
        {"new file", {KAVLO_BINARY, "-v", "-t", dir / "big", dir / "out"}, {}, false},
        {"pipe mode", {KAVLO_BINARY, "-v", "-#"}, {.input = request, .cwd = dir.path}, true},
    };
    for (const auto& run : runs) {
        SCOPED_TRACE(run.name);
        std::filesystem::remove(dir / "out");
        if (run.oldFile) WriteFile(dir / "out", Text("old"));
        // A crash would leave a core file in the folder where one is made.
        std::vector<std::string> args = {"sh", "-c", "ulimit -c 0 && exec \"$0\" \"$@\""};
        args.insert(args.end(), run.args.begin(), run.args.end());
        Child child(args, run.options);
        ASSERT_TRUE(child.PumpUntil([&] { return child.err.find("100/32000") != std::string::npos; }, 20s))
            << child.err;
        child.Signal(sig);
        RunResult r = child.Finish(20s);
        std::set<std::string> left = FilesIn(dir.path);
        left.erase("big");
        if (IsCrash(sig)) {
            EXPECT_EQ(r.signal, sig);
        } else if (sig == SIGKILL) {
            EXPECT_EQ(r.signal, SIGKILL);
            // The temporary file, if the run got as far as to create it.
            EXPECT_LE(std::erase_if(left, [](const std::string& n) { return n.rfind(".out.", 0) == 0; }), 1u);
        } else {
            EXPECT_EQ(r.status, 128 + sig);
        }
        if (run.oldFile) {
            EXPECT_EQ(ReadFile(dir / "out"), Text("old"));
            EXPECT_EQ(left, std::set<std::string>{"out"});
        } else {
            EXPECT_EQ(left, std::set<std::string>{});
        }
        for (const std::string& name : FilesIn(dir.path))
            if (name != "big") std::filesystem::remove(dir / name);
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, Stopped,
                         testing::Values(SIGINT, SIGTERM, SIGHUP, SIGKILL, SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

// A temporary whose writer is gone, killed with SIGKILL or one of a process
// whose ID is free or taken by a later process, is removed by the next run
// that writes the same output in that folder, a conversion or a batch; no
// other file is, however much it looks like one.
TEST(StaleTemporaries, TheNextRunRemovesThoseOfAGoneWriterAndNothingElse) {
    TempDir dir;
    const Bytes picture = MakePicture(256, 32000, 64, 0, RandomBytes(32000 * 64, 7));
    WriteFile(dir / "big.pic", picture);
    {
        Child killed({KAVLO_BINARY, "-v", "-x", dir / "big.pic", dir / "out"});
        ASSERT_TRUE(killed.PumpUntil([&] { return killed.err.find("100/32000") != std::string::npos; }, 20s));
        killed.Signal(SIGKILL);
        EXPECT_EQ(killed.Finish(20s).signal, SIGKILL);
    }
    std::set<std::string> left = FilesIn(dir.path);
    ASSERT_EQ(left.size(), 2u);  // the picture and the killed run's temporary
    left.erase("big.pic");
    const std::string killedTemporary = *left.begin();
    ASSERT_EQ(killedTemporary.substr(0, 11), ".out.kavlo-");

    // This process is alive: its own mark is a live writer's. A child that
    // has ended and been waited for leaves its ID free.
    const std::string& own = TemporaryMark();
    ASSERT_EQ(own.size(), TemporaryMarkSize);
    const pid_t ended = fork();
    if (ended == 0) _exit(0);
    ASSERT_EQ(waitpid(ended, nullptr, 0), ended);
    auto mark = [&](pid_t pid, long long start) {
        char text[64];  // the mark's 38 bytes and the NUL
        std::snprintf(text, sizeof text, "%s-%07d-%015lld", own.substr(0, 14).c_str(), int(pid), start);
        return std::string(text);
    };
    const long long ownStart = std::stoll(own.substr(23));
    std::string otherMachine = own;
    otherMachine[6] = otherMachine[6] == '0' ? '1' : '0';
    const struct {
        std::string name;
        bool removed;
    } files[] = {
        {".out." + mark(ended, ownStart) + ".Ab3dE9", true},   // its ID free
        {".out." + mark(getpid(), ownStart + 1) + ".x0Y1z2", true},  // its ID since taken
        {".out." + own + ".Ab3dE9", false},                   // a live writer's
        {".out." + otherMachine.substr(0, 15) + mark(ended, ownStart).substr(15) + ".Ab3dE9", false},  // another machine's
        {".out.Ab3dE9", false},                               // named the old way, with no mark
        {".out.notes", false},
        {".other." + mark(ended, ownStart) + ".Ab3dE9", false},  // another output's
        {".out." + mark(ended, ownStart) + ".Ab3dE", false},     // not the whole pattern
        {"out." + mark(ended, ownStart) + ".Ab3dE9", false},     // not hidden
    };
    for (const auto& file : files) WriteFile(dir / file.name, Text("left"));
    // Only regular files: a folder and a link of a stale name stay.
    const std::string staleFolder = ".out." + mark(ended, ownStart) + ".fo1der";
    const std::string staleLink = ".out." + mark(ended, ownStart) + ".l1nkXX";
    std::filesystem::create_directory(dir / staleFolder);
    ASSERT_EQ(symlink("big.pic", (dir / staleLink).c_str()), 0);

    WriteFile(dir / "small", SmallPicture());
    RunResult r = RunKavlo({"-x", "--quiet", dir / "small", dir / "out"});
    EXPECT_EQ(r.status, 0) << r.err;
    std::set<std::string> expected = {"big.pic", "small", "out", staleFolder, staleLink};
    for (const auto& file : files)
        if (!file.removed) expected.insert(file.name);
    EXPECT_EQ(FilesIn(dir.path), expected);

    // A batch, for each output it writes.
    const std::string staleOfBatch = ".small.pcx." + mark(ended, ownStart) + ".Ab3dE9";
    WriteFile(dir / staleOfBatch, Text("left"));
    r = RunKavlo({"-x", "--quiet", "--batch", "small"}, {.cwd = dir.path});
    EXPECT_EQ(r.status, 0) << r.err;
    expected.insert("small.pcx");
    EXPECT_EQ(FilesIn(dir.path), expected);
}

// A hard-linked output is copied into once its picture is complete. A batch
// converts on threads of its own and another thread takes the signal: it must
// wait for the copy, or the file is left with the old picture gone and only
// part of the new one. The signal is sent as soon as the copy has begun.
TEST(ReplacedFile, SignalDuringACopyIntoAHardLinkWaitsForIt) {
    TempDir dir;
    WriteFile(dir / "big.pic", MakePicture(4000, 16000, 1000, 0, RandomBytes(16000 * 1000, 9)));
    ASSERT_EQ(RunKavlo({"-b", dir / "big.pic", dir / "expected"}).status, 0);
    const Bytes expected = ReadFile(dir / "expected");
    for (int attempt = 0; attempt < 3; attempt++) {
        SCOPED_TRACE(attempt);
        std::filesystem::remove(dir / "big.bmp");
        std::filesystem::remove(dir / "other");
        WriteFile(dir / "big.bmp", Text("old"));
        ASSERT_EQ(link((dir / "big.bmp").c_str(), (dir / "other").c_str()), 0);
        Child child({KAVLO_BINARY, "-b", "--batch", "--jobs=1", "big.pic"}, {.cwd = dir.path});
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (Status(dir / "big.bmp").st_size == 3 && std::chrono::steady_clock::now() < deadline) {
        }
        child.Signal(SIGINT);
        RunResult r = child.Finish(20s);
        EXPECT_TRUE(r.status == 130 || r.status == 0) << r.status << r.err;
        EXPECT_EQ(ReadFile(dir / "big.bmp"), expected);
        EXPECT_EQ(ReadFile(dir / "other"), expected);
        EXPECT_EQ(FilesIn(dir.path), (std::set<std::string>{"big.pic", "expected", "big.bmp", "other"}));
    }
}

// A picture of width or height 0 in every format, by every way of asking:
// PCX, GIF, EPS and BMP write it; PNG and TIFF, which cannot hold one,
// refuse it with one line naming the input and the format before anything
// is opened, so nothing is created (not even a temporary) and no library
// speaks.
TEST(NoPixels, PNGAndTIFFRefuseTheOthersWrite) {
    const struct {
        const char* side;
        Bytes picture;
    } sizes[] = {
        {"width", MakePicture(0, 3, 0, 8, {})},
        {"height", MakePicture(16, 0, 4, 0, {})},
    };
    for (const FormatChoice& c : FormatChoices()) {
        const std::string name = c.format->name;
        const bool refused = name == "PNG" || name == "TIFF";
        for (const auto& size : sizes) {
            SCOPED_TRACE(c.name + ", " + size.side + " 0");
            TempDir dir;
            WriteFile(dir / "in.pic", size.picture);
            const std::string refusal = "a " + name + " cannot hold a picture of " + size.side + " 0";

            // A named output, standard output, a batch.
            RunResult named = RunKavlo({c.option, "in.pic", "out"}, {.cwd = dir.path});
            RunResult piped = RunKavlo({c.option, "in.pic"}, {.outFile = dir / "stdout", .cwd = dir.path});
            RunResult batch = RunKavlo({c.option, "--batch", "--quiet", "in.pic"}, {.cwd = dir.path});
            const std::string batchOut = std::string("in") + c.format->extension;
            if (refused) {
                EXPECT_EQ(named.status, 1);
                EXPECT_EQ(named.err, "in.pic: " + refusal + "\n");
                EXPECT_EQ(piped.status, 1);
                EXPECT_EQ(piped.err, "in.pic: " + refusal + "\n");
                EXPECT_EQ(ReadFile(dir / "stdout"), Bytes());
                EXPECT_EQ(batch.status, 1);
                EXPECT_EQ(batch.err, "in.pic: " + refusal + "\nkavlo: 0 converted, 1 failed\n");
                EXPECT_EQ(FilesIn(dir.path), (std::set<std::string>{"in.pic", "stdout"}));
            } else {
                EXPECT_EQ(named.status, 0) << named.err;
                EXPECT_EQ(piped.status, 0) << piped.err;
                EXPECT_EQ(batch.status, 0) << batch.err;
                EXPECT_NE(ReadFile(dir / "out"), Bytes());
                EXPECT_EQ(ReadFile(dir / "stdout"), ReadFile(dir / "out"));
                EXPECT_EQ(ReadFile(dir / batchOut), ReadFile(dir / "out"));
            }

            // A pipe-mode request: a failure line like any other's, and the
            // run goes on to the next request.
            Bytes requests;
            for (const std::string& line : {c.request + "first", c.request + "second"}) {
                requests.insert(requests.end(), line.begin(), line.end());
                requests.push_back('\n');
                requests.insert(requests.end(), size.picture.begin(), size.picture.end());
            }
            RunResult pipe = RunKavlo({"-#", "--quiet"}, {.input = requests, .cwd = dir.path});
            if (refused) {
                EXPECT_EQ(pipe.status, 1);
                EXPECT_EQ(pipe.err, "request \"first\": picture: " + refusal + "\nrequest \"second\": picture: " +
                                        refusal + "\n");
                EXPECT_FALSE(FileExists(dir / "first"));
                EXPECT_FALSE(FileExists(dir / "second"));
            } else {
                EXPECT_EQ(pipe.status, 0) << pipe.err;
                EXPECT_EQ(ReadFile(dir / "second"), ReadFile(dir / "out"));
            }
        }
    }
}

}  // namespace
