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
            EXPECT_EQ(TIFFDumpFields(normal).count(270), 1u);  // ImageDescription
            EXPECT_EQ(TIFFDumpFields(plain).count(270), 0u);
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

INSTANTIATE_TEST_SUITE_P(EveryFormat, QuietAndNoText, testing::ValuesIn(FormatChoices()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
