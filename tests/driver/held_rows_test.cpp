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

// Rows read ahead in blocks from a stream of pictures, as pipe mode reads
// them from its unbuffered input: however much of them a writer reads, the
// bytes taken from the input are counted and none past the picture is taken.
TEST(RowsAhead, TakeNoBytePastThePicture) {
    const struct {
        const char* name;
        int rowsRead;  // by the writer
        bool held;     // then all rows held in memory, as for BMP
    } cases[] = {{"all rows", 3, false}, {"one row", 1, false}, {"none", 0, false}, {"held", 0, true}};
    Bytes rows = RandomBytes(3 * 5, 9);
    Bytes input = rows;
    input.push_back(0xEE);  // the next request's first byte
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InputBytes in(input);
        std::setvbuf(in.file, nullptr, _IONBF, 0);
        Picture picture = HeaderOnly(3, 5, in.file);
        ReadRowsAhead(picture, in.file, "in");
        if (c.held) HoldRowsInMemory(picture, "in");
        Picture moved = std::move(picture);  // the stream must survive a move
        uint8_t row[5];
        for (int r = 0; r < c.rowsRead; r++) {
            ReadStoredRow(moved.rows, row, 5);
            EXPECT_EQ(Bytes(row, row + 5), Bytes(rows.begin() + 5 * r, rows.begin() + 5 * r + 5));
        }
        long taken = RowBytesTaken(moved);
        EXPECT_GE(taken, 5L * c.rowsRead);
        EXPECT_LE(taken, 15L);
        EXPECT_EQ(std::ftell(in.file), taken);
        if (c.held) {
            ASSERT_EQ(std::fseek(moved.rows.stream, 10, SEEK_SET), 0);
            ReadStoredRow(moved.rows, row, 5);
            EXPECT_EQ(Bytes(row, row + 5), Bytes(rows.begin() + 10, rows.end()));
        }
        EXPECT_EQ(moved.rows.missing, 0);
    }
}

TEST(RowsAhead, ShortInputLeavesTheRestOfTheRowAsItWas) {
    InputBytes in(Bytes{1, 2, 3, 4, 5, 6, 7});
    Picture picture = HeaderOnly(3, 4, in.file);
    ReadRowsAhead(picture, in.file, "in");
    uint8_t row[4] = {9, 9, 9, 9};
    ReadStoredRow(picture.rows, row, 4);
    ReadStoredRow(picture.rows, row, 4);
    EXPECT_EQ(Bytes(row, row + 4), (Bytes{5, 6, 7, 4}));
    ReadStoredRow(picture.rows, row, 4);
    EXPECT_EQ(picture.rows.missing, 5);
    EXPECT_EQ(picture.rows.readError, 0);
    EXPECT_EQ(RowBytesTaken(picture), 7);
}

}  // namespace
