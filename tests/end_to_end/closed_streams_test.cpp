// Standard descriptors closed when kavlo starts: they are opened on
// /dev/null first, so no file takes their number. Otherwise the input would
// become standard output, or the output file standard error, and the size
// line would land in the picture.
#include <gtest/gtest.h>

#include <filesystem>

#include "support.h"

namespace {

TEST(ClosedStandardStreams, TakeNoFilesNumber) {
    TempDir dir;
    WriteFile(dir / "pic", MakePicture(21, 3, 6, 8, RandomBytes(18, 5)));
    ASSERT_EQ(RunKavlo({"-x", dir / "pic", dir / "expected"}).status, 0);
    Bytes request = {'x', ' ', 'p', 'i', 'p', 'e', 'd', '\n'};
    const Bytes picture = ReadFile(dir / "pic");
    request.insert(request.end(), picture.begin(), picture.end());
    WriteFile(dir / "request", request);
    const std::string kavlo = std::string("exec ") + KAVLO_BINARY + " ";
    const struct {
        const char* name;
        std::string command;  // run in the folder
        int status;
        std::string err;
        std::string output;  // a file that must hold the expected picture, if any
    } cases[] = {
        {"no output name, standard output closed", kavlo + "-x pic >&-", 1, "standard output is closed\n", ""},
        {"pipe mode, standard output closed", kavlo + "-# < request >&-", 1, "standard output is closed\n", ""},
        {"help, standard output closed", kavlo + "--help >&-", 1, "standard output is closed\n", ""},
        {"standard input and error closed", kavlo + "-x pic out <&- 2>&-", 0, "", "out"},
        {"pipe mode, standard error closed", kavlo + "-# < request > /dev/null 2>&-", 0, "", "piped"},
        {"standard input closed, no input name", kavlo + "-x <&- > out", 1, "standard input: holds no picture\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* name : {"out", "piped"}) std::filesystem::remove(dir / name);
        RunResult r = RunShell("cd " + dir.path + " && " + c.command);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
        if (!c.output.empty()) {
            EXPECT_EQ(ReadFile(dir / c.output), ReadFile(dir / "expected"));
        }
        // Nothing was written over the input.
        EXPECT_EQ(ReadFile(dir / "pic"), picture);
    }
}

}  // namespace
