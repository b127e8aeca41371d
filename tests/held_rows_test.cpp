// Rows kept in memory for writers that seek: the stream must behave like the
// file the picture came from, and take no byte beyond the picture.
#include <gtest/gtest.h>

#include "memstream.h"
#include "picture_input.h"
#include "support.h"

namespace {

Picture HeaderOnly(int height, int bytesPerLine, FILE* in) {
    Picture picture;
    picture.header.height = int16_t(height);
    picture.header.bytesPerLine = int16_t(bytesPerLine);
    picture.rows.stream = in;
    return picture;
}

TEST(HeldRows, ReadLikeTheFileAndLeaveWhatFollows) {
    Bytes rows = RandomBytes(3 * 5, 7);
    Bytes input = rows;
    input.push_back(0xEE);  // the next request's first byte
    InputBytes in(input);
    Picture picture = HeaderOnly(3, 5, in.file);
    HoldRowsInMemory(picture, "in");
    Picture moved = std::move(picture);  // the stream must survive a move

    EXPECT_EQ(std::fgetc(in.file), 0xEE);
    FILE* held = moved.rows.stream;
    ASSERT_NE(held, in.file);
    uint8_t row[5];
    ASSERT_EQ(std::fseek(held, 2 * 5, SEEK_SET), 0);
    ReadStoredRow(moved.rows, row, 5);
    EXPECT_EQ(Bytes(row, row + 5), Bytes(rows.begin() + 10, rows.end()));
    ASSERT_EQ(std::fseek(held, 0, SEEK_SET), 0);
    ReadStoredRow(moved.rows, row, 5);
    EXPECT_EQ(Bytes(row, row + 5), Bytes(rows.begin(), rows.begin() + 5));
    EXPECT_EQ(moved.rows.missing, 0);
}

TEST(HeldRows, ShortInputSeeksPastItsEndLikeAFile) {
    InputBytes in(Bytes{1, 2, 3, 4, 5, 6, 7});
    Picture picture = HeaderOnly(4, 4, in.file);
    HoldRowsInMemory(picture, "in");
    uint8_t row[4] = {9, 9, 9, 9};
    ASSERT_EQ(std::fseek(picture.rows.stream, 12, SEEK_SET), 0);  // beyond the 7 bytes
    ReadStoredRow(picture.rows, row, 4);
    EXPECT_EQ(picture.rows.missing, 4);
    EXPECT_EQ(Bytes(row, row + 4), (Bytes{9, 9, 9, 9}));
    ASSERT_EQ(std::fseek(picture.rows.stream, 4, SEEK_SET), 0);
    ReadStoredRow(picture.rows, row, 4);
    EXPECT_EQ(picture.rows.missing, 5);
    EXPECT_EQ(Bytes(row, row + 4), (Bytes{5, 6, 7, 9}));
}

TEST(HeldRows, EmptyPictureGivesAnEmptyStream) {
    InputBytes in(Bytes{0xEE});
    Picture picture = HeaderOnly(0, 100, in.file);
    HoldRowsInMemory(picture, "in");
    EXPECT_EQ(std::fgetc(picture.rows.stream), EOF);
    EXPECT_EQ(std::fgetc(in.file), 0xEE);
}

}  // namespace
