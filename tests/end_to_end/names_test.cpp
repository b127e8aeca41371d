// Names that cannot surprise: a pipe-mode request whose name holds a control
// byte, or ends in the CR of a CR LF line end, is refused before anything is
// opened and the stream stays in step; and every message shows the control
// bytes of a name as \xHH, on the command line too.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "support.h"

namespace {

TEST(PipeModeNames, WithControlBytesAreRefused) {
    using namespace std::string_literals;
    const Bytes picture = MakePicture(21, 3, 6, 8, RandomBytes(18, 5));
    const struct {
        std::string line;
        std::string message;
    } cases[] = {
        {"x victim\0.pcx\n"s, "request \"victim\\x00.pcx\": output: the name holds the control byte 0x00"},
        {"x a.pcx\r\n", "request \"a.pcx\\x0D\": output: the name ends with a carriage return: the front end "
                        "sends CR LF line ends, and a request line ends with LF alone"},
        {"x a\rb.pcx\n", "request \"a\\x0Db.pcx\": output: the name holds the control byte 0x0D"},
        {"x \x1b[31mred.pcx\n", "request \"\\x1B[31mred.pcx\": output: the name holds the control byte 0x1B"},
        {"x tab\t.pcx\n", "request \"tab\\x09.pcx\": output: the name holds the control byte 0x09"},
        {"x del\x7f.pcx\n", "request \"del\\x7F.pcx\": output: the name holds the control byte 0x7F"},
    };
    TempDir dir;
    WriteFile(dir / "pic", picture);
    ASSERT_EQ(RunKavlo({"-x", dir / "pic", dir / "expected"}).status, 0);
    Bytes requests;
    std::string expected;
    for (const auto& c : cases) {
        requests = Concat({requests, Text(c.line), picture});
        expected += c.message + "\n";
    }
    // After them all, a request that still finds its place in the stream.
    requests = Concat({requests, Text("x good.pcx\n"), picture});
    expected += "Size 21 x 3 (6), 8\n";
    RunResult r = RunKavlo({"-#"}, {.input = requests, .cwd = dir.path});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, expected);
    EXPECT_EQ(r.out.size(), 96u);  // the format table alone
    EXPECT_EQ(ReadFile(dir / "good.pcx"), ReadFile(dir / "expected"));
    EXPECT_EQ(FilesIn(dir.path), (std::set<std::string>{"pic", "expected", "good.pcx"}));
}

// Names from the command line are used as they stand, but messages show
// their control bytes escaped.
TEST(CommandLineNames, AreEscapedInMessages) {
    TempDir dir;
    const std::string badName = dir / "bad\x1b]0;title\x07.pic";
    WriteFile(badName, MakePicture(8, 1, 2, 5, {1, 2}));
    const std::string original = dir / "orig\x1b[2J";
    WriteFile(original, MakePicture(8, 1, 2, 0, {1, 2}));
    const std::string pic = dir / "pic";
    WriteFile(pic, MakePicture(8, 1, 2, 0, {1, 2}));
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string err;  // how standard error begins
        int status;
    } cases[] = {
        {"input named in a rejection", {"-x", badName, dir / "out"},
         dir / "bad\\x1B]0;title\\x07.pic: colour mode 5 is not 0, 2 or 8\n", 1},
        {"output named in a refusal", {"-x", pic, original},
         dir / "orig\\x1B[2J: holds a screen picture; not overwritten\n", 1},
        {"option argument", {"-x", "-m", "\x1b[5m"}, "kavlo: -m needs a number: '\\x1B[5m'\n", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunResult r = RunKavlo(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err.substr(0, c.err.size()), c.err);
        EXPECT_EQ(r.err.find('\x1b'), std::string::npos);
    }
}

}  // namespace
