// The BMP writer called on in-memory streams: header fields and sizes, the
// palette, the packing of each row and the bottom-first row order.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>

#include "formats/writers.h"
#include "memstream.h"
#include "picture/picture.h"

namespace {

// Writes the stored rows through WriteBMP. `prefix` bytes are read off the
// input first, as the conversion reads a header, so the rows start after them.
Bytes WritePicture(int mode, int width, int height, int bytesPerLine, const Bytes& rows,
                   size_t prefix = 0) {
    Bytes input(prefix, 0xEE);
    input.insert(input.end(), rows.begin(), rows.end());
    InputBytes file(input);
    for (size_t i = 0; i < prefix; i++) std::fgetc(file.file);
    Picture picture = StreamPicture(file.file, mode, width, height, bytesPerLine);
    OutputCapture out;
    WriteBMP(out.file, picture, WriteSettings{});
    EXPECT_EQ(picture.rows.readError, 0);
    return out.bytes();
}

struct SizeCase {
    int mode, width, height;
    int colours, bits;
    uint32_t rowBytes, imageSize, dataOffset, fileSize;
};

TEST(BMPHeaders, SizesFieldsAndPalette) {
    const SizeCase cases[] = {
        {2, 512, 256, 2, 1, 64, 16384, 62, 16446},
        {0, 512, 256, 4, 4, 256, 65536, 70, 65606},
        {8, 512, 256, 8, 4, 256, 65536, 86, 65622},
        {2, 100, 3, 2, 1, 16, 48, 62, 110},
        {0, 100, 3, 4, 4, 52, 156, 70, 226},
        {8, 7, 2, 8, 4, 4, 8, 86, 94},
        {0, 512, 0, 4, 4, 256, 0, 70, 70},  // height 0: headers and palette only
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode) + " " + std::to_string(c.width) + " x " +
                     std::to_string(c.height));
        int bytesPerLine = (c.mode == 2 ? 1 : 2) * ((c.width + 7) / 8);
        Bytes file = WritePicture(c.mode, c.width, c.height, bytesPerLine,
                                  RandomBytes(size_t(c.height * bytesPerLine), 3));
        ASSERT_EQ(file.size(), c.fileSize);
        EXPECT_EQ(file[0], 'B');
        EXPECT_EQ(file[1], 'M');
        EXPECT_EQ(Little(file, 2, 4), c.fileSize);
        EXPECT_EQ(Little(file, 6, 4), 0u);  // both reserved words
        EXPECT_EQ(Little(file, 10, 4), c.dataOffset);
        EXPECT_EQ(Little(file, 14, 4), 40u);
        EXPECT_EQ(Little(file, 18, 4), uint32_t(c.width));
        EXPECT_EQ(Little(file, 22, 4), uint32_t(c.height));
        EXPECT_EQ(Little(file, 26, 2), 1u);
        EXPECT_EQ(Little(file, 28, 2), uint32_t(c.bits));
        EXPECT_EQ(Little(file, 30, 4), 0u);
        EXPECT_EQ(Little(file, 34, 4), c.imageSize);
        EXPECT_EQ(c.imageSize, c.rowBytes * uint32_t(c.height));
        EXPECT_EQ(Little(file, 38, 4), 2925u);
        EXPECT_EQ(Little(file, 42, 4), 2925u);
        EXPECT_EQ(Little(file, 46, 4), uint32_t(c.colours));
        EXPECT_EQ(Little(file, 50, 4), uint32_t(c.colours));
        for (int i = 0; i < c.colours; i++) {
            uint32_t rgb = PaletteColour(c.mode, i);
            Bytes entry = {uint8_t(rgb), uint8_t(rgb >> 8), uint8_t(rgb >> 16), 0};
            EXPECT_EQ(Bytes(file.begin() + 54 + 4 * i, file.begin() + 58 + 4 * i), entry) << "entry " << i;
        }
    }
}

struct RowCase {
    const char* name;
    int mode, width, bytesPerLine;
    Bytes stored;  // one stored row
    Bytes written; // the pixel row in the file, padding included
};

void PrintTo(const RowCase& c, std::ostream* os) { *os << c.name; }

class BMPRowPacking : public testing::TestWithParam<RowCase> {};

TEST_P(BMPRowPacking, IsPackedAndPadded) {
    const RowCase& c = GetParam();
    Bytes file = WritePicture(c.mode, c.width, 1, c.bytesPerLine, c.stored);
    size_t start = Little(file, 10, 4);
    ASSERT_LE(start, file.size());
    EXPECT_EQ(Bytes(file.begin() + long(start), file.end()), c.written);
}

Bytes Fill(size_t n, uint8_t value, const Bytes& tail) {
    Bytes b(n, value);
    b.insert(b.end(), tail.begin(), tail.end());
    return b;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, BMPRowPacking,
    testing::Values(
        // 4 colours: green plane 011, red plane 101 give the values 1, 2, 3.
        RowCase{"ThreePixelsOneTwoThree", 0, 3, 2, {0x60, 0xA0}, {0x12, 0x30, 0x00, 0x00}},
        // The stored byte past the width and the bits past the last pixel are not shown.
        RowCase{"Hundred1Bit", 2, 100, 14, Bytes(14, 0xFF), Fill(12, 0xFF, {0xF0, 0, 0, 0})},
        RowCase{"Hundred4Bit", 0, 100, 26, Bytes(26, 0xFF), Fill(50, 0x33, {0, 0})},
        RowCase{"TwoColoursLeftmostInBit7", 2, 10, 2, {0x81, 0xC0}, {0x81, 0xC0, 0x00, 0x00}},
        // 8 colours: stored pixels 7 and 6, each two wide; the odd last pixel
        // stands in a high nibble.
        RowCase{"EightColoursOddWidth", 8, 3, 2, {0xAA, 0xD8}, {0x77, 0x60, 0x00, 0x00}},
        RowCase{"EightColoursFiveWide", 8, 5, 2, {0xAA, 0xD8}, {0x77, 0x66, 0x30, 0x00}},
        RowCase{"ZeroWidth", 0, 0, 0, {}, {}}),
    [](const testing::TestParamInfo<RowCase>& info) { return std::string(info.param.name); });

TEST(BMPRows, BottomRowFirstFromTheDataStart) {
    // Three 2-colour rows after a 10-byte header that was already read.
    Bytes file = WritePicture(2, 8, 3, 1, {0x01, 0x02, 0x03}, 10);
    ASSERT_EQ(file.size(), 62u + 12);
    EXPECT_EQ(Bytes(file.begin() + 62, file.end()),
              (Bytes{0x03, 0, 0, 0, 0x02, 0, 0, 0, 0x01, 0, 0, 0}));
}

// The conversion hands the writer a seekable input; if it ever does not, the
// failed seek must not pass unseen.
TEST(BMPRows, FailedSeekIsReported) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], "\x01\x02", 2), 2);
    close(fds[1]);
    FILE* pipeIn = fdopen(fds[0], "rb");
    ASSERT_NE(pipeIn, nullptr);
    Picture picture = StreamPicture(pipeIn, 2, 8, 2, 1);
    OutputCapture out;
    WriteBMP(out.file, picture, WriteSettings{});
    EXPECT_EQ(picture.rows.readError, ESPIPE);
    std::fclose(pipeIn);
}

}  // namespace
