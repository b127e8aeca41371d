// The optimised pieces give the same bytes as the plain versions they
// replaced, on random rows of every width and every packing, starting from
// the same leftovers in the destination.
#include <gtest/gtest.h>

#include "memstream.h"
#include "reference.h"
#include "support.h"
#include "writers.h"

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

Bytes WithWriter(decltype(&WritePCX) writer, const Bytes& rows, int width, int height,
                 int bytesPerLine, int mode) {
    const ColourMode& m = *FindColourMode(uint8_t(mode));
    InputBytes input(rows);
    StoredRows in{input.file};
    OutputCapture out;
    writer(out.file, in, width, height, bytesPerLine, m.red, m.green, m.blue, m.colours, "", m.expand);
    return out.bytes();
}

// Whole files, including inputs that end early, where each row's leftovers
// in the stored-row buffer show in the rows that follow.
TEST(Optimised, PCXMatchesThePlainWriter) {
    for (int mode : {2, 0, 8}) {
        for (int width = 0; width <= 64; width++) {
            SCOPED_TRACE("mode " + std::to_string(mode) + " width " + std::to_string(width));
            int bytesPerLine = (mode == 2 ? 1 : 2) * ((width + 7) / 8) + width % 3;
            int height = 5;
            Bytes rows = RandomBytes(size_t(bytesPerLine * height), uint32_t(width * 3 + mode));
            // Long runs as well as noise.
            for (size_t i = 0; i < rows.size() / 2; i++) rows[i] = width % 2 ? 0xFF : 0x00;
            for (size_t length : {rows.size(), rows.size() / 2}) {
                Bytes input(rows.begin(), rows.begin() + long(length));
                ASSERT_EQ(WithWriter(WritePCX, input, width, height, bytesPerLine, mode),
                          WithWriter(PlainWritePCX, input, width, height, bytesPerLine, mode));
            }
        }
    }
}

}  // namespace
