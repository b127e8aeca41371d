// The TIFF writer called directly, its file read by libtiff's tiffdump.
#include <gtest/gtest.h>

#include "decoders.h"
#include "formats/writers.h"
#include "memstream.h"
#include "picture/picture.h"

namespace {

// The driver always passes its identification text; the writer leaves the
// field out for an empty or absent one.
TEST(TIFFWriter, NoImageDescriptionWithoutText) {
    TempDir dir;
    const ColourMode& mode = *FindColourMode(2);
    for (const char* description : {"", static_cast<const char*>(nullptr)}) {
        InputBytes input(Bytes{0xA5, 0x0F});
        StoredRows rows{input.file};
        const std::string name = dir / "pic.tif";
        FILE* out = std::fopen(name.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        WriteTIFF(out, rows, 16, 1, 2, mode.red, mode.green, mode.blue, 2, 1, description,
                  name.c_str(), mode.expand);
        ASSERT_EQ(std::fclose(out), 0);
        std::map<int, std::string> fields = TIFFDumpFields(dir / "pic.tif");
        EXPECT_EQ(fields.count(270), 0u);
        EXPECT_EQ(fields[257], "1");
    }
}

}  // namespace
