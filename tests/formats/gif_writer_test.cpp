// GIF files and their LZW image data byte by byte, written from memory.
#include <gtest/gtest.h>

#include <cstdio>

#include "formats/gif_lzw.h"
#include "formats/writers.h"
#include "memstream.h"
#include "picture/failure.h"
#include "picture/picture.h"

namespace {

// Writes a picture through WriteGIF straight from memory.
Bytes WritePicture(int mode, int width, int height, int bytesPerLine, const Bytes& rows,
                   const char* comment) {
    InputBytes input(rows);
    Picture picture = StreamPicture(input.file, mode, width, height, bytesPerLine);
    OutputCapture out;
    WriteSettings settings;
    settings.identification = comment;
    WriteGIF(out.file, picture, settings);
    EXPECT_EQ(std::ferror(out.file), 0);
    return out.bytes();
}

// The image data LZWCompressImage writes for stored rows.
Bytes Compress(int initialCodeBits, int mode, int width, int height, int bytesPerLine,
               const Bytes& rows) {
    InputBytes input(rows);
    StoredRows in{input.file};
    OutputCapture out;
    LZWCompressImage(initialCodeBits, out.file, in, width, height, bytesPerLine,
                     FindColourMode(uint8_t(mode))->expand, WriteSettings{});
    return out.bytes();
}

struct Blocks {
    std::vector<int> sizes;
    Bytes data;  // the sub-blocks' bytes joined
};

// Splits image data into its sub-blocks, up to the end of `bytes`.
Blocks SplitBlocks(const Bytes& bytes) {
    Blocks blocks;
    for (size_t at = 0; at < bytes.size();) {
        int k = bytes[at];
        blocks.sizes.push_back(k);
        if (at + 1 + k > bytes.size()) break;
        auto start = bytes.begin() + long(at) + 1;
        blocks.data.insert(blocks.data.end(), start, start + k);
        at += 1 + size_t(k);
    }
    return blocks;
}

// Reads LZW codes least significant bit first, widening them as a decoder
// does: it learns one string per code after the first one following a clear
// code, and widens once the next string it learns needs another bit. Stops
// after the end code.
struct Codes {
    std::vector<int> codes;
    size_t bitsRead = 0;
};

Codes ReadCodes(const Bytes& data, int initialCodeBits) {
    const int clear = 1 << (initialCodeBits - 1), end = clear + 1;
    Codes read;
    std::vector<int>& codes = read.codes;
    int width = initialCodeBits, next = clear + 2;
    bool afterClear = true;
    size_t bit = 0;
    while (bit + size_t(width) <= data.size() * 8) {
        int code = 0;
        for (int i = 0; i < width; i++, bit++) code |= ((data[bit / 8] >> (bit % 8)) & 1) << i;
        codes.push_back(code);
        if (code == end) break;
        if (code == clear) {
            width = initialCodeBits;
            next = clear + 2;
            afterClear = true;
            continue;
        }
        if (!afterClear && next < 4096) next++;
        afterClear = false;
        if (next == 1 << width && width < 12) width++;
    }
    read.bitsRead = bit;
    return read;
}

struct CodeCase {
    const char* name;
    int initialCodeBits, mode, width, height, bytesPerLine;
    Bytes rows;
    Bytes data;
};

void PrintTo(const CodeCase& c, std::ostream* os) { *os << c.name; }

class LZWData : public testing::TestWithParam<CodeCase> {};

TEST_P(LZWData, IsExactlyTheDocumentedBytes) {
    const CodeCase& c = GetParam();
    EXPECT_EQ(Compress(c.initialCodeBits, c.mode, c.width, c.height, c.bytesPerLine, c.rows), c.data);
}

INSTANTIATE_TEST_SUITE_P(
    LZWCompressImage, LZWData,
    testing::Values(
        // Codes 4 0 6 7 at 3 bits, 6 5 at 4 bits; string 7 runs across the row end.
        CodeCase{"AllZerosOverTwoRows", 3, 2, 4, 2, 1, {0x00, 0x00}, {0x03, 0x84, 0x6F, 0x05}},
        // Pixels 0 1 0 1: codes 4 0 1 6 at 3 bits, 5 at 4 bits.
        CodeCase{"Alternating", 3, 2, 4, 1, 1, {0x50}, {0x02, 0x44, 0x5C}},
        CodeCase{"NoRows", 3, 2, 4, 0, 1, {}, {0x02, 0x44, 0x01}},
        CodeCase{"NoColumns", 3, 2, 0, 3, 1, {0, 0, 0}, {0x02, 0x44, 0x01}},
        // 8 colours: codes 8 0 10 0 9, all 4 bits wide.
        CodeCase{"EightColoursAtFourBits", 4, 8, 4, 1, 2, {0x00, 0x00}, {0x03, 0x08, 0x0A, 0x09}}),
    [](const testing::TestParamInfo<CodeCase>& info) { return std::string(info.param.name); });

// Noise fills the table many times over: every sub-block but the last is
// 254 bytes, a clear code follows as soon as code 4095 has been given out,
// and the last byte has zeros above the end code.
TEST(LZWCompressImage, LongNoisyImageResetsTheTableWhenFull) {
    struct {
        int mode, initialCodeBits;
    } cases[] = {{2, 3}, {0, 3}, {8, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode));
        const int width = 1024, height = 200, bytesPerLine = 256;
        Bytes data = Compress(c.initialCodeBits, c.mode, width, height, bytesPerLine,
                              RandomBytes(height * bytesPerLine, uint32_t(c.mode + 3)));
        Blocks blocks = SplitBlocks(data);
        ASSERT_GT(blocks.sizes.size(), 100u);
        for (size_t i = 0; i + 1 < blocks.sizes.size(); i++)
            ASSERT_EQ(blocks.sizes[i], 254) << "block " << i;
        EXPECT_GE(blocks.sizes.back(), 1);
        EXPECT_LE(blocks.sizes.back(), 254);

        Codes read = ReadCodes(blocks.data, c.initialCodeBits);
        const std::vector<int>& codes = read.codes;
        const int clear = 1 << (c.initialCodeBits - 1);
        ASSERT_EQ(codes.front(), clear);
        ASSERT_EQ(codes.back(), clear + 1);
        // Between two clear codes: one code per string learned (4096 - clear - 2
        // of them), then the one whose string no longer fits.
        std::vector<size_t> clears;
        for (size_t i = 0; i < codes.size(); i++)
            if (codes[i] == clear) clears.push_back(i);
        ASSERT_GT(clears.size(), 3u);
        for (size_t i = 0; i + 1 < clears.size(); i++)
            EXPECT_EQ(clears[i + 1] - clears[i] - 1, size_t(4096 - clear - 1)) << "clear " << i;

        // The end code's bits end in the last byte, with zeros above them.
        EXPECT_EQ(blocks.data.size(), (read.bitsRead + 7) / 8);
        if (read.bitsRead % 8 != 0) {
            EXPECT_EQ(blocks.data.back() >> (read.bitsRead % 8), 0);
        }
    }
}

