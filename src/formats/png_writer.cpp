// PNG, palette colour, each chunk its big-endian length, its type, its data
// and the CRC-32 of type and data:
//
//   signature, IHDR (width, height, bit depth 1 for 2 colours, 2 for 4, 4 for
//   8, colour type 3, compression 0, filter 0, no interlace),
//   PLTE (exactly `colours` red, green, blue entries: 6, 12 or 24 bytes),
//   tEXt "Software" (the keyword, a zero byte, "kavlo" and the version: 20
//   bytes for "kavlo 0.8.0") when there is an identification, IDAT chunks
//   (png_deflate.h), IEND.
//
// Each row is filter type 0 (none), then the pixels packed at the bit depth,
// the first pixel in the most significant bits, ceil(width * depth / 8)
// bytes; the rows together are one zlib stream at level 6.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "formats/deflate_library.h"
#include "formats/fields.h"
#include "formats/png_deflate.h"
#include "formats/writers.h"
#include "picture/byte_order.h"

namespace {

// The longest text a tEXt chunk here holds; a PNG keyword is 1 to 79 bytes.
constexpr size_t MaxTextSize = 64;
static_assert([] {
    for (const auto& [keyword, text] : PNGTexts) {
        const size_t k = std::string_view(keyword).size();
        if (k < 1 || k > 79 || std::string_view(text).size() > MaxTextSize) return false;
    }
    return true;
}());

constexpr uint8_t PNGSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// Writes one chunk of `size` bytes at `data` after its type.
void PutChunk(const DeflateLibrary& library, FILE* out, const char type[4], const uint8_t* data, size_t size) {
    uint8_t head[8];  // the length and the type
    PutBig32(head, uint32_t(size));
    std::memcpy(head + 4, type, 4);
    uint8_t crc[4];
    PutBig32(crc, library.CRC32(library.CRC32(0, head + 4, 4), data, size));
    std::fwrite(head, 1, sizeof head, out);
    std::fwrite(data, 1, size, out);
    std::fwrite(crc, 1, sizeof crc, out);
}

}  // namespace

void WritePNGInPieces(FILE* out, Picture& picture, const WriteSettings& settings, size_t pieceSize) {
    const int width = picture.header.width, height = picture.header.height;
    const int bytesPerLine = picture.header.bytesPerLine;
    const ColourMode& mode = *picture.mode;
    const int depth = PackedBits(mode.colours);
    const size_t packed = (size_t(width) * size_t(depth) + 7) / 8;
    Block stored = AllocZeroed(size_t(bytesPerLine));  // ReadStoredRow stores bytesPerLine
    // The filter byte, then the expanded row: the expander stores at most
    // the width rounded up to 4 bytes, and the header check holds
    // bytesPerLine to at least ceil(width / 8).
    Block filtered = AllocZeroed(1 + 8 * size_t(bytesPerLine) + 8);
    int error = 0;
    {
        // Loads the libraries, so that a missing one writes nothing.
        PNGData data(out, settings.threads, pieceSize, size_t(height) * (1 + packed));
        const DeflateLibrary& library = LoadDeflateLibrary();

        std::fwrite(PNGSignature, 1, sizeof PNGSignature, out);
        uint8_t ihdr[13];  // width, height, depth, colour type, compression, filter, interlace
        PutBig32(ihdr, uint32_t(width));
        PutBig32(ihdr + 4, uint32_t(height));
        const uint8_t rest[5] = {uint8_t(depth), 3, 0, 0, 0};
        std::memcpy(ihdr + 8, rest, sizeof rest);
        PutChunk(library, out, "IHDR", ihdr, sizeof ihdr);
        uint8_t palette[3 * 8];  // 3 bytes an entry, 8 colours at most
        for (int i = 0; i < mode.colours; i++) {
            palette[3 * i] = mode.red[i];
            palette[3 * i + 1] = mode.green[i];
            palette[3 * i + 2] = mode.blue[i];
        }
        PutChunk(library, out, "PLTE", palette, 3 * size_t(mode.colours));
        if (settings.identification)
            for (const auto& [keyword, text] : PNGTexts) {
                // A keyword of at most 79 bytes, its zero byte and a text of
                // at most MaxTextSize, as checked above.
                uint8_t chunk[80 + MaxTextSize];
                const size_t k = std::strlen(keyword), t = std::strlen(text);
                std::memcpy(chunk, keyword, k + 1);
                std::memcpy(chunk + k + 1, text, t);
                PutChunk(library, out, "tEXt", chunk, k + 1 + t);
            }

        for (int r = 0; r < height && data.WriteError() == 0; r++) {
            ReadStoredRow(picture.rows, stored.get(), bytesPerLine);
            mode.expand(filtered.get() + 1, stored.get(), int16_t(width), int16_t(depth));
            data.Add(filtered.get(), 1 + packed);
            ReportProgress(settings, r + 1, height);
        }
        data.Finish();
        error = data.WriteError();
        // libdeflate's CRC-32 of a null buffer is its starting value, not
        // the CRC of no bytes: IEND's empty data is given a real address.
        if (error == 0) PutChunk(library, out, "IEND", ihdr, 0);
    }
    // The caller reports the stream's error with errno, which the threads'
    // ending must not have changed.
    if (error) errno = error;
}

void WritePNG(FILE* out, Picture& picture, const WriteSettings& settings) {
    WritePNGInPieces(out, picture, settings, PNGPieceSize);
}
