// The readers' bound on an image's pixels, ImageLimits::pixels, which the
// fuzz target of to-picture lowers: every reader opens an image of exactly
// that many pixels and refuses one of a pixel more, before it reads a row;
// by default the only bound is the screen picture's sides.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>

#include "child.h"
#include "commands/convert.h"
#include "commands/messages.h"
#include "formats/image_reader.h"
#include "formats/output_formats.h"
#include "support.h"

namespace {

// A 2-colour picture of 40 x 3 pixels as the writer of the format named
// `name` makes it, in `path`; of a format kavlo does not write (JPEG,
// WebP), a black image of that size as Pillow writes it.
void WriteImage(const std::string& name, const std::string& picture, const std::string& path) {
    const OutputFormat* format = nullptr;
    for (const OutputFormat& f : OutputFormats())
        if (std::string(f.name) == name && !format) format = &f;
    if (!format) {
        RunResult made = RunTool({"/usr/bin/python3", "-c",
                                  "import sys\nfrom PIL import Image\nImage.new('RGB', (40, 3)).save(sys.argv[1], sys.argv[2])",
                                  path, name == "WebP" ? "WEBP" : name});
        EXPECT_EQ(made.status, 0) << name << ": " << made.err;
        return;
    }
    ConvertSettings settings;
    settings.write.format = format;
    settings.messages.quiet = true;
    FILE* in = std::fopen(picture.c_str(), "rb");
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(ConvertPictureToImage(in, "picture", path.c_str(), settings), ExitSuccess);
    std::fclose(in);
}

TEST(ImagePixels, EveryReaderKeepsToTheBound) {
    TempDir dir;
    WriteFile(dir / "in.pic", MakePicture(40, 3, 5, 2, RandomBytes(15, 7)));
    for (const InputFormat& format : InputFormats()) {
        SCOPED_TRACE(format.name);
        const std::string path = dir / (std::string("image.") + format.name);
        WriteImage(format.name, dir / "in.pic", path);
        for (size_t bound : {size_t(120), size_t(119)}) {
            ImageLimits limits;
            limits.pixels = bound;
            FILE* in = std::fopen(path.c_str(), "rb");
            ASSERT_NE(in, nullptr);
            if (bound == 120) {
                std::unique_ptr<ImageReader> reader = format.open(in, "IN", limits);
                EXPECT_EQ(reader->width, 40);
                EXPECT_EQ(reader->height, 3);
                std::vector<uint32_t> row(40);
                reader->ReadRow(row.data());
            } else {
                try {
                    format.open(in, "IN", limits);
                    ADD_FAILURE() << "an image of 120 pixels opened under a bound of 119";
                } catch (const Failure& failure) {
                    EXPECT_STREQ(failure.what(), "IN: image of 40 x 3 pixels is larger than the 119 pixels kavlo reads");
                }
            }
            std::fclose(in);
        }
    }
}

TEST(ImagePixels, NoBoundOfItsOwnByDefault) {
    const ImageLimits defaults;
    EXPECT_EQ(defaults.pixels, SIZE_MAX);
    EXPECT_NO_THROW(CheckImageSize(MaxPictureSide, MaxPictureSide, "IN", defaults));
    EXPECT_THROW(CheckImageSize(MaxPictureSide + 1, 1, "IN", defaults), Failure);
}

}  // namespace
