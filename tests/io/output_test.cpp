// An output replaces its name only when it is finished; with care.keep a
// file that came to the name while it was written (another run on a part of
// the same list) is kept instead, and no temporary file is left behind.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

#include "io/output.h"
#include "io/temporaries.h"
#include "picture/failure.h"
#include "support.h"

namespace {

struct KeepCase {
    const char* name;
    bool keep;           // care.keep
    bool otherArrives;   // another file is put at the name before the output is finished
    const char* result;  // what the name holds afterwards
    bool kept;           // what the output says
};

class Finish : public ::testing::TestWithParam<KeepCase> {};

TEST_P(Finish, PutsTheOutputInPlaceOrKeepsWhatCame) {
    const KeepCase& c = GetParam();
    TempDir dir;
    const std::string name = dir / "out.png";
    {
        OutputFile output;
        output.care.keep = c.keep;
        OpenOutput(output, name.c_str(), nullptr);
        ASSERT_FALSE(FileExists(name));  // only the temporary file so far
        if (c.otherArrives) WriteFile(name, Text("theirs"));
        std::fputs("ours", output.stream);
        FinishOutput(output);
        EXPECT_EQ(output.kept, c.kept);
    }
    EXPECT_EQ(ReadFile(name), Text(c.result));
    EXPECT_EQ(FilesIn(dir.path), std::set<std::string>{"out.png"});
}

INSTANTIATE_TEST_SUITE_P(Outputs, Finish,
                         ::testing::Values(KeepCase{"Alone", false, false, "ours", false},
                                           KeepCase{"ReplacesWhatCame", false, true, "ours", false},
                                           KeepCase{"KeepAlone", true, false, "ours", false},
                                           KeepCase{"KeepsWhatCame", true, true, "theirs", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// An existing file with other names (a hard link) is written into in place
// when it may be replaced; with care.keep it is left as it is.
TEST(Finish, KeepLeavesAHardLinkedFileAlone) {
    TempDir dir;
    const std::string name = dir / "out.png", other = dir / "other.png";
    WriteFile(name, Text("theirs"));
    ASSERT_EQ(link(name.c_str(), other.c_str()), 0);
    {
        OutputFile output;
        output.care.keep = true;
        OpenOutput(output, name.c_str(), nullptr);
        std::fputs("ours", output.stream);
        FinishOutput(output);
        EXPECT_TRUE(output.kept);
    }
    EXPECT_EQ(ReadFile(name), Text("theirs"));
    EXPECT_EQ(ReadFile(other), Text("theirs"));
    EXPECT_EQ(FilesIn(dir.path), (std::set<std::string>{"out.png", "other.png"}));
}

// A real fault while an output is half written, in a process of its own:
// the handlers the program installs remove the temporary file, and the
// process still ends by the signal of the fault.
struct Fault {
    const char* name;
    int signal;
    void (*cause)();
};

void PrintTo(const Fault& fault, std::ostream* out) { *out << fault.name; }

const Fault Faults[] = {
    {"StoreToAPageWithNoAccess", SIGSEGV,
     [] {
         void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
         *static_cast<volatile char*>(page) = 1;
     }},
    {"ReadPastTheEndOfAMappedFile", SIGBUS,
     [] {
         FILE* empty = tmpfile();
         void* page = mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE, fileno(empty), 0);
         [[maybe_unused]] char c = *static_cast<volatile char*>(page);
     }},
    {"Trap", SIGILL, [] { __builtin_trap(); }},
    {"Abort", SIGABRT, [] { std::abort(); }},
};

// Runs in the death test's child: no core file, the program's handlers,
// the temporary file made and written to, then the fault.
[[noreturn]] void CrashWhileWriting(const std::string& name, const std::string& folder, void (*cause)()) {
    const rlimit none = {0, 0};
    setrlimit(RLIMIT_CORE, &none);
    RemoveTemporariesOnSignals();
    OutputFile output;
    OpenOutput(output, name.c_str(), nullptr);
    std::fputs("half a picture", output.stream);
    std::fflush(output.stream);
    if (FilesIn(folder).size() != 2) std::_Exit(3);  // the old file and the temporary
    cause();
    std::_Exit(4);
}

class Crash : public ::testing::TestWithParam<Fault> {};

TEST_P(Crash, RemovesTheTemporaryAndEndsByTheSignal) {
    // Forked where it stands, so that the child writes in this test's folder.
    GTEST_FLAG_SET(death_test_style, "fast");
    TempDir dir;
    const std::string name = dir / "out.png";
    WriteFile(name, Text("old"));
    EXPECT_EXIT(CrashWhileWriting(name, dir.path, GetParam().cause), ::testing::KilledBySignal(GetParam().signal), "");
    EXPECT_EQ(FilesIn(dir.path), std::set<std::string>{"out.png"});
    EXPECT_EQ(ReadFile(name), Text("old"));
}

INSTANTIATE_TEST_SUITE_P(Faults, Crash, ::testing::ValuesIn(Faults),
                         [](const auto& info) { return std::string(info.param.name); });

// Names taken beneath a folder, pipe mode's --within: root/in is the folder,
// root/out a folder beside it that nothing may reach.
struct BeneathCase {
    const char* name;   // "ABS/..." stands for root's absolute path
    const char* lands;  // the file written, under root; null: refused as leading out
};

const BeneathCase BeneathCases[] = {
    {"plain", "in/plain"},
    {"sub/x", "in/sub/x"},
    {"./sub/./y", "in/sub/y"},
    {"sub/../z", "in/z"},
    {"toSub/w", "in/sub/w"},           // a link inside to a folder inside
    {"toFile", "in/sub/target"},       // a link inside to a file inside: its target is replaced
    {"sub/toSibling/v", "in/other/v"}, // a link whose ".." stays inside
    {"../out/a", nullptr},
    {"sub/../../out/a", nullptr},
    {"ABS/in/plain", nullptr},         // an absolute name, even one inside
    {"toOut/a", nullptr},              // a link to "../out"
    {"toOutFile", nullptr},            // a link to "../out/victim", as the last name
    {"toAbsolute/a", nullptr},         // an absolute link, even one to a folder inside
    {"up/a", nullptr},                 // a link to ".."
    {"..", nullptr},
};

class Beneath : public ::testing::TestWithParam<bool> {};  // walked one name at a time, or by openat2

struct BeneathRoot {
    TempDir root;
    int within = -1;
    BeneathRoot() {
        for (const char* folder : {"in", "in/sub", "in/other", "out"}) std::filesystem::create_directory(root / folder);
        WriteFile(root / "in/sub/target", Text("old"));
        WriteFile(root / "out/victim", Text("old"));
        const std::pair<const char*, std::string> links[] = {
            {"in/toSub", "sub"},          {"in/toFile", "sub/target"},   {"in/sub/toSibling", "../other"},
            {"in/toOut", "../out"},       {"in/toOutFile", "../out/victim"}, {"in/toAbsolute", root / "in/sub"},
            {"in/up", ".."},
        };
        for (const auto& [link, target] : links) EXPECT_EQ(symlink(target.c_str(), (root / link).c_str()), 0) << link;
        within = open((root / "in").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        EXPECT_GE(within, 0);
    }
    ~BeneathRoot() { close(within); }
    // Writes `text` to `name` beneath root/in; the failure's text, or "".
    std::string Write(const std::string& name, const char* text) {
        OutputFile output;
        output.care.within = within;
        output.care.withinName = "in";
        output.pipeTexts = true;
        try {
            OpenOutput(output, name.c_str(), nullptr);
            std::fputs(text, output.stream);
            FinishOutput(output);
        } catch (const Failure& failure) {
            return failure.what();
        }
        return "";
    }
    // No temporary file anywhere, and nothing new outside.
    void ExpectNothingElse() const {
        for (const char* folder : {"in", "in/sub", "in/other"})
            for (const std::string& name : FilesIn(root / folder)) EXPECT_NE(name[0], '.') << folder << "/" << name;
        EXPECT_EQ(FilesIn(root / "out"), std::set<std::string>{"victim"});
        EXPECT_EQ(ReadFile(root / "out/victim"), Text("old"));
    }
};

TEST_P(Beneath, KeepsEveryNameInsideItsFolder) {
    TestHookWalkBeneath = GetParam();
    BeneathRoot place;
    for (const BeneathCase& c : BeneathCases) {
        const std::string name = ReplaceAll(c.name, "ABS", place.root.path);
        SCOPED_TRACE(name);
        const std::string failure = place.Write(name, "new");
        if (c.lands) {
            EXPECT_EQ(failure, "");
            EXPECT_EQ(ReadFile(place.root / c.lands), Text("new"));
        } else {
            EXPECT_EQ(failure, "output: the name leads out of in, the folder of --within");
        }
    }
    // The links are still links, and a folder is no file to write.
    EXPECT_TRUE(std::filesystem::is_symlink(place.root / "in/toFile"));
    EXPECT_EQ(place.Write("sub/..", "new"), "output: Is a directory");
    place.ExpectNothingElse();
    TestHookWalkBeneath = false;
}

// A folder on the way swapped again and again with a link out of the folder
// (renameat2's RENAME_EXCHANGE, so the name is always one or the other):
// each output lands inside, or is refused, never outside.
TEST_P(Beneath, AFolderSwappedForALinkOutNeverLeadsOut) {
    TestHookWalkBeneath = GetParam();
    BeneathRoot place;
    for (const std::string& target : {std::string("../out"), place.root / "out"}) {
        SCOPED_TRACE(target);
        for (const char* name : {"in/swapped", "in/link"}) std::filesystem::remove(place.root / name);
        std::filesystem::create_directory(place.root / "in/swapped");
        ASSERT_EQ(symlink(target.c_str(), (place.root / "in/link").c_str()), 0);
        std::atomic<bool> done{false};
        std::thread swapper([&] {
            const std::string a = place.root / "in/swapped", b = place.root / "in/link";
            while (!done.load()) renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE);
        });
        int written = 0, refused = 0;
        for (int i = 0; i < 400; i++) {
            const std::string failure = place.Write("swapped/f" + std::to_string(i), "new");
            if (failure.empty()) written++;
            else refused++;
        }
        done.store(true);
        swapper.join();
        EXPECT_EQ(written + refused, 400);
        EXPECT_GT(written, 0);
        place.ExpectNothingElse();
        // Whatever was written is in the folder, under whichever name it has now.
        const std::string folder =
            place.root / (std::filesystem::is_symlink(place.root / "in/swapped") ? "in/link" : "in/swapped");
        const std::set<std::string> inside = FilesIn(folder);
        EXPECT_EQ(inside.size(), size_t(written));
        for (const std::string& name : inside) std::filesystem::remove(folder + "/" + name);
    }
    TestHookWalkBeneath = false;
}

INSTANTIATE_TEST_SUITE_P(Resolvers, Beneath, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "Walked" : "Openat2"); });

}  // namespace
