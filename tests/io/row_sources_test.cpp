// Rows read ahead from pipe mode's stream of pictures may not take a byte
// beyond the picture, held in memory or not.
#include <gtest/gtest.h>

#include "io/row_sources.h"
#include "memstream.h"
#include "picture/picture.h"
#include "support.h"

namespace {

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
        RequestInput requests(in.file);
        RowsAhead source;
        StoredRows ahead{OpenRowsAhead(source, requests, 3 * 5, "in")};
        HeldRows heldSource;
        if (c.held) ahead.stream = HoldRows(heldSource, ahead.stream, 3 * 5, "in");
        RowsAhead moved = std::move(source);  // the stream must survive a move
        uint8_t row[5];
        for (int r = 0; r < c.rowsRead; r++) {
            ReadStoredRow(ahead, row, 5);
            EXPECT_EQ(Bytes(row, row + 5), Bytes(rows.begin() + 5 * r, rows.begin() + 5 * r + 5));
        }
        long taken = RowBytesTaken(moved);
        EXPECT_GE(taken, 5L * c.rowsRead);
        EXPECT_LE(taken, 15L);
        EXPECT_EQ(std::ftell(in.file), taken);
        if (c.held) {
            ASSERT_EQ(std::fseek(ahead.stream, 10, SEEK_SET), 0);
            ReadStoredRow(ahead, row, 5);
            EXPECT_EQ(Bytes(row, row + 5), Bytes(rows.begin() + 10, rows.end()));
        }
        EXPECT_EQ(ahead.missing, 0);
    }
}

TEST(RowsAhead, ShortInputLeavesTheRestOfTheRowAsItWas) {
    InputBytes in(Bytes{1, 2, 3, 4, 5, 6, 7});
    RequestInput requests(in.file);
    RowsAhead source;
    StoredRows ahead{OpenRowsAhead(source, requests, 3 * 4, "in")};
    uint8_t row[4] = {9, 9, 9, 9};
    ReadStoredRow(ahead, row, 4);
    ReadStoredRow(ahead, row, 4);
    EXPECT_EQ(Bytes(row, row + 4), (Bytes{5, 6, 7, 4}));
    ReadStoredRow(ahead, row, 4);
    EXPECT_EQ(ahead.missing, 5);
    EXPECT_EQ(ahead.readError, 0);
    EXPECT_EQ(RowBytesTaken(source), 7);
}

}  // namespace
