#include "formats/made_picture.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "formats/held_rows.h"
#include "picture/failure.h"
#include "picture/pack_row.h"

namespace {

// Makes stored row `y` in made.stored, unless it is the one made last.
void MakeRow(MadePicture& made, int y) {
    if (made.madeRow == y) return;
    ImageRows& rows = *made.rows;
    rows.ReadRow(y, made.pixels.data());
    const long moved = MapRow(made.map, made.pixels.data(), rows.width, made.values.data());
    if (!rows.Seekable()) made.changed += moved;
    PackStoredRow(made.stored.data(), made.values.data(), rows.width, made.map.choice.mode->colours);
    made.madeRow = y;
}

int64_t RowsSize(const MadePicture& made) { return int64_t(made.rows->height) * made.bytesPerLine; }

// Stores at most `size` bytes: no more than asked, nor than the rows have
// left, a row's worth at a time. Rows read in order only stop at the end of
// the row they are in, so a row is made when its first byte is asked for.
ssize_t ReadMade(void* cookie, char* buffer, size_t size) {
    auto& made = *static_cast<MadePicture*>(cookie);
    if (made.failure) {
        errno = EIO;
        return -1;
    }
    const bool inOrder = !made.rows->Seekable();
    size_t done = 0;
    while (done < size && made.position < RowsSize(made)) {
        const int y = int(made.position / made.bytesPerLine);
        const size_t offset = size_t(made.position % made.bytesPerLine);
        const size_t n = std::min(size - done, size_t(made.bytesPerLine) - offset);
        // A reader's Failure cannot pass through the C library's stream;
        // it is kept, and thrown again by the caller (RethrowRowFailure).
        try {
            MakeRow(made, y);
        } catch (...) {
            made.failure = std::current_exception();
            if (done > 0) return ssize_t(done);
            errno = EIO;
            return -1;
        }
        std::memcpy(buffer + done, made.stored.data() + offset, n);
        done += n;
        made.position += int64_t(n);
        if (inOrder) break;
    }
    return ssize_t(done);
}

// Like a file's: a place past the end reads nothing.
int SeekMade(void* cookie, off64_t* offset, int whence) {
    auto& made = *static_cast<MadePicture*>(cookie);
    return SeekLikeAFile(made.position, RowsSize(made), offset, whence);
}

}  // namespace

ReaderRows::ReaderRows(std::unique_ptr<ImageReader> reader) : reader_(std::move(reader)) {
    width = reader_->width;
    height = reader_->height;
    palette = reader_->palette;
}

void ReaderRows::ReadRow(int /*y*/, uint32_t* pixels) { reader_->ReadRow(pixels); }

PictureChoice ChoosePicture(ImageRows& rows, const ColourMode* forced, bool nearest, const std::string& label,
                            const SettingWords& words) {
    PictureChoice chosen;
    chosen.survey.palette = rows.palette;
    std::vector<uint32_t> pixels(size_t(rows.width));  // ReadRow stores `width` pixels
    for (int y = 0; y < rows.height; y++) {
        rows.ReadRow(y, pixels.data());
        SurveyRow(chosen.survey, pixels.data(), rows.width, y, label);
    }
    chosen.choice = ChooseColourMode(chosen.survey, forced, nearest);
    // A fallback to 4 colours shows in the picture's mode.
    CheckColours(chosen.survey, chosen.choice, nearest, forced != nullptr, label, words);
    return chosen;
}

std::unique_ptr<MadePicture> MakePicture(const PictureChoice& chosen, std::unique_ptr<ImageRows> rows,
                                         const std::string& label, Picture& picture) {
    // The values are mapped by the palette the survey read: a file changed
    // since, indexed then and now not, would have its colours taken as indices.
    if (rows->palette != chosen.survey.palette) throw Failure(FailureKind::Read, label + ": changed while it was being read");
    auto made = std::make_unique<MadePicture>();
    made->map = MakeValueMap(chosen.survey, chosen.choice);
    const int width = rows->width, height = rows->height, colours = chosen.choice.mode->colours;
    // `width` is the image's own, at most MaxPictureSide, so unchanged as
    // int16_t; bytesPerLine is LeastBytesPerLine(width, colours), all
    // PackStoredRow stores.
    made->bytesPerLine = LeastBytesPerLine(width, colours);
    made->pixels.resize(size_t(width));
    made->values.resize(size_t(width));
    made->stored.resize(size_t(made->bytesPerLine));
    made->rows = std::move(rows);
    picture.hasHeader = true;
    picture.mode = chosen.choice.mode;
    picture.header = PictureHeader{int16_t(width), int16_t(height), int16_t(made->bytesPerLine), ModeByte(colours), 0};
    return made;
}

void CountChanged(MadePicture& made) {
    ImageRows& rows = *made.rows;
    for (int y = 0; y < rows.height; y++) {
        rows.ReadRow(y, made.pixels.data());
        made.changed += MapRow(made.map, made.pixels.data(), rows.width, made.values.data());
    }
}

FILE* OpenMadeRows(MadePicture& made) {
    cookie_io_functions_t io{ReadMade, nullptr, made.rows->Seekable() ? SeekMade : nullptr, nullptr};
    return fopencookie(&made, "rb", io);
}

void RethrowRowFailure(const MadePicture& made) {
    if (made.failure) std::rethrow_exception(made.failure);
}

std::unique_ptr<MadePicture> MakeFromImage(const OpenImageRows& open, const MakeSettings& settings,
                                           const std::string& label, const SettingWords& words,
                                           const ImageLimits& limits, Picture& picture, MadeFacts& facts) {
    std::unique_ptr<ImageRows> rows = open();
    CheckImageSize(rows->width, rows->height, label, limits);
    const PictureChoice chosen = ChoosePicture(*rows, settings.forced, settings.nearest, label, words);
    if (chosen.choice.unpaired) facts.unpaired = UnpairedText(chosen.survey);
    // Rows read in order only are read again for the stored rows, each once
    // as the screen-picture writer asks for it.
    if (!rows->Seekable()) rows = open();
    std::unique_ptr<MadePicture> made = MakePicture(chosen, std::move(rows), label, picture);
    // Only --nearest moves a colour; seekable rows are counted now, so that
    // the count is known as soon as the picture is made.
    if (settings.nearest && made->rows->Seekable()) CountChanged(*made);
    return made;
}
