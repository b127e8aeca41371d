// PCX files of headerless dumps and short pictures as an independent decoder
// (netpbm's pcxtoppm) reads them.
#include <gtest/gtest.h>

#include "decoders.h"

namespace {

TEST(PCXDecode, HeaderlessDumpFromFileAndPipe) {
    TempDir dir;
    for (int mode : {2, 0, 8}) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        Bytes dump = RandomBytes(128 * 40, uint32_t(mode + 7));
        WriteFile(dir / "dump", dump);
        std::string m = "-m" + std::to_string(mode);
        RunResult fromFile = RunKavlo({m, "-x", dir / "dump", dir / "file.pcx"});
        ASSERT_EQ(fromFile.status, 0) << fromFile.err;
        EXPECT_EQ(fromFile.err, "Size 512 x 40 (128), " + std::to_string(mode == 0 ? 4 : mode) + "\n");
        RunResult fromPipe = RunKavlo({m, "-x"}, {.input = dump});
        ASSERT_EQ(fromPipe.status, 0) << fromPipe.err;
        EXPECT_EQ(fromPipe.err, fromFile.err);
        Bytes file = ReadFile(dir / "file.pcx");
        EXPECT_EQ(Bytes(fromPipe.out.begin(), fromPipe.out.end()), file);
        ExpectStoredPixels(DecodeWithPcxtoppm(dir / "file.pcx"), mode, 512, 40, 128, dump);
    }
}

// A dump whose last line is partial: the line counts as a row, its missing
// bytes keep what the row buffer held, and that is no error.
TEST(PCXDecode, PartialLastLineOfADump) {
    TempDir dir;
    Bytes dump = RandomBytes(1000, 11);
    WriteFile(dir / "dump", dump);
    RunResult r = RunKavlo({"-m2", "-x", dir / "dump", dir / "dump.pcx"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "Size 512 x 8 (128), 2\n");
    // In 2 colours a line shows its first 64 bytes; line 7 holds 104.
    dump.resize(1024, 0);
    ExpectStoredPixels(DecodeWithPcxtoppm(dir / "dump.pcx"), 2, 512, 8, 128, dump);
}

// A picture with a header that ends early is converted whole, then reported.
TEST(PCXDecode, ShortPictureIsWrittenWholeAndReported) {
    TempDir dir;
    Bytes rows = RandomBytes(2 * 16 + 5, 5);  // 2 whole rows of 16 bytes, then 5 bytes
    WriteFile(dir / "pic", MakePicture(64, 4, 16, 2, rows));
    RunResult r = RunKavlo({"-x", dir / "pic", dir / "pic.pcx"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Size 64 x 4 (16), 2\n" + (dir / "pic") +
                         ": input ends 27 bytes before the end of the picture\n");
    // Row 2 keeps row 1's last 11 bytes; row 3 reads nothing and repeats row 2.
    Bytes expected = rows;
    expected.insert(expected.end(), rows.begin() + 16 + 5, rows.begin() + 32);
    expected.insert(expected.end(), expected.begin() + 32, expected.begin() + 48);
    ExpectStoredPixels(DecodeWithPcxtoppm(dir / "pic.pcx"), 2, 64, 4, 16, expected);
}

}  // namespace
