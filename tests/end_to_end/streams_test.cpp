// What every format choice writes on the standard streams: the size line,
// the GIF notice and, with -v, a progress line after each row on standard
// error; the file itself on standard output when no output is named.
#include <gtest/gtest.h>

#include <cctype>

#include "format_choices.h"
#include "support.h"

namespace {

const std::string GIFNotice =
    "The Graphics Interchange Format(c) is\n"
    "the Copyright Property of CompuServe Incorporated.\n"
    "GIF(sm) is a Service Mark property of CompuServe Incorporated.\n";

// The same choice with its letters in upper case, where upper case is not
// another option: "-X", "-TN"; -t stays, as -T takes a sub-letter.
std::string UpperCase(const FormatChoice& c) {
    const char upper = char(std::toupper(c.format->letter));
    if (c.subLetter) return std::string("-") + c.format->argumentLetter + char(std::toupper(c.subLetter));
    return IsArgumentLetter(upper) ? c.option : std::string("-") + upper;
}

class StandardStreams : public testing::TestWithParam<std::tuple<FormatChoice, int>> {};

TEST_P(StandardStreams, SizeNoticeProgressAndFile) {
    const auto& [choice, mode] = GetParam();
    TempDir dir;
    WriteFile(dir / "pic", MakePicture(64, 3, 16, mode, RandomBytes(48, uint32_t(mode + 3))));
    const std::string size = "Size 64 x 3 (16), " + std::to_string(mode == 0 ? 4 : mode) + "\n";
    const std::string notice = std::string(choice.format->name) == "GIF" ? GIFNotice : "";

    const std::string progress = "1/3\r2/3\r3/3\r\n";

    RunResult toFile = RunKavlo({"-v", choice.option, dir / "pic", dir / "out"});
    ASSERT_EQ(toFile.status, 0) << toFile.err;
    EXPECT_EQ(toFile.err, size + notice + progress);
    EXPECT_EQ(toFile.out, "");
    const Bytes file = ReadFile(dir / "out");
    EXPECT_FALSE(file.empty());

    RunResult toStdout = RunKavlo({"-v", UpperCase(choice), dir / "pic"});
    ASSERT_EQ(toStdout.status, 0) << toStdout.err;
    EXPECT_EQ(toStdout.err, size + notice + progress);
    EXPECT_TRUE(Bytes(toStdout.out.begin(), toStdout.out.end()) == file) << "standard output differs";
}

INSTANTIATE_TEST_SUITE_P(EveryFormat, StandardStreams,
                         testing::Combine(testing::ValuesIn(FormatChoices()), testing::Values(2, 0, 8)),
                         [](const auto& info) {
                             return std::get<0>(info.param).name + "_Mode" + std::to_string(std::get<1>(info.param));
                         });

}  // namespace
