// Every kind of place an output can be, with every format, --to-picture and
// --thumbnail: a file replaced through a temporary one, a symbolic link's
// target, a hard-linked file, a FIFO, /dev/null, and the program's own
// descriptors named as files (/dev/stdout, /proc/self/fd/1, /dev/fd/3)
// whether they are open on a pipe, a socket or a regular file. Each gets the
// very bytes the same conversion writes to a new regular file, the run ends
// with status 0 and says nothing, and no temporary file stays behind.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <set>
#include <stdexcept>

#include "format_choices.h"
#include "support.h"

namespace {

using namespace std::chrono_literals;

// What one of the run's descriptors is open on.
enum class End {
    Pipe,      // a pipe, read by the test to its end
    Socket,    // one of a pair of connected sockets, the other read by the test
    File,      // a regular file, empty, that the test keeps open too
    Appended,  // a regular file that holds Lead already, open for appending
};

const std::string Lead = "what the file held before\n";

// One kind of output. The run's folder holds nothing but what `prepare`
// makes and what the output adds.
struct Sink {
    const char* name;
    std::string output;  // the output name, in the run's folder; "PID" stands for the run's process ID
    std::function<void(const TempDir&)> prepare = {};  // none: nothing
    End out = End::Pipe;  // standard output
    int arrives = 0;      // the descriptor the picture goes out on: 1, 2 or 3; 0 for a file of the folder
    std::vector<std::string> files = {};  // the files of the folder that hold the picture then, if any
    std::set<std::string> left = {};      // the folder's entries afterwards
};

const Bytes OldBytes = Text("old picture");

const std::vector<Sink>& SinkTable() {
    static const std::vector<Sink> sinks = {
        {"NewFile", "out", {}, End::Pipe, 0, {"out"}, {"out"}},
        {"OverAFile", "plain", [](const TempDir& d) { WriteFile(d / "plain", OldBytes); }, End::Pipe, 0,
         {"plain"}, {"plain"}},
        {"SymbolicLink", "link",
         [](const TempDir& d) {
             std::filesystem::create_directory(d / "sub");
             WriteFile(d / "sub/target", OldBytes);
             ASSERT_EQ(symlink("sub/target", (d / "link").c_str()), 0);
         },
         End::Pipe, 0, {"sub/target"}, {"link", "sub"}},
        {"HardLink", "linked",
         [](const TempDir& d) {
             WriteFile(d / "linked", OldBytes);
             ASSERT_EQ(link((d / "linked").c_str(), (d / "other").c_str()), 0);
         },
         End::Pipe, 0, {"linked", "other"}, {"linked", "other"}},
        // Read by a cat started before the run.
        {"Fifo", "fifo", [](const TempDir& d) { ASSERT_EQ(mkfifo((d / "fifo").c_str(), 0600), 0); }, End::Pipe,
         0, {}, {"fifo"}},
        {"DevNull", "/dev/null"},
        {"DevStdoutOnAPipe", "/dev/stdout", {}, End::Pipe, 1},
        {"ProcSelfFd1OnAPipe", "/proc/self/fd/1", {}, End::Pipe, 1},
        {"ProcPidFd1OnAPipe", "/proc/PID/fd/1", {}, End::Pipe, 1},
        {"DevStdoutOnAFile", "/dev/stdout", {}, End::File, 1},
        {"ProcSelfFd1OnAFile", "/proc/self/fd/1", {}, End::File, 1},
        {"DevStdoutOnAnAppendedFile", "/dev/stdout", {}, End::Appended, 1},
        {"DevStdoutOnASocket", "/dev/stdout", {}, End::Socket, 1},
        {"StandardOutputOnASocket", "-", {}, End::Socket, 1},
        {"DevStderrOnAPipe", "/dev/stderr", {}, End::Pipe, 2},
        {"DevFd3OnAPipe", "/dev/fd/3", {}, End::Pipe, 3},
        {"LinkToDevStdoutOnAFile", "to-stdout",
         [](const TempDir& d) { ASSERT_EQ(symlink("/dev/stdout", (d / "to-stdout").c_str()), 0); }, End::File, 1,
         {}, {"to-stdout"}},
    };
    return sinks;
}

// A conversion: its options and which of the inputs it reads.
struct Job {
    std::string name;
    std::vector<std::string> options;
    const char* input;  // "in.pic", or "in.png" for --to-picture
};

std::vector<Job> Jobs() {
    std::vector<Job> jobs;
    for (const FormatChoice& c : FormatChoices()) jobs.push_back({c.name, {"--quiet", c.option}, "in.pic"});
    jobs.push_back({"ToPicture", {"--quiet", "--to-picture"}, "in.png"});
    jobs.push_back({"Thumbnail", {"--quiet", "--thumbnail", "24"}, "in.pic"});
    return jobs;
}

// One end of a descriptor for the run, the other kept by the test.
struct Connection {
    int child = -1;  // the run's end
    int test = -1;   // the test's: read to its end, or for a file read back
};

Connection Connect(End end, const TempDir& dir, const std::string& name) {
    Connection c;
    int ends[2];
    switch (end) {
        case End::Pipe:
            if (pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
            return {ends[1], ends[0]};
        case End::Socket:
            if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
                throw std::runtime_error("socketpair failed");
            return {ends[1], ends[0]};
        case End::File:
        case End::Appended:
            if (end == End::Appended) WriteFile(dir / name, Text(Lead));
            // The test's descriptor shares the run's position, so it sees where the run left it.
            c.child = open((dir / name).c_str(),
                           O_RDWR | O_CREAT | O_CLOEXEC | (end == End::Appended ? O_APPEND : O_TRUNC), 0644);
            if (c.child < 0) throw std::runtime_error("open failed");
            c.test = fcntl(c.child, F_DUPFD_CLOEXEC, 0);
            return c;
    }
    return c;
}

Bytes ReadToEnd(int fd) {
    Bytes bytes;
    char buffer[65536];  // each read stores at most its size
    for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) != 0;) {
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) break;
        bytes.insert(bytes.end(), buffer, buffer + got);
    }
    return bytes;
}

