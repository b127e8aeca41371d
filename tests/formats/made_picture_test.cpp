// A picture made from an image's rows: rows that come in order are each
// read once, and counted as they are made; seekable rows give the same
// bytes; a row that fails inside the stream is thrown again afterwards.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "commands/setting_words.h"
#include "formats/held_rows.h"
#include "formats/made_picture.h"
#include "formats/writers.h"
#include "memstream.h"
#include "picture/failure.h"
#include "support.h"

namespace {

constexpr uint32_t Black = 0x000000, White = 0xFFFFFF, NearBlack = 0x101010;

// An image of 8 x 3 colours: row y has white where bit 7 - x of Pattern[y]
// is set, black elsewhere, and NearBlack at the places of `near`.
constexpr uint8_t Pattern[3] = {0xA5, 0x0F, 0xF0};

class TestRows final : public ImageRows {
public:
    TestRows(bool seekable, std::vector<int>* asked, int failAt = -1)
        : seekable_(seekable), asked_(asked), failAt_(failAt) {
        width = 8;
        height = 3;
    }
    void ReadRow(int y, uint32_t* pixels) override {
        if (asked_) asked_->push_back(y);
        if (y == failAt_) throw Failure(FailureKind::Read, "img: damaged in row " + std::to_string(y));
        for (int x = 0; x < 8; x++) pixels[x] = (Pattern[y] >> (7 - x) & 1) ? White : Black;
        // Three pixels that --nearest moves to black, bit 0 of their byte.
        if (y == 0) pixels[1] = NearBlack;
        if (y == 1) pixels[0] = pixels[2] = NearBlack;
    }
    bool Seekable() const override { return seekable_; }

private:
    bool seekable_;
    std::vector<int>* asked_;
    int failAt_;
};

Bytes Expected() { return MakePicture(8, 3, 1, 2, Bytes(Pattern, Pattern + 3)); }

// The screen picture the screen-picture writer makes of `made`'s stream.
Bytes Written(MadePicture& made, Picture& picture) {
    std::unique_ptr<FILE, FileCloser> rows(OpenMadeRows(made));
    EXPECT_TRUE(rows);
    picture.rows.stream = rows.get();
    OutputCapture out;
    WriteScreenPicture(out.file, picture, WriteSettings{});
    EXPECT_EQ(picture.rows.readError, 0);
    return out.bytes();
}

TEST(MadePicture, InOrderRowsAreReadOnceAndCountedAsMade) {
    std::vector<int> surveyed, made;
    TestRows first(false, &surveyed);
    const PictureChoice chosen = ChoosePicture(first, nullptr, true, "img", CommandLineWords);
    EXPECT_EQ(chosen.choice.mode->colours, 2);
    Picture picture;
    std::unique_ptr<MadePicture> picked =
        MakePicture(chosen, std::make_unique<TestRows>(false, &made), "img", picture);
    EXPECT_EQ(picked->changed, 0);  // nothing made yet
    EXPECT_EQ(Written(*picked, picture), Expected());
    EXPECT_EQ(picked->changed, 3);
    EXPECT_EQ(surveyed, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(made, (std::vector<int>{0, 1, 2}));
}

TEST(MadePicture, SeekableRowsGiveTheSameBytesAndCountUpFront) {
    TestRows rows(true, nullptr);
    const PictureChoice chosen = ChoosePicture(rows, nullptr, true, "img", CommandLineWords);
    Picture picture;
    std::unique_ptr<MadePicture> made = MakePicture(chosen, std::make_unique<TestRows>(true, nullptr), "img", picture);
    CountChanged(*made);
    EXPECT_EQ(made->changed, 3);
    EXPECT_EQ(Written(*made, picture), Expected());
    EXPECT_EQ(made->changed, 3);  // making the rows counts nothing again

    // The stream seeks like a file: the last row again.
    std::unique_ptr<FILE, FileCloser> stream(OpenMadeRows(*made));
    ASSERT_EQ(std::fseek(stream.get(), 2, SEEK_SET), 0);
    EXPECT_EQ(std::fgetc(stream.get()), Pattern[2]);
    EXPECT_EQ(std::fgetc(stream.get()), EOF);
}

TEST(MadePicture, InOrderStreamCannotSeek) {
    TestRows rows(false, nullptr);
    const PictureChoice chosen = ChoosePicture(rows, nullptr, true, "img", CommandLineWords);
    Picture picture;
    std::unique_ptr<MadePicture> made = MakePicture(chosen, std::make_unique<TestRows>(false, nullptr), "img", picture);
    std::unique_ptr<FILE, FileCloser> stream(OpenMadeRows(*made));
    EXPECT_NE(std::fseek(stream.get(), 0, SEEK_SET), 0);
}

TEST(MadePicture, RowFailureInsideTheStreamIsThrownAgain) {
    std::vector<int> asked;
    TestRows first(false, nullptr);
    const PictureChoice chosen = ChoosePicture(first, nullptr, true, "img", CommandLineWords);
    Picture picture;
    std::unique_ptr<MadePicture> made =
        MakePicture(chosen, std::make_unique<TestRows>(false, &asked, 1), "img", picture);
    EXPECT_NO_THROW(RethrowRowFailure(*made));
    std::unique_ptr<FILE, FileCloser> stream(OpenMadeRows(*made));
    picture.rows.stream = stream.get();
    uint8_t row = 0;
    ReadStoredRow(picture.rows, &row, 1);
    EXPECT_EQ(row, Pattern[0]);
    EXPECT_EQ(picture.rows.readError, 0);
    ReadStoredRow(picture.rows, &row, 1);  // row 1 throws inside the stream
    EXPECT_NE(picture.rows.readError, 0);
    ReadStoredRow(picture.rows, &row, 1);  // and nothing is read after it
    EXPECT_EQ(asked, (std::vector<int>{0, 1}));
    try {
        RethrowRowFailure(*made);
        ADD_FAILURE() << "no failure thrown";
    } catch (const Failure& failure) {
        EXPECT_STREQ(failure.what(), "img: damaged in row 1");
    }
}

TEST(MadePicture, PaletteChangedBetweenReadingsIsRefused) {
    TestRows first(false, nullptr);
    const PictureChoice chosen = ChoosePicture(first, nullptr, true, "img", CommandLineWords);
    auto second = std::make_unique<TestRows>(false, nullptr);
    second->palette = {Black, White};  // indexed now, and not when surveyed
    Picture picture;
    try {
        MakePicture(chosen, std::move(second), "img", picture);
        ADD_FAILURE() << "no failure thrown";
    } catch (const Failure& failure) {
        EXPECT_STREQ(failure.what(), "img: changed while it was being read");
    }
}

TEST(MadePicture, RefusalComesFromTheSurvey) {
    TestRows rows(false, nullptr);
    EXPECT_THROW(ChoosePicture(rows, nullptr, false, "img", CommandLineWords), Failure);  // NearBlack without --nearest
}

}  // namespace
