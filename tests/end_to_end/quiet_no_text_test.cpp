// --quiet and --no-text with every format: what they leave out, and that the
// pictures are the same.
#include <gtest/gtest.h>

#include "decoders.h"
#include "format_choices.h"

namespace {

class QuietAndNoText : public testing::TestWithParam<FormatChoice> {};

TEST_P(QuietAndNoText, LeaveOutMessagesAndTextsOnly) {
    const FormatChoice& c = GetParam();
    const std::string name = c.format->name;
    for (int mode : {2, 0, 8}) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        TempDir dir;
        const int width = 16, height = 3, bytesPerLine = NeededBytes(mode, width);
        const Bytes rows = RandomBytes(size_t(height * bytesPerLine), uint32_t(mode + 70));
        WriteFile(dir / "pic", MakePicture(width, height, bytesPerLine, mode, rows));
        const std::string normal = dir / ("normal" + std::string(c.format->extension));
        const std::string quiet = dir / ("quiet" + std::string(c.format->extension));
        const std::string plain = dir / ("plain" + std::string(c.format->extension));

        RunResult r = RunKavlo({c.option, dir / "pic", normal});
        ASSERT_EQ(r.status, 0) << r.err;
        ASSERT_NE(r.err, "");
        // No size line and no notice; the same file.
        RunResult q = RunKavlo({"--quiet", c.option, dir / "pic", quiet});
        ASSERT_EQ(q.status, 0) << q.err;
        EXPECT_EQ(q.err, "");
        EXPECT_EQ(ReadFile(quiet), ReadFile(normal));

        RunResult p = RunKavlo({"--no-text", c.option, dir / "pic", plain});
        ASSERT_EQ(p.status, 0) << p.err;
        EXPECT_EQ(p.err, r.err);
        if (name == "GIF") {
            std::optional<PillowImage> image = DecodeWithPillow(plain);
            ASSERT_TRUE(image);
            EXPECT_EQ(image->version, "GIF87a");
            EXPECT_EQ(image->comment, "");
            ExpectStoredPixels(image, mode, width, height, bytesPerLine, rows);
        } else if (name == "TIFF") {
            EXPECT_EQ(TIFFDumpFields(normal).count(305), 1u);  // Software
            EXPECT_EQ(TIFFDumpFields(plain).count(305), 0u);
            ExpectStoredPixels(DecodeWithPillow(plain), mode, width, height, bytesPerLine, rows);
        } else if (name == "PNG") {
            std::optional<std::string> normalChunks = PNGCheck(normal), plainChunks = PNGCheck(plain);
            ASSERT_TRUE(normalChunks && plainChunks);
            EXPECT_NE(normalChunks->find("tEXt"), std::string::npos);
            EXPECT_EQ(plainChunks->find("tEXt"), std::string::npos) << *plainChunks;
            ExpectStoredPixels(DecodeWithPillow(plain), mode, width, height, bytesPerLine, rows);
        } else {
            EXPECT_EQ(ReadFile(plain), ReadFile(normal));  // it carries none of those texts
        }
    }
}

// What each format says about the file, as Pillow reads it back: the
// program and its version, never an author or a copyright holder, which are
// the picture's owner's; the GIF comment, which names the program, as it
// always was; nothing at all with --no-text.
TEST(FileTexts, NameTheProgramOnly) {
    const std::string software = "Software: kavlo " KAVLO_PROGRAM_VERSION "\n";
    const std::string comment = "comment: kavlo by Johan Kavlo, (c) 1997\n";
    const struct {
        std::vector<std::string> options;
        const char* extension;
        std::string texts;
    } cases[] = {
        {{"-p"}, ".png", software},       {{"-P"}, ".png", software},
        {{"-t"}, ".tif", software},       {{"-Tp"}, ".tif", software},
        {{"-Tn"}, ".tif", software},      {{"-g", "--quiet"}, ".gif", comment},
        {{"-p", "--no-text"}, ".png", ""}, {{"-t", "--no-text"}, ".tif", ""},
        {{"-Tn", "--no-text"}, ".tif", ""}, {{"-g", "--quiet", "--no-text"}, ".gif", ""},
    };
    TempDir dir;
    WriteFile(dir / "pic", MakePicture(16, 2, 4, 0, RandomBytes(8, 3)));
    for (const auto& c : cases) {
        std::vector<std::string> args = c.options;
        const std::string out = dir / (c.options[0] + c.extension);
        SCOPED_TRACE(testing::PrintToString(args));
        args.push_back(dir / "pic");
        args.push_back(out);
        RunResult r = RunKavlo(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(PillowTexts(out), c.texts);
        std::remove(out.c_str());
    }
}

// The version the files carry is the one --version prints.
TEST(FileTexts, SoftwareIsTheVersionLine) {
    TempDir dir;
    WriteFile(dir / "pic", MakePicture(16, 2, 4, 0, RandomBytes(8, 4)));
    ASSERT_EQ(RunKavlo({"-p", dir / "pic", dir / "pic.png"}).status, 0);
    RunResult version = RunKavlo({"--version"});
    ASSERT_EQ(version.status, 0);
    EXPECT_EQ(PillowTexts(dir / "pic.png"), "Software: " + version.out.substr(0, version.out.find('\n') + 1));
}

INSTANTIATE_TEST_SUITE_P(EveryFormat, QuietAndNoText, testing::ValuesIn(FormatChoices()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
