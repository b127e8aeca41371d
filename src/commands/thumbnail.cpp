#include "commands/thumbnail.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "commands/convert.h"
#include "commands/setting_words.h"
#include "formats/held_rows.h"
#include "formats/output_formats.h"
#include "formats/picture_input.h"
#include "formats/writers.h"
#include "io/output.h"
#include "picture/dot_rows.h"

namespace {

// The thumbnail's pixels as the stored rows of a smaller picture: one byte
// a pixel, its colour value, made one row at a time from the picture's
// dots as the PNG writer reads them.
struct ThumbnailRows {
    ThumbnailRows(Picture& picture, Dots dots)
        : dots(picture, dots), row(size_t(dots.across)), handed(row.size()), rowsWanted(dots.down) {}
    DotRows dots;
    std::vector<uint8_t> row;  // the dot row being handed out: dots.across values
    size_t handed;             // bytes of `row` handed out; all of them before the first row
    int rowsMade = 0;
    const int rowsWanted;
};

// The stream's read: up to `size` bytes of the rows, making each as it is
// reached. Stores at most `size` bytes, copying no more than that from `row`.
ssize_t ReadThumbnailRows(void* cookie, char* buffer, size_t size) {
    auto* rows = static_cast<ThumbnailRows*>(cookie);
    size_t done = 0;
    while (done < size) {
        if (rows->handed == rows->row.size()) {
            if (rows->rowsMade == rows->rowsWanted) break;
            rows->dots.Next(rows->row.data());
            rows->rowsMade++;
            rows->handed = 0;
        }
        const size_t n = std::min(size - done, rows->row.size() - rows->handed);
        std::memcpy(buffer + done, rows->row.data() + rows->handed, n);
        rows->handed += n;
        done += n;
    }
    return ssize_t(done);
}

// The thumbnail's "expander": its stored rows hold one value a byte, which
// it packs into `packing`-bit fields, the first pixel in the most
// significant bits, as the PNG writer asks for its depth (1, 2 or 4). It
// clears and stores ceil(width x packing / 8) bytes, fewer than the width
// rounded up to 4 that the writers' row buffers hold.
void PackValues(uint8_t* dest, const uint8_t* values, int16_t width, int16_t packing) {
    if (width <= 0) return;
    const int perByte = 8 / packing;
    std::memset(dest, 0, (size_t(width) + perByte - 1) / perByte);
    for (int x = 0; x < width; x++)
        dest[x / perByte] |= uint8_t(values[x] << (8 - packing * (x % perByte + 1)));
}

void PictureToThumbnail(FILE* in, Picture& picture, const std::string& inputLabel, const char* outputName,
                        const ThumbnailSettings& settings) {
    const PictureHeader& h = picture.header;
    if (h.width == 0 || h.height == 0)
        throw Failure(FailureKind::Refused, inputLabel + ": a picture of " + std::to_string(h.width) + " x " +
                      std::to_string(h.height) + " pixels has no thumbnail");
    const Dots dots = FitDots(h.width, h.height, settings.size, settings.size);

    // The smaller picture: the dots, in the picture's palette, a byte each.
    ColourMode mode = *picture.mode;
    mode.expand = PackValues;
    Picture thumbnail;
    thumbnail.header = {int16_t(dots.across), int16_t(dots.down), int16_t(dots.across), h.mode, 0};
    thumbnail.hasHeader = true;
    thumbnail.mode = &mode;
    ThumbnailRows rows(picture, dots);
    cookie_io_functions_t io{ReadThumbnailRows, nullptr, nullptr, nullptr};
    std::unique_ptr<FILE, FileCloser> stream(fopencookie(&rows, "rb", io));
    if (!stream) throw Failure(FailureKind::Memory, SystemError(inputLabel, errno));
    thumbnail.rows.stream = stream.get();

    struct stat input;
    OutputFile output;
    OpenOutput(output, outputName, RegularInput(in, input));
    PrintSizeLine(picture, settings.messages.quiet);
    // A failure leaves the output to its destructor, which removes what was
    // written: only part of a picture.
    const WriteChoice png{FindOutputFormatByCode(CodePNG), settings.noText, 1};
    EncodePicture(output.stream, thumbnail, png, WriteHooks{}, outputName, output.seekable, &output.name);
    FinishOutput(output);
    CheckRowsRead(picture, inputLabel);
}

}  // namespace

ExitStatus ConvertPictureToThumbnail(FILE* in, const std::string& inputLabel, const char* outputName,
                                     const ThumbnailSettings& settings) {
    try {
        HeldRows dump;
        Picture picture = OpenPicture(in, settings.input, inputLabel, dump, CommandLineWords);
        PictureToThumbnail(in, picture, inputLabel, outputName, settings);
        return ExitSuccess;
    } catch (...) {
        return PrintFailure("");
    }
}
