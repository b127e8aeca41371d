#include <gtest/gtest.h>

#include "picture/picture.h"
#include "support.h"

namespace {

struct Example {
    const char* name;
    RowExpander expand;
    Bytes stored;
    int width;
    int packing;
    Bytes expected;       // the start of the destination after the call
    uint8_t before = 0;   // what the destination held before the call
};

void PrintTo(const Example& c, std::ostream* os) { *os << c.name; }

class ExpanderExamples : public testing::TestWithParam<Example> {};

TEST_P(ExpanderExamples, GiveTheDocumentedBytes) {
    const Example& e = GetParam();
    Bytes dest(64, e.before);
    e.expand(dest.data(), e.stored.data(), int16_t(e.width), int16_t(e.packing));
    EXPECT_EQ(Bytes(dest.begin(), dest.begin() + long(e.expected.size())), e.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Expanders, ExpanderExamples,
    testing::Values(
        Example{"Four_Values", ExpandRow4, {0xF0, 0xCC}, 8, 0, {3, 3, 2, 2, 1, 1, 0, 0}},
        Example{"Four_Packing2", ExpandRow4, {0xF0, 0xCC}, 8, 2, {0xFA, 0x50}},
        Example{"Four_Packing4", ExpandRow4, {0xF0, 0xCC}, 8, 4, {0x33, 0x22, 0x11, 0x00}},
        Example{"Four_Packing8", ExpandRow4, {0xF0, 0xCC}, 8, 8, {3, 3, 2, 2, 1, 1, 0, 0}},
        Example{"Eight_CyanThenBlack", ExpandRow8, {0x80, 0x40}, 8, 0, {6, 6, 0, 0, 0, 0, 0, 0}},
        Example{"Eight_Packing4", ExpandRow8, {0x80, 0x40}, 8, 4, {0x66, 0, 0, 0}},
        Example{"Eight_AllBits", ExpandRow8, {0xAA, 0xD8}, 8, 0, {7, 7, 6, 6, 3, 3, 2, 2}},
        // Bit 6 of the first byte of a pair is not part of any pixel.
        Example{"Eight_UnusedBit", ExpandRow8, {0x40, 0x00}, 2, 0, {0, 0}},
        Example{"Two_Values", ExpandRow2, {0xA5}, 8, 0, {1, 0, 1, 0, 0, 1, 0, 1}},
        Example{"Two_Packing1", ExpandRow2, {0xA5}, 8, 1, {0xA5}},
        Example{"Two_AnyNonZeroPacking", ExpandRow2, {0xA5}, 8, 5, {0xA5}},
        // Stale bits of an earlier row are cleared, only as far as the row reaches.
        Example{"Two_ClearsStalePackedBytes", ExpandRow2, {0x00, 0x00}, 12, 1, {0x00, 0x00, 0xFF}, 0xFF},
        Example{"Two_ClearsToMultipleOf4", ExpandRow2, {0xFF}, 5, 0, {1, 1, 1, 1, 1, 0, 0, 0, 0xEE}, 0xEE},
        Example{"Four_ClearsToMultipleOf4", ExpandRow4, {0xFF, 0xFF}, 5, 2, {0xFF, 0xC0, 0, 0, 0, 0, 0, 0, 0xEE}, 0xEE},
        Example{"Eight_OddWidthRepeatsLastPixel", ExpandRow8, {0xFF, 0xFF}, 3, 0, {7, 7, 7, 7, 0xEE}, 0xEE},
        Example{"Eight_OddWidthPacking4", ExpandRow8, {0x00, 0xC0}, 3, 4, {0x55, 0x00, 0x00, 0x00, 0xEE}, 0xEE},
        Example{"Zero_Width", ExpandRow4, {0xFF, 0xFF}, 0, 0, {0xEE}, 0xEE}),
    [](const testing::TestParamInfo<Example>& info) { return std::string(info.param.name); });

struct Packing {
    RowExpander expand;
    int mode;
    int packing;
    int bitsPerPixel;  // 8 for one value per byte
};

// Every width from 1 to 70 and every packing the writers use, on random rows
// read back through the documented bit layout: each pixel lands in its field,
// the rest of the cleared area is zero, and nothing past it is touched.
TEST(Expanders, MatchTheStoredLayoutAtEveryWidth) {
    const Packing packings[] = {
        {ExpandRow2, 2, 0, 8}, {ExpandRow2, 2, 1, 1}, {ExpandRow4, 0, 0, 8}, {ExpandRow4, 0, 2, 2},
        {ExpandRow4, 0, 4, 4}, {ExpandRow4, 0, 8, 8}, {ExpandRow8, 8, 0, 8}, {ExpandRow8, 8, 4, 4},
    };
    for (const Packing& p : packings) {
        for (int width = 1; width <= 70; width++) {
            SCOPED_TRACE("mode " + std::to_string(p.mode) + " packing " + std::to_string(p.packing) +
                         " width " + std::to_string(width));
            Bytes stored = RandomBytes(32, uint32_t(width * 31 + p.packing));
            Bytes dest(160, 0xEE);
            p.expand(dest.data(), stored.data(), int16_t(width), int16_t(p.packing));

            Bytes expected(160, 0xEE);
            size_t cleared = size_t((width + 3) & ~3);
            if (p.mode == 2 && p.packing != 0) cleared = size_t((width + 7) / 8);
            std::fill(expected.begin(), expected.begin() + long(cleared), 0);
            // The 8-colour mode shows each stored pixel twice, so an odd
            // width also yields the second copy of its last stored pixel.
            int values = p.mode == 8 ? (width + 1) / 2 * 2 : width;
            for (int k = 0; k < values; k++) {
                int v = StoredPixel(stored.data(), p.mode, k);
                if (p.bitsPerPixel == 8) {
                    expected[size_t(k)] = uint8_t(v);
                } else if (p.mode == 8) {
                    expected[size_t(k / 2)] = uint8_t(17 * v);  // one stored pixel per byte, twice
                } else {
                    int bit = k * p.bitsPerPixel;
                    expected[size_t(bit / 8)] |= uint8_t(v << (8 - p.bitsPerPixel - bit % 8));
                }
            }
            ASSERT_EQ(dest, expected);
        }
    }
}

}  // namespace
