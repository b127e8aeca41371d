// The TIFF writer called directly, its file read by libtiff's tiffdump.
#include <gtest/gtest.h>

#include "decoders.h"
#include "formats/writers.h"
#include "memstream.h"
#include "picture/picture.h"

namespace {

// The conversion passes its identification text unless --no-text; the writer
// leaves the Software tag out for an empty or absent one, and writes no
// image description either way.
TEST(TIFFWriter, NoSoftwareWithoutText) {
    TempDir dir;
    for (const char* description : {"", static_cast<const char*>(nullptr)}) {
        InputBytes input(Bytes{0xA5, 0x0F});
        Picture picture = StreamPicture(input.file, 2, 16, 1, 2);
        const std::string name = dir / "pic.tif";
        FILE* out = std::fopen(name.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        WriteSettings settings;
        settings.identification = description;
        settings.outputName = name.c_str();
        settings.outputIsFile = true;
        settings.variant = 'n';
        WriteTIFF(out, picture, settings);
        ASSERT_EQ(std::fclose(out), 0);
        std::map<int, std::string> fields = TIFFDumpFields(dir / "pic.tif");
        EXPECT_EQ(fields.count(305), 0u);
        EXPECT_EQ(fields.count(270), 0u);
        EXPECT_EQ(fields[257], "1");
    }
}

}  // namespace