struct Arrived {
    int status = -1;
    std::map<int, Bytes> read;  // what came out on each piped descriptor
};

// Runs kavlo with `args` in `folder`, standard input /dev/null, each
// descriptor of `ends` on its connection. "PID" in an argument becomes the
// run's own process ID. The run is ended by SIGALRM if it takes a minute.
Arrived RunOn(std::vector<std::string> args, const std::string& folder, std::map<int, Connection>& ends) {
    args.insert(args.begin(), KAVLO_BINARY);
    int pidArgument = -1;
    for (size_t i = 0; i < args.size(); i++) {
        if (size_t at = args[i].find("PID"); at != std::string::npos) {
            args[i].replace(at, 3, std::string(10, '#'));  // room for any process ID, filled in the child
            pidArgument = int(i);
        }
    }
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Made before the fork: the child only moves descriptors and starts.
    std::vector<std::pair<int, int>> moves;  // (the run's number, the end now) for each descriptor
    for (const auto& [fd, c] : ends) moves.push_back({fd, c.child});
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        if (pidArgument >= 0) {
            char* hashes = std::strchr(argv[pidArgument], '#');
            char digits[12];  // a pid_t's decimal digits, at most 10
            int n = 0;
            for (pid_t p = getpid(); p > 0; p /= 10) digits[n++] = char('0' + p % 10);
            char* to = hashes;
            while (n > 0) *to++ = digits[--n];
            std::memmove(to, hashes + 10, std::strlen(hashes + 10) + 1);
        }
        for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGALRM}) signal(s, SIG_DFL);
        if (chdir(folder.c_str()) != 0) _exit(126);
        dup2(open("/dev/null", O_RDWR | O_CLOEXEC), 0);
        // Each end goes first to a number above those it replaces, so that
        // moving one does not close another.
        for (auto& [fd, from] : moves) from = fcntl(from, F_DUPFD, 100);
        for (const auto& [fd, from] : moves) dup2(from, fd);
        for (const auto& [fd, from] : moves) close(from);
        alarm(60);
        execv(argv[0], argv.data());
        _exit(127);
    }
    Arrived run;
    std::map<int, std::future<Bytes>> reading;
    for (auto& [fd, c] : ends) {
        close(c.child);
        c.child = -1;
        const int from = c.test;
        struct stat info;
        if (fstat(from, &info) == 0 && !S_ISREG(info.st_mode))
            reading[fd] = std::async(std::launch::async, [from] { return ReadToEnd(from); });
    }
    for (auto& [fd, bytes] : reading) run.read[fd] = bytes.get();
    int status = 0;
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.status = WEXITSTATUS(status);
    return run;
}

void PrintTo(const Sink& sink, std::ostream* os) { *os << sink.name; }
void PrintTo(const Job& job, std::ostream* os) { *os << job.name; }

class Sinks : public testing::TestWithParam<std::tuple<Sink, Job>> {};

