// The screen picture itself, with the header:
//
//   bytes 0-9    the header (picture/header.h: magic, width, height,
//                bytesPerLine, mode), for a dump the values derived from it
//   then         height stored rows of bytesPerLine bytes, top row first,
//                each as the picture holds it: 2 colours one bit a pixel,
//                4 colours two, 8 colours in the planes of the mode
//
// So a picture read without its header (a dump) is written as one that has
// it, and a picture made from an image is the file to-picture writes.
#include <array>

#include "formats/writers.h"
#include "picture/header.h"

void WriteScreenPicture(FILE* out, Picture& picture, const WriteSettings& settings) {
    const std::array<uint8_t, PictureHeaderSize> header = PictureHeaderBytes(picture.header);
    std::fwrite(header.data(), 1, header.size(), out);
    const int height = picture.header.height, bytesPerLine = picture.header.bytesPerLine;
    Block row = AllocZeroed(size_t(bytesPerLine));  // ReadStoredRow stores bytesPerLine
    for (int r = 0; r < height; r++) {
        ReadStoredRow(picture.rows, row.get(), bytesPerLine);
        std::fwrite(row.get(), 1, size_t(bytesPerLine), out);
        ReportProgress(settings, r + 1, height);
    }
}