const Bytes TwoRowFile = {0x47, 0x49, 0x46, 0x38, 0x37, 0x61, 0x04, 0x00, 0x02, 0x00, 0x90, 0x00,
                          0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x2C, 0x00, 0x00, 0x00, 0x00,
                          0x04, 0x00, 0x02, 0x00, 0x00, 0x02, 0x03, 0x84, 0x6F, 0x05, 0x00, 0x3B};

TEST(WriteGIF, TwoRowFileWithoutComment) {
    EXPECT_EQ(WritePicture(2, 4, 2, 1, {0, 0}, nullptr), TwoRowFile);
    EXPECT_EQ(WritePicture(2, 4, 2, 1, {0, 0}, ""), TwoRowFile);  // empty is no comment
}

TEST(WriteGIF, CommentMakesGIF89aWithAnExtension) {
    Bytes expected(TwoRowFile.begin(), TwoRowFile.begin() + 19);
    expected[4] = 0x39;
    expected = Concat({expected, {0x21, 0xFE, 0x03, 0x61, 0x62, 0x63, 0x00}});
    expected.insert(expected.end(), TwoRowFile.begin() + 19, TwoRowFile.end());
    EXPECT_EQ(WritePicture(2, 4, 2, 1, {0, 0}, "abc"), expected);
}