TEST_P(Sinks, GetWhatAPlainFileGets) {
    const auto& [sink, job] = GetParam();
    TempDir inputs, dir;
    WriteFile(inputs / "in.pic", MakePicture(70, 9, 20, 0, RandomBytes(9 * 20, 17)));
    ASSERT_EQ(RunKavlo({"--quiet", "-p", inputs / "in.pic", inputs / "in.png"}).status, 0);
    std::vector<std::string> args = job.options;
    args.push_back(inputs / job.input);
    std::vector<std::string> reference = args;
    reference.push_back(inputs / "expected");
    RunResult made = RunKavlo(reference);
    ASSERT_EQ(made.status, 0) << made.err;
    const Bytes expected = ReadFile(inputs / "expected");
    ASSERT_FALSE(expected.empty());

    if (sink.prepare) sink.prepare(dir);
    const bool hardLink = FileExists(dir / "other");
    struct stat linked = {};
    if (hardLink) {
        ASSERT_EQ(stat((dir / "linked").c_str(), &linked), 0);
    }
    std::optional<Child> reader;
    if (sink.output == "fifo") reader.emplace(std::vector<std::string>{"cat", dir / "fifo"});

    std::map<int, Connection> ends;
    ends[1] = Connect(sink.out, dir, "standard-output");
    ends[2] = Connect(End::Pipe, dir, "");
    if (sink.arrives == 3) ends[3] = Connect(End::Pipe, dir, "");
    args.push_back(sink.output);
    Arrived run = RunOn(args, dir.path, ends);

    EXPECT_EQ(run.status, 0) << std::string(run.read[2].begin(), run.read[2].end());
    if (sink.arrives != 2) {
        EXPECT_EQ(std::string(run.read[2].begin(), run.read[2].end()), "");
    }
    std::set<std::string> left = sink.left;
    if (sink.out == End::File || sink.out == End::Appended) {
        // Written where the descriptor was, which is left at the picture's end.
        const int fd = ends[1].test;
        const Bytes lead = sink.out == End::Appended ? Text(Lead) : Bytes();
        const off_t size = lseek(fd, 0, SEEK_END);
        EXPECT_EQ(lseek(fd, 0, SEEK_CUR), size);
        Bytes file(size_t(std::max<off_t>(size, 0)));
        EXPECT_EQ(pread(fd, file.data(), file.size(), 0), ssize_t(file.size()));
        EXPECT_TRUE(file == Concat({lead, expected})) << file.size() << " bytes, not " << expected.size();
        left.insert("standard-output");
    } else if (sink.arrives == 1) {
        EXPECT_TRUE(run.read[1] == expected) << run.read[1].size() << " bytes, not " << expected.size();
    } else {
        EXPECT_TRUE(run.read[1].empty());
    }
    if (sink.arrives == 2 || sink.arrives == 3) {
        EXPECT_TRUE(run.read[sink.arrives] == expected) << run.read[sink.arrives].size() << " bytes";
    }
    for (const std::string& file : sink.files) EXPECT_TRUE(ReadFile(dir / file) == expected) << file;
    if (reader) {
        // A reader still waiting for a writer is let go.
        const int release = open((dir / "fifo").c_str(), O_WRONLY | O_NONBLOCK);
        if (release >= 0) close(release);
        RunResult got = reader->Finish(20s);
        EXPECT_TRUE(Bytes(got.out.begin(), got.out.end()) == expected) << got.out.size() << " bytes";
    }
    if (hardLink) {
        struct stat after = {};
        ASSERT_EQ(stat((dir / "linked").c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, linked.st_ino);
        EXPECT_EQ(after.st_nlink, 2u);
    }
    // No temporary file, and every link still a link.
    EXPECT_EQ(FilesIn(dir.path), left);
    if (left.count("sub")) {
        EXPECT_EQ(FilesIn(dir / "sub"), std::set<std::string>{"target"});
    }
    for (const char* name : {"link", "to-stdout"}) {
        struct stat info;
        if (left.count(name)) {
            EXPECT_TRUE(lstat((dir / name).c_str(), &info) == 0 && S_ISLNK(info.st_mode)) << name;
        }
    }
    for (auto& [fd, c] : ends) close(c.test);
}

INSTANTIATE_TEST_SUITE_P(EveryFormat, Sinks, testing::Combine(testing::ValuesIn(SinkTable()), testing::ValuesIn(Jobs())),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

// A descriptor named as the output that cannot take the picture is
// refused with one line, and nothing is written anywhere: one not open, one
// open for reading only, and one on the input file itself.
TEST(DescriptorNames, ThatCannotTakeThePictureAreRefused) {
    TempDir dir;
    const Bytes picture = MakePicture(70, 9, 20, 0, RandomBytes(9 * 20, 17));
    WriteFile(dir / "in.pic", picture);
    const struct {
        const char* output;
        RunOptions options;
        const char* message;
    } cases[] = {
        {"/dev/fd/7", {}, "/dev/fd/7: Bad file descriptor"},
        {"/proc/self/fd/0", {.input = Bytes()}, "/proc/self/fd/0: Bad file descriptor"},
        {"/dev/stdout", {.outFile = dir / "in.pic", .appendOut = true}, "/dev/stdout: is the same file as the input"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        RunResult r = RunKavlo({"--quiet", "-x", dir / "in.pic", c.output}, c.options);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, std::string(c.message) + "\n");
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(ReadFile(dir / "in.pic") == picture);
        EXPECT_EQ(FilesIn(dir.path), std::set<std::string>{"in.pic"});
    }
}

}  // namespace
