// An output replaces its name only when it is finished; with care.keep a
// file that came to the name while it was written (another run on a part of
// the same list) is kept instead, and no temporary file is left behind.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <set>
#include <string>

#include "io/output.h"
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

}  // namespace
