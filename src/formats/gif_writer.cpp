// GIF: one image with a global colour table, LZW coded.
//
// All 16-bit fields are little-endian. W is the width rounded up to a
// multiple of 4; the extra columns hold what the stored row gives there.
//   0   "GIF89a", or "GIF87a" when there is no comment text
//   6   screen width W, screen height
//   10  0x90 | (b - 1): a global colour table of 2^b entries, colour
//       resolution field 1; b is 1, 2 or 3 for 2, 4 or 8 colours
//   11  background index 0, aspect ratio 0
//   13  colour table: red, green, blue for each of the 2^b pixel values
//   then, with a comment text: 0x21 0xFE, the text in sub-blocks of a length
//       byte and up to 255 bytes, and 0x00
//   then 0x2C, left 0, top 0, width W, height, 0x00 (no local table, not
//       interlaced), the LZW minimum code size (b, but 2 for 2 colours), the
//       image data sub-blocks, 0x00, and the trailer 0x3B.
#include <cstring>

#include "formats/fields.h"
#include "formats/gif_lzw.h"
#include "formats/writers.h"
#include "picture/byte_order.h"
#include "picture/failure.h"

namespace {

constexpr int CommentBlockLimit = 255;  // a sub-block's length byte holds no more

void PutComment(const char* text, FILE* out) {
    std::putc(0x21, out);
    std::putc(0xFE, out);
    for (size_t rest = std::strlen(text); rest > 0;) {
        size_t k = rest < CommentBlockLimit ? rest : CommentBlockLimit;
        std::putc(int(k), out);
        std::fwrite(text, 1, k, out);
        text += k;
        rest -= k;
    }
    std::putc(0x00, out);
}

}  // namespace

const char GIFNoticeText[] =
    "The Graphics Interchange Format(c) is\n"
    "the Copyright Property of CompuServe Incorporated.\n"
    "GIF(sm) is a Service Mark property of CompuServe Incorporated.\n";

void PutWordLE(uint16_t value, FILE* out) {
    uint8_t field[2];
    PutLittleEndian(field, value, 2);
    std::fwrite(field, 1, 2, out);
}

void WriteGIF(FILE* out, Picture& picture, const WriteSettings& settings) {
    // The conversion always hands over an open stream; a null one would be a
    // fault of the caller, refused before anything is read or written.
    if (!out) throw Failure(FailureKind::Write, "WriteGIF: file not open for writing");
    const int width = picture.header.width, height = picture.header.height;
    const ColourMode& mode = *picture.mode;
    const int b = ValueBits(mode.colours);
    const int gifWidth = (width + 3) & ~3;
    const int minCodeSize = b == 1 ? 2 : b;
    const char* comment = settings.identification;
    const bool hasComment = comment && comment[0] != '\0';

    std::fputs(hasComment ? "GIF89a" : "GIF87a", out);
    PutWordLE(uint16_t(gifWidth), out);
    PutWordLE(uint16_t(height), out);
    std::putc(0x90 | (b - 1), out);
    std::putc(0, out);
    std::putc(0, out);
    for (int i = 0; i < (1 << b); i++) {
        std::putc(mode.red[i], out);
        std::putc(mode.green[i], out);
        std::putc(mode.blue[i], out);
    }
    if (hasComment) PutComment(comment, out);

    std::putc(0x2C, out);
    PutWordLE(0, out);
    PutWordLE(0, out);
    PutWordLE(uint16_t(gifWidth), out);
    PutWordLE(uint16_t(height), out);
    std::putc(0x00, out);
    std::putc(minCodeSize, out);
    LZWCompressImage(minCodeSize + 1, out, picture.rows, gifWidth, height, picture.header.bytesPerLine,
                     mode.expand, settings);
    std::putc(0x00, out);
    std::putc(0x3B, out);
}