TEST(WriteGIF, LongCommentsAreCutIntoSubBlocksOf255) {
    struct {
        size_t length;
        std::vector<int> blocks;
    } cases[] = {{1, {1}},          {30, {30}},         {255, {255}},
                 {256, {255, 1}},   {300, {255, 45}},   {600, {255, 255, 90}}};
    for (const auto& c : cases) {
        SCOPED_TRACE("length " + std::to_string(c.length));
        std::string text;
        for (size_t i = 0; i < c.length; i++) text += char('a' + i % 26);
        Bytes expected = {0x21, 0xFE};
        size_t at = 0;
        for (int k : c.blocks) {
            expected.push_back(uint8_t(k));
            expected.insert(expected.end(), text.begin() + long(at), text.begin() + long(at) + k);
            at += size_t(k);
        }
        expected.push_back(0x00);
        expected.push_back(0x2C);
        Bytes file = WritePicture(2, 4, 2, 1, {0, 0}, text.c_str());
        ASSERT_GE(file.size(), 19 + expected.size());
        EXPECT_EQ(Bytes(file.begin() + 19, file.begin() + 19 + long(expected.size())), expected);
    }
}

TEST(WriteGIF, WidthIsRoundedUpToAMultipleOfFour) {
    struct {
        int width, gifWidth;
    } cases[] = {{0, 0}, {1, 4}, {13, 16}, {16, 16}, {510, 512}, {512, 512}, {32767, 32768}};
    for (const auto& c : cases) {
        SCOPED_TRACE("width " + std::to_string(c.width));
        int bytesPerLine = (c.width + 7) / 8;
        Bytes rows(3 * size_t(bytesPerLine), 0);
        Bytes file = WritePicture(2, c.width, 3, bytesPerLine, rows, nullptr);
        ASSERT_GT(file.size(), 30u);
        EXPECT_EQ(Word(file, 6), c.gifWidth);   // screen
        EXPECT_EQ(Word(file, 8), 3);
        ASSERT_EQ(file[19], 0x2C);
        EXPECT_EQ(Word(file, 24), c.gifWidth);  // image
        EXPECT_EQ(Word(file, 26), 3);
    }
}

TEST(WriteGIF, HeaderFollowsTheColourCount) {
    struct {
        int mode;
        uint8_t packed;
        int entries;
        uint8_t minCodeSize;
    } cases[] = {{2, 0x90, 2, 2}, {0, 0x91, 4, 2}, {8, 0x92, 8, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode));
        Bytes file = WritePicture(c.mode, 8, 1, 2, {0, 0}, nullptr);
        ASSERT_GT(file.size(), 13u + 3 * c.entries + 11);
        EXPECT_EQ(file[10], c.packed);
        EXPECT_EQ(file[11], 0);
        EXPECT_EQ(file[12], 0);
        for (int i = 0; i < c.entries; i++) {
            uint32_t rgb = uint32_t(file[13 + 3 * i]) << 16 | file[14 + 3 * i] << 8 | file[15 + 3 * i];
            EXPECT_EQ(rgb, PaletteColour(c.mode, i)) << "entry " << i;
        }
        size_t image = 13 + 3 * size_t(c.entries);
        EXPECT_EQ(file[image], 0x2C);
        EXPECT_EQ(file[image + 9], 0x00);
        EXPECT_EQ(file[image + 10], c.minCodeSize);
        EXPECT_EQ(Bytes(file.end() - 2, file.end()), (Bytes{0x00, 0x3B}));
    }
}

TEST(WriteGIF, NoOutputStreamWritesAndReadsNothing) {
    InputBytes input({0, 0});
    Picture picture = StreamPicture(input.file, 2, 4, 2, 1);
    WriteSettings settings;
    settings.identification = "abc";
    testing::internal::CaptureStderr();
    EXPECT_THROW(WriteGIF(nullptr, picture, settings), Failure);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(std::ftell(input.file), 0);
}

// The conversion learns of a failed write from the stream's error indicator,
// which must still be set after the trailer.
TEST(WriteGIF, StreamErrorAfterTheTrailerStaysOnTheStream) {
    InputBytes input(Bytes(2, 0));
    Picture picture = StreamPicture(input.file, 0, 8, 1, 2);
    FILE* full = std::fopen("/dev/full", "wb");
    ASSERT_NE(full, nullptr);
    WriteSettings settings;
    settings.identification = "abc";
    WriteGIF(full, picture, settings);
    EXPECT_NE(std::ferror(full), 0);
    std::fclose(full);
}

}  // namespace
