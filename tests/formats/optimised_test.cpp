// The optimised pieces give the same bytes as the plain versions they
// replaced, on random rows of every width and every packing, starting from
// the same leftovers in the destination.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "formats/eps_encoder.h"
#include "formats/gif_lzw.h"
#include "formats/pcx_runs.h"
#include "formats/writers.h"
#include "memstream.h"
#include "reference.h"
#include "support.h"

namespace {

TEST(Optimised, ExpandersMatchThePlainOnes) {
    const struct {
        RowExpander fast, plain;
        int packing;
    } cases[] = {
        {ExpandRow2, PlainExpandRow2, 0}, {ExpandRow2, PlainExpandRow2, 1},
        {ExpandRow4, PlainExpandRow4, 0}, {ExpandRow4, PlainExpandRow4, 2},
        {ExpandRow4, PlainExpandRow4, 4}, {ExpandRow4, PlainExpandRow4, 8},
        {ExpandRow8, PlainExpandRow8, 0}, {ExpandRow8, PlainExpandRow8, 4},
    };
    for (const auto& c : cases) {
        for (int width = 0; width <= 64; width++) {
            for (uint32_t seed = 0; seed < 4; seed++) {
                SCOPED_TRACE("packing " + std::to_string(c.packing) + " width " + std::to_string(width));
                Bytes stored = RandomBytes(16, seed * 101 + uint32_t(width));
                Bytes leftovers = RandomBytes(80, seed + 7);
                Bytes fast = leftovers, plain = leftovers;
                c.fast(fast.data(), stored.data(), int16_t(width), int16_t(c.packing));
                c.plain(plain.data(), stored.data(), int16_t(width), int16_t(c.packing));
                ASSERT_EQ(fast, plain);
            }
        }
    }
}

// Whole files, including inputs that end early, where each row's leftovers
// in the stored-row buffer show in the rows that follow.
TEST(Optimised, PCXMatchesThePlainWriter) {
    // Every narrow width, and wide ones whose planes are built sixteen bytes
    // at a time and then byte by byte.
    std::vector<int> widths;
    for (int width = 0; width <= 64; width++) widths.push_back(width);
    for (int width : {127, 128, 129, 135, 136, 257, 263, 1000}) widths.push_back(width);
    for (int mode : {2, 0, 8}) {
        for (int width : widths) {
            SCOPED_TRACE("mode " + std::to_string(mode) + " width " + std::to_string(width));
            int bytesPerLine = (mode == 2 ? 1 : 2) * ((width + 7) / 8) + width % 3;
            int height = 5;
            Bytes rows = RandomBytes(size_t(bytesPerLine * height), uint32_t(width * 3 + mode));
            // Long runs as well as noise.
            for (size_t i = 0; i < rows.size() / 2; i++) rows[i] = width % 2 ? 0xFF : 0x00;
            for (size_t length : {rows.size(), rows.size() / 2}) {
                Bytes input(rows.begin(), rows.begin() + long(length));
                ASSERT_EQ(WrittenInMemory(WritePCX, input, width, height, bytesPerLine, mode),
                          WrittenInMemory(PlainWritePCX, input, width, height, bytesPerLine, mode));
            }
        }
    }
}

// GIF image data from random rows of every mode, flat stretches and noise,
// some pictures long enough to fill the string table several times.
TEST(Optimised, GIFDataMatchesThePlainCoder) {
    const struct {
        int mode, initialCodeBits;
    } modes[] = {{2, 3}, {0, 3}, {8, 4}};
    for (const auto& m : modes) {
        const RowExpander expand = FindColourMode(uint8_t(m.mode))->expand;
        for (int width = 0; width <= 64; width++) {
            for (int height : {0, 1, 3, width % 4 ? 20 : 700}) {
                SCOPED_TRACE("mode " + std::to_string(m.mode) + " width " + std::to_string(width) +
                             " height " + std::to_string(height));
                int bytesPerLine = (m.mode == 2 ? 1 : 2) * ((width + 7) / 8) + width % 3;
                Bytes rows = RandomBytes(size_t(bytesPerLine * height), uint32_t(width * 13 + height + m.mode));
                for (size_t i = 0; i < rows.size() / 4; i++) rows[i] = width % 2 ? 0xFF : 0x00;
                for (size_t length : {rows.size(), rows.size() / 2}) {
                    Bytes input(rows.begin(), rows.begin() + long(length));
                    InputBytes fastInput(input), plainInput(input);
                    StoredRows fastRows{fastInput.file}, plainRows{plainInput.file};
                    OutputCapture fast, plain;
                    LZWCompressImage(m.initialCodeBits, fast.file, fastRows, width, height, bytesPerLine, expand,
                                     WriteSettings{});
                    PlainLZWCompressImage(m.initialCodeBits, plain.file, plainRows, width, height, bytesPerLine,
                                          expand);
                    ASSERT_EQ(fast.bytes(), plain.bytes());
                }
            }
        }
    }
}

// Rows at 4 bits per pixel in 4 and 8 colours, every width, odd ones too.
TEST(Optimised, BMPRows4MatchThePixelwiseRows) {
    for (int mode : {0, 8}) {
        const ColourMode& m = *FindColourMode(uint8_t(mode));
        for (int width = 0; width <= 64; width++) {
            SCOPED_TRACE("mode " + std::to_string(mode) + " width " + std::to_string(width));
            int bytesPerLine = 2 * ((width + 7) / 8) + width % 3;
            int height = 4;
            Bytes rows = RandomBytes(size_t(bytesPerLine * height), uint32_t(width * 11 + mode));
            for (size_t length : {rows.size(), rows.size() / 2}) {
                Bytes input(rows.begin(), rows.begin() + long(length));
                InputBytes fastInput(input), plainInput(input);
                Picture fastPicture = StreamPicture(fastInput.file, mode, width, height, bytesPerLine);
                StoredRows& fastRows = fastPicture.rows;
                StoredRows plainRows{plainInput.file};
                OutputCapture fast, plain;
                BMPRows4(fast.file, fastPicture, WriteSettings{});
                PlainBMPRows4(plain.file, plainRows, width, height, bytesPerLine, m.expand);
                ASSERT_EQ(fast.bytes(), plain.bytes());
                ASSERT_EQ(fastRows.missing, plainRows.missing);
            }
        }
    }
}

// Rows long enough that a block of them holds 8 (the rows are read in
// blocks from the bottom up), pictures of one block and of several, and
// inputs that end in every block, inside a row or after a whole one.
TEST(Optimised, BMPRowsInBlocksMatchTheRowByRowReader) {
    const ColourMode& m = *FindColourMode(0);
    const int width = 61, bytesPerLine = 30000;
    for (int height : {1, 7, 8, 9, 16, 17, 30}) {
        Bytes rows = RandomBytes(size_t(bytesPerLine) * size_t(height), uint32_t(height));
        std::vector<size_t> lengths = {rows.size(), 0, 5};
        for (int r = 1; r < height; r++) {
            lengths.push_back(size_t(r) * bytesPerLine);
            lengths.push_back(size_t(r) * bytesPerLine + 7);
        }
        for (size_t length : lengths) {
            SCOPED_TRACE("height " + std::to_string(height) + " length " + std::to_string(length));
            // Files, which unlike memory streams can be sought past their end.
            std::unique_ptr<FILE, decltype(&std::fclose)> fastInput(std::tmpfile(), std::fclose),
                plainInput(std::tmpfile(), std::fclose);
            for (FILE* file : {fastInput.get(), plainInput.get()}) {
                ASSERT_EQ(std::fwrite(rows.data(), 1, length, file), length);
                std::rewind(file);
            }
            Picture fastPicture = StreamPicture(fastInput.get(), 0, width, height, bytesPerLine);
            StoredRows& fastRows = fastPicture.rows;
            StoredRows plainRows{plainInput.get()};
            OutputCapture fast, plain;
            BMPRows4(fast.file, fastPicture, WriteSettings{});
            PlainBMPRows4(plain.file, plainRows, width, height, bytesPerLine, m.expand);
            ASSERT_EQ(fast.bytes(), plain.bytes());
            ASSERT_EQ(fastRows.missing, plainRows.missing);
            ASSERT_EQ(fastRows.readError, 0);
        }
    }
}

// Lines of few distinct bytes, some longer than a run can hold, so that runs
// end on every byte of a word and at the length limit; and lines of runs of
// random lengths from 1 to 70, so that runs end in every lane of a vector
// window, fill a window, or go on past it. Both coders, the one the
// processor gets and the portable one.
TEST(Optimised, PCXRunsMatchTheBytewiseCoder) {
    for (bool runs : {false, true}) {
        for (int alphabet : {1, 2, 3, 256}) {
            for (int n = 0; n <= 300; n++) {
                SCOPED_TRACE(std::string(runs ? "runs" : "bytes") + ", alphabet " + std::to_string(alphabet) +
                             ", length " + std::to_string(n));
                Bytes line = RandomBytes(size_t(n), uint32_t(n * 5 + alphabet));
                if (runs) {
                    const Bytes lengths = RandomBytes(size_t(n), uint32_t(n * 7 + alphabet));
                    for (size_t at = 0, k = 0; at < line.size(); k++) {
                        size_t end = std::min(line.size(), at + 1 + lengths[k] % 70);
                        std::fill(line.begin() + long(at), line.begin() + long(end), line[at]);
                        at = end;
                    }
                }
                // Values from 0xC0 up too, which need a count byte even alone.
                for (uint8_t& b : line) b = uint8_t(b % alphabet * 0x61);
                OutputCapture fast, portable, plain;
                PCXEncodeLine(fast.file, line.data(), n);
                PCXRuns runs(portable.file);
                PCXPutLinePortable(runs, line.data(), n);
                PCXFlushRuns(runs);
                PlainPCXEncodeLine(plain.file, line.data(), n);
                const Bytes expected = plain.bytes();
                ASSERT_EQ(fast.bytes(), expected);
                ASSERT_EQ(portable.bytes(), expected);
            }
        }
    }
}

// Coded bytes gather in a buffer of PCXRuns: a run of any length that ends
// at any offset near the buffer's end (after a first line of single bytes
// that fill it that far, and a few more in the run's own line to move the
// run within a vector window) is coded as the plain coder codes it. A store
// past the buffer's end shows under AddressSanitizer.
TEST(Optimised, PCXRunsEndingAtTheBufferEnd) {
    const size_t size = sizeof(PCXRuns::bytes);
    for (bool portableCoder : {false, true}) {
        for (int run : {2, 63, 64, 127, 1300, 4096, 9000}) {
            for (size_t before = size > 200 ? size - 200 : 0; before < size + 20; before++) {
                SCOPED_TRACE(std::string(portableCoder ? "portable" : "processor's") + " coder, run " +
                             std::to_string(run) + " after " + std::to_string(before) + " bytes");
                Bytes first(before);
                for (size_t i = 0; i < before; i++) first[i] = uint8_t(1 + i % 2);  // one coded byte each
                const Bytes second = Concat({Bytes(before % 16, 3), Repeat(size_t(run), 0xC5), {4, 5}});
                OutputCapture coded, plain;
                PCXRuns runs(coded.file);
                for (const Bytes& line : {first, second}) {
                    if (portableCoder) PCXPutLinePortable(runs, line.data(), int(line.size()));
                    else PCXPutLine(runs, line.data(), int(line.size()));
                    PlainPCXEncodeLine(plain.file, line.data(), int(line.size()));
                }
                PCXFlushRuns(runs);
                ASSERT_EQ(coded.bytes(), plain.bytes());
            }
        }
    }
}

// Plane rows of few distinct bytes, so that repeat runs, literal runs and
// their splits all occur, some rows longer than a run can hold.
TEST(Optimised, EPSRunsMatchTheBytewiseBuilder) {
    for (int bits : {1, 2, 4}) {
        for (int alphabet : {1, 2, 3, 256}) {
            for (uint32_t seed = 0; seed < 12; seed++) {
                SCOPED_TRACE(std::to_string(bits) + " bits, alphabet " + std::to_string(alphabet) +
                             ", seed " + std::to_string(seed));
                std::vector<Bytes> rows;
                for (int r = 0; r < 6; r++) {
                    size_t length = RandomBytes(1, seed * 31 + uint32_t(r))[0] * (r % 2 ? 1 : 2) % 300;
                    if (r == 3) length = seed % 5;  // short rows too, 0 included
                    Bytes row = RandomBytes(length, seed * 977 + uint32_t(r * 13 + alphabet));
                    for (uint8_t& b : row) b = uint8_t(b % alphabet * 0x35);
                    rows.push_back(row);
                }
                OutputCapture fast;
                EPSEncoder encoder;
                EPSResetEncoder(encoder, bits);
                for (const Bytes& row : rows) EPSPutPlaneRow(encoder, fast.file, row.data(), int(row.size()));
                EPSFinish(encoder, fast.file);
                OutputCapture plain;
                PlainEPSPlaneRows(plain.file, bits, rows);
                std::fputs("\ngrestore\nshowpage\n%%Trailer\n", plain.file);
                ASSERT_EQ(fast.bytes(), plain.bytes());
            }
        }
    }
}

// The sample data of whole EPS files, after the image operator, in every
// mode and width, also from inputs that end early.
TEST(Optimised, EPSImageDataMatchesThePixelwiseWriter) {
    for (int mode : {2, 0, 8}) {
        const ColourMode& m = *FindColourMode(uint8_t(mode));
        for (int width = 0; width <= 64; width++) {
            SCOPED_TRACE("mode " + std::to_string(mode) + " width " + std::to_string(width));
            int bytesPerLine = (mode == 2 ? 1 : 2) * ((width + 7) / 8) + width % 3;
            int height = 5;
            Bytes rows = RandomBytes(size_t(bytesPerLine * height), uint32_t(width * 7 + mode));
            for (size_t i = 0; i < rows.size() / 3; i++) rows[i] = width % 2 ? 0xFF : 0x00;
            for (size_t length : {rows.size(), rows.size() / 2}) {
                Bytes input(rows.begin(), rows.begin() + long(length));
                InputBytes fastInput(input), plainInput(input);
                Picture fastPicture = StreamPicture(fastInput.file, mode, width, height, bytesPerLine);
                StoredRows plainRows{plainInput.file};
                OutputCapture fast, plain;
                WriteEPS(fast.file, fastPicture, WriteSettings{});
                PlainEPSImageData(plain.file, plainRows, width, height, bytesPerLine, m.colours, m.expand);
                Bytes document = fast.bytes();
                std::string text(document.begin(), document.end());
                const std::string image = mode == 2 ? "\nimage\n" : "\ncolorimage\n";
                size_t data = text.find(image);
                ASSERT_NE(data, std::string::npos);
                Bytes after(document.begin() + long(data + image.size()), document.end());
                ASSERT_EQ(after, plain.bytes());
            }
        }
    }
}

}  // namespace
