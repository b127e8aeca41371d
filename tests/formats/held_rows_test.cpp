// Held rows must behave like the file the picture came from, and take no
// byte beyond the picture.
#include <gtest/gtest.h>

#include "formats/held_rows.h"
#include "memstream.h"
#include "picture/picture.h"
#include "support.h"

namespace {

TEST(HeldRows, ReadLikeTheFileAndLeaveWhatFollows) {
    Bytes rows = RandomBytes(3 * 5, 7);
    Bytes input = rows;
    input.push_back(0xEE);  // the next request's first byte
    InputBytes in(input);
    HeldRows source;
    StoredRows held{HoldRows(source, in.file, 3 * 5, "in")};
    HeldRows moved = std::move(source);  // the stream must survive a move

    // HoldRows must have taken exactly 15 bytes, so the next one in the input is the marker.
    EXPECT_EQ(std::fgetc(in.file), 0xEE);
    // held only points at the stream; moved owns it now and has to outlive the reads below.
    ASSERT_EQ(held.stream, moved.stream.get());
    uint8_t row[5];
    ASSERT_EQ(std::fseek(held.stream, 2 * 5, SEEK_SET), 0);
    ReadStoredRow(held, row, 5);
    EXPECT_EQ(Bytes(row, row + 5), Bytes(rows.begin() + 10, rows.end()));
    ASSERT_EQ(std::fseek(held.stream, 0, SEEK_SET), 0);
    ReadStoredRow(held, row, 5);
    EXPECT_EQ(Bytes(row, row + 5), Bytes(rows.begin(), rows.begin() + 5));
    EXPECT_EQ(held.missing, 0);
}

TEST(HeldRows, ShortInputSeeksPastItsEndLikeAFile) {
    InputBytes in(Bytes{1, 2, 3, 4, 5, 6, 7});
    HeldRows source;
    StoredRows held{HoldRows(source, in.file, 4 * 4, "in")};
    // The 9s show which bytes a short read leaves alone.
    uint8_t row[4] = {9, 9, 9, 9};
    ASSERT_EQ(std::fseek(held.stream, 12, SEEK_SET), 0);  // beyond the 7 bytes
    ReadStoredRow(held, row, 4);
    EXPECT_EQ(held.missing, 4);
    EXPECT_EQ(Bytes(row, row + 4), (Bytes{9, 9, 9, 9}));
    ASSERT_EQ(std::fseek(held.stream, 4, SEEK_SET), 0);
    ReadStoredRow(held, row, 4);
    // missing adds up over the reads: 4 bytes for the row at offset 12, then 1 more here, since
    // only 5, 6 and 7 are left from offset 4.
    EXPECT_EQ(held.missing, 5);
    EXPECT_EQ(Bytes(row, row + 4), (Bytes{5, 6, 7, 9}));
}

TEST(HeldRows, EmptyPictureGivesAnEmptyStream) {
    InputBytes in(Bytes{0xEE});
    HeldRows source;
    // Zero bytes still give a usable stream, at its end from the start, and nothing is taken from
    // the input.
    EXPECT_EQ(std::fgetc(HoldRows(source, in.file, 0, "in")), EOF);
    EXPECT_EQ(std::fgetc(in.file), 0xEE);
}

}  // namespace
