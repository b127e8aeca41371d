// BMP files as independent decoders (Pillow, netpbm's bmptopnm) read them,
// and the same file whether the input is a file or a pipe.
#include <gtest/gtest.h>

#include "decoders.h"

namespace {

// Decodes `bmp` with Pillow and bmptopnm and compares every pixel with the
// colour its stored row gives it.
void ExpectDecodesTo(const std::string& bmp, int mode, int width, int height, int bytesPerLine,
                     const Bytes& rows) {
    {
        SCOPED_TRACE("Pillow");
        std::optional<PillowImage> pillow = DecodeWithPillow(bmp);
        ASSERT_TRUE(pillow);
        EXPECT_EQ(pillow->format, "BMP");
        ExpectStoredPixels(pillow, mode, width, height, bytesPerLine, rows);
    }
    SCOPED_TRACE("bmptopnm");
    ExpectStoredPixels(DecodeWithBmptopnm(bmp), mode, width, height, bytesPerLine, rows);
}

// `cat pic | kavlo -b > a.bmp` gives the file `kavlo -b pic b.bmp` gives,
// with the rows taken from the pipe into memory. The pictures are larger
// than a pipe's and the input stream's buffers.
TEST(BMPDecode, PipeGivesTheSameFileAsSeekableInput) {
    TempDir dir;
    const struct Source {
        const char* name;
        bool header;
        int mode;
        std::vector<std::string> options;
        int width, height, bytesPerLine;
    } sources[] = {
        {"4 colours", true, 0, {"-b"}, 640, 480, 160},
        {"2 colours", true, 2, {"-B"}, 1001, 200, 126},
        {"headerless dump", false, 8, {"-m8", "-b"}, 512, 700, 128},
    };
    for (const Source& s : sources) {
        SCOPED_TRACE(s.name);
        Bytes rows = RandomBytes(size_t(s.height * s.bytesPerLine), uint32_t(s.height));
        Bytes input = s.header ? MakePicture(s.width, s.height, s.bytesPerLine, s.mode, rows) : rows;
        WriteFile(dir / "pic", input);
        std::vector<std::string> toFile = s.options;
        toFile.insert(toFile.end(), {dir / "pic", dir / "b.bmp"});
        RunResult fromFile = RunKavlo(toFile);
        ASSERT_EQ(fromFile.status, 0) << fromFile.err;
        Bytes b = ReadFile(dir / "b.bmp");

        RunResult fromPipe = RunKavlo(s.options, {.input = input});
        ASSERT_EQ(fromPipe.status, 0) << fromPipe.err;
        EXPECT_EQ(fromPipe.err, fromFile.err);
        EXPECT_TRUE(Bytes(fromPipe.out.begin(), fromPipe.out.end()) == b) << "pipe output differs";

        // Standard input from the file itself can be repositioned.
        RunResult fromStdin = RunKavlo(s.options, {.inFile = dir / "pic"});
        ASSERT_EQ(fromStdin.status, 0) << fromStdin.err;
        EXPECT_TRUE(Bytes(fromStdin.out.begin(), fromStdin.out.end()) == b) << "stdin output differs";

        ExpectDecodesTo(dir / "b.bmp", s.mode, s.width, s.height, s.bytesPerLine, rows);
    }
}

// Rows are read bottom first, so the rows a short input lacks are read before
// any other and stay zero; file and pipe agree, and the shortfall is reported.
TEST(BMPDecode, ShortPictureFromFileAndPipe) {
    TempDir dir;
    const int width = 64, height = 5, bytesPerLine = 16;
    Bytes rows = RandomBytes(2 * bytesPerLine + 5, 9);  // two whole rows, then 5 bytes
    Bytes pic = MakePicture(width, height, bytesPerLine, 0, rows);
    WriteFile(dir / "pic", pic);
    RunResult fromFile = RunKavlo({"-b", dir / "pic", dir / "pic.bmp"});
    EXPECT_EQ(fromFile.status, 1);
    EXPECT_EQ(fromFile.err, "Size 64 x 5 (16), 4\n" + (dir / "pic") +
                                ": input ends 43 bytes before the end of the picture\n");
    RunResult fromPipe = RunKavlo({"-b"}, {.input = pic});
    EXPECT_EQ(fromPipe.status, 1);
    EXPECT_EQ(fromPipe.err, "Size 64 x 5 (16), 4\nstandard input: input ends 43 bytes before the "
                            "end of the picture\n");
    Bytes file = ReadFile(dir / "pic.bmp");
    EXPECT_TRUE(Bytes(fromPipe.out.begin(), fromPipe.out.end()) == file) << "pipe output differs";
    rows.resize(height * bytesPerLine, 0);
    ExpectDecodesTo(dir / "pic.bmp", 0, width, height, bytesPerLine, rows);
}

}  // namespace
