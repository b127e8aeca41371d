// The PNG writer called directly with pieces of chosen sizes, so that they
// end at a row's edge and inside a row, and hold one block or several; its
// files read by pngcheck, Pillow and libpng (pngtopnm).
#include <gtest/gtest.h>

#include <regex>

#include "decoders.h"
#include "formats/png_deflate.h"
#include "formats/writers.h"
#include "memstream.h"
#include "picture/picture.h"

namespace {

struct PieceCase {
    const char* name;
    int mode;  // the header's mode byte: 2, 0 (4 colours) or 8
    int width, height;
    size_t pieceSize;
    bool noise;  // random rows; else rows of runs of a few values
};

void PrintTo(const PieceCase& c, std::ostream* os) { *os << c.name; }

// The filter byte and the packed row.
size_t FilteredRowSize(int mode, int width) {
    const int depth = mode == 2 ? 1 : mode == 0 ? 2 : 4;
    return 1 + (size_t(width) * size_t(depth) + 7) / 8;
}

const PieceCase PieceCases[] = {
    // 13 pixels: filtered rows of 2, 5 and 8 bytes.
    {"Mode2OneRowOnePiece", 2, 13, 1, PNGPieceSize, false},
    {"Mode2PieceOfOneByte", 2, 13, 9, 1, false},
    {"Mode0PiecesEndAtRowEdges", 0, 13, 40, 5, false},
    {"Mode0PiecesEndInsideRows", 0, 13, 40, 7, false},
    {"Mode8PiecesEndAtRowEdges", 8, 13, 40, 3 * 8, false},
    {"Mode8PiecesEndInsideRows", 8, 13, 40, 3, false},
    // Odd widths, one row.
    {"Mode0Width1Height1", 0, 1, 1, 1, false},
    {"Mode8Width3Height1", 8, 3, 1, 2, true},
    // The widest picture, a few rows; a piece ends inside each.
    {"Mode2Widest", 2, 32767, 3, 1000, false},
    {"Mode8WidestNoise", 8, 32767, 2, 5000, true},
    // Tall: many pieces, on each thread many times.
    {"Mode0Tall", 0, 9, 3000, 64, false},
    // Pieces of several blocks, whose last one is not the first: stored
    // blocks of 64 KiB at most for the incompressible bits of 2 colours,
    // and Huffman-coded ones, which libdeflate ends every 300 KB or so.
    {"Mode2NoiseStoredBlocks", 2, 8000, 200, 150000, true},
    {"Mode8HuffmanBlocks", 8, 4000, 600, 700000, false},
    {"Mode0NoiseRowEdges", 0, 640, 300, 161 * 20, true},
};

// Stored rows: noise, or runs of a few pixel values whose lengths vary
// from row to row, so that rows differ and mirrored rows would show.
Bytes PictureRows(const PieceCase& c, int bytesPerLine) {
    const size_t size = size_t(c.height) * size_t(bytesPerLine);
    if (c.noise) return RandomBytes(size, uint32_t(c.width * 31 + c.height));
    Bytes rows(size);
    const Bytes noise = RandomBytes(size_t(c.height) + 1, 5);
    for (int y = 0; y < c.height; y++)
        for (int x = 0; x < bytesPerLine; x++)
            rows[size_t(y) * size_t(bytesPerLine) + size_t(x)] =
                uint8_t((x / (3 + noise[size_t(y)] % 40) + y / 7) * 0x35);
    return rows;
}

// The file WritePNGInPieces makes of `rows` on `threads` threads.
Bytes WriteInPieces(const PieceCase& c, int bytesPerLine, const Bytes& rows, int threads, const char* text) {
    InputBytes input(rows);
    Picture picture = StreamPicture(input.file, c.mode, c.width, c.height, bytesPerLine);
    WriteSettings settings;
    settings.identification = text;
    settings.threads = threads;
    OutputCapture out;
    WritePNGInPieces(out.file, picture, settings, c.pieceSize);
    EXPECT_EQ(picture.rows.missing, 0);
    return out.bytes();
}

class PNGPieces : public testing::TestWithParam<PieceCase> {};

TEST_P(PNGPieces, JoinIntoOneStreamWhateverTheThreads) {
    const PieceCase& c = GetParam();
    TempDir dir;
    // Stored rows a byte longer than the pixels need: the writer reads the
    // whole stored row and packs only the pixels.
    const int bytesPerLine = NeededBytes(c.mode, c.width) + 1;
    const Bytes rows = PictureRows(c, bytesPerLine);
    const Bytes file = WriteInPieces(c, bytesPerLine, rows, 1, IdentificationText);
    for (int threads : {2, 5, PNGData::MaxThreads + 3}) {
        SCOPED_TRACE(threads);
        EXPECT_EQ(WriteInPieces(c, bytesPerLine, rows, threads, IdentificationText), file);
    }
    WriteFile(dir / "pic.png", file);

    // One IDAT chunk a piece, so the pieces were as small as asked; pngcheck
    // inflates the stream whole and checks every CRC and the row filters.
    std::optional<std::string> check = PNGCheck(dir / "pic.png");
    ASSERT_TRUE(check);
    const size_t filtered = size_t(c.height) * FilteredRowSize(c.mode, c.width);
    const size_t pieces = (filtered + c.pieceSize - 1) / c.pieceSize;
    const std::regex idat(R"(\n  chunk IDAT at offset)");
    EXPECT_EQ(size_t(std::distance(std::sregex_iterator(check->begin(), check->end(), idat),
                                   std::sregex_iterator())),
              pieces);
    EXPECT_NE(check->find("No errors detected"), std::string::npos) << *check;

    ExpectStoredPixels(DecodeWithPillow(dir / "pic.png"), c.mode, c.width, c.height, bytesPerLine, rows);
    ExpectStoredPixels(DecodeWithPngtopnm(dir / "pic.png"), c.mode, c.width, c.height, bytesPerLine, rows);
}

INSTANTIATE_TEST_SUITE_P(Cases, PNGPieces, testing::ValuesIn(PieceCases),
                         [](const testing::TestParamInfo<PieceCase>& info) { return std::string(info.param.name); });

// Rows cut short inside a piece and inside a row: the writer still writes
// every row, the missing bytes keeping what the row before left in the
// buffer, and the rows say how much was missing.
TEST(PNGPieces, ShortRowsGiveThePaddedPicture) {
    TempDir dir;
    const PieceCase c{"Short", 0, 50, 60, 37, false};
    const int bytesPerLine = NeededBytes(c.mode, c.width);
    const Bytes rows = PictureRows(c, bytesPerLine);
    const size_t kept = 20 * size_t(bytesPerLine) + 5;  // 5 bytes into row 20
    Bytes padded(rows.begin(), rows.begin() + long(kept));
    for (size_t i = kept; i < rows.size(); i++) padded.push_back(padded[i - size_t(bytesPerLine)]);

    for (int threads : {1, 4}) {
        SCOPED_TRACE(threads);
        InputBytes input(Bytes(rows.begin(), rows.begin() + long(kept)));
        Picture picture = StreamPicture(input.file, c.mode, c.width, c.height, bytesPerLine);
        WriteSettings settings;
        settings.threads = threads;
        OutputCapture out;
        WritePNGInPieces(out.file, picture, settings, c.pieceSize);
        EXPECT_EQ(picture.rows.missing, long(rows.size() - kept));
        WriteFile(dir / "short.png", out.bytes());
        ExpectStoredPixels(DecodeWithPillow(dir / "short.png"), c.mode, c.width, c.height, bytesPerLine, padded);
    }
}

// A thread keeps its compressor from one picture to the next; a picture
// written on the same thread while another is being written (from its
// progress hook) makes its own, and both files are as each alone would be,
// the outer one on one thread and on several.
TEST(PNGPieces, APictureWrittenInsideAnotherCompressesAlike) {
    const PieceCase outer{"Outer", 8, 300, 40, 500, false}, inner{"Inner", 0, 77, 30, 200, true};
    const int outerLine = NeededBytes(outer.mode, outer.width), innerLine = NeededBytes(inner.mode, inner.width);
    const Bytes outerRows = PictureRows(outer, outerLine), innerRows = PictureRows(inner, innerLine);
    const Bytes outerAlone = WriteInPieces(outer, outerLine, outerRows, 1, nullptr);
    const Bytes innerAlone = WriteInPieces(inner, innerLine, innerRows, 1, nullptr);
    ASSERT_NE(outerAlone, innerAlone);
    for (int threads : {1, 3}) {
        SCOPED_TRACE(threads);
        struct Inside {
            const PieceCase& c;
            int line;
            const Bytes& rows;
            std::vector<Bytes> files;
        } inside{inner, innerLine, innerRows, {}};
        InputBytes input(outerRows);
        Picture picture = StreamPicture(input.file, outer.mode, outer.width, outer.height, outerLine);
        WriteSettings settings;
        settings.threads = threads;
        settings.progressUser = &inside;
        settings.progress = [](void* user, int done, int) {
            auto* in = static_cast<Inside*>(user);
            if (done % 10 == 1) in->files.push_back(WriteInPieces(in->c, in->line, in->rows, 1, nullptr));
        };
        OutputCapture out;
        WritePNGInPieces(out.file, picture, settings, outer.pieceSize);
        EXPECT_EQ(out.bytes(), outerAlone);
        ASSERT_EQ(inside.files.size(), 4u);
        for (const Bytes& file : inside.files) EXPECT_EQ(file, innerAlone);
        // And the kept compressor still makes the same file afterwards.
        EXPECT_EQ(WriteInPieces(inner, innerLine, innerRows, 1, nullptr), innerAlone);
    }
}

}  // namespace
