// The TIFF writer called directly, its file read by libtiff's tiffdump, and
// its bytes for an output that is not a file held against a file's.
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

// A TIFF for an output that is not a file is laid out in memory, and moved
// to a temporary file once it would pass the limit: at its first write (a
// limit of 0), in its header, in its strip, in its directory or never. The
// bytes are the file's whatever the limit, in every compression and mode.
TEST(TIFFWriter, MemoryAndTemporaryFileGiveTheFilesBytes) {
    TempDir dir;
    const std::string name = dir / "pic.tif";
    for (const int mode : {2, 0, 8}) {
        for (const char variant : {'n', 'l', 'p'}) {
            const int width = 77, height = 60, bytesPerLine = NeededBytes(mode, width) + 1;
            const Bytes rows = RandomBytes(size_t(height * bytesPerLine), uint32_t(mode * 7 + variant));
            WriteSettings settings;
            settings.identification = IdentificationText;
            settings.outputName = name.c_str();
            settings.variant = variant;
            {
                InputBytes input(rows);
                Picture picture = StreamPicture(input.file, mode, width, height, bytesPerLine);
                FILE* out = std::fopen(name.c_str(), "wb");
                ASSERT_NE(out, nullptr);
                settings.outputIsFile = true;
                WriteTIFF(out, picture, settings);
                ASSERT_EQ(std::fclose(out), 0);
            }
            const Bytes file = ReadFile(name);
            ASSERT_GT(file.size(), 300u);
            settings.outputIsFile = false;
            for (const size_t limit : {size_t(0), size_t(7), size_t(8), size_t(100), file.size() / 2,
                                       file.size() - 40, file.size() - 1, file.size(), TIFFMemoryLimit}) {
                InputBytes input(rows);
                Picture picture = StreamPicture(input.file, mode, width, height, bytesPerLine);
                OutputCapture out;
                WriteTIFFInMemoryUpTo(out.file, picture, settings, limit);
                EXPECT_EQ(out.bytes(), file) << "mode " << mode << " variant " << variant << " limit " << limit;
            }
        }
    }
}

}  // namespace
