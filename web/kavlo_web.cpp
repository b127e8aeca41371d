// What the browser page needs besides kavlo.h, exported from the
// WebAssembly module beside the kavlo_ functions:
//
//   - an encoding with the one option the page has (--no-text), its whole
//     file given even for a picture cut short, as kavlo_encode_memory gives
//     it, so the page lays out no options struct;
//   - all rows at once, as RGBA for drawing, or as the rows of a PNG's IDAT
//     (a filter byte 0, then the palette indices packed at the PNG's bit
//     depth), so the page crosses into the module once a picture instead of
//     once a row;
//   - the PNG writer's tEXt chunks, since the page builds its PNG itself:
//     libpng cannot be loaded in the browser.
//
// Every buffer here is allocated with malloc and released by the page with
// the module's free.
#include <kavlo.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "formats/writers.h"

// The page lays out these structs itself (web/convert.js), as wasm32 has
// them: a size_t and a pointer are 4 bytes, an int64_t 8 and aligned to 8.
#ifdef __EMSCRIPTEN__
static_assert(sizeof(kavlo_info) == 64 && offsetof(kavlo_info, width) == 8 && offsetof(kavlo_info, colours) == 24 &&
              offsetof(kavlo_info, picture_bytes) == 32 && offsetof(kavlo_info, pixels_changed) == 56);
static_assert(sizeof(kavlo_image) == 32 && offsetof(kavlo_image, pixels) == 16 &&
              offsetof(kavlo_image, palette_size) == 28);
static_assert(sizeof(kavlo_make_options) == 32 && offsetof(kavlo_make_options, nearest) == 8 &&
              offsetof(kavlo_make_options, dither) == 12 && offsetof(kavlo_make_options, smooth) == 28);
static_assert(sizeof(kavlo_format_info) == 28 && offsetof(kavlo_format_info, format) == 4 &&
              offsetof(kavlo_format_info, name) == 8 && offsetof(kavlo_format_info, mime_type) == 24);
#endif

namespace {

// The status the last row read left: KAVLO_OK once every row is read, else
// the failure (KAVLO_ETRUNCATED for a picture cut short, whose rows were all
// given all the same).
int EndOfRows(int status) { return status == KAVLO_DONE ? KAVLO_OK : status; }

}  // namespace

extern "C" {

// Encodes the picture in `format` (no_text as --no-text) and returns the
// status; *data and *size are the file, on KAVLO_OK and on KAVLO_ETRUNCATED
// (the whole file, as the program writes it), else null and 0.
int kavlo_web_encode(kavlo_ctx* ctx, int format, int no_text, uint8_t** data, size_t* size) {
    kavlo_encode_options options;
    kavlo_encode_options_init(&options);
    options.no_text = no_text;
    void* bytes = nullptr;
    const int status = kavlo_encode_memory(ctx, format, &options, &bytes, size);
    *data = static_cast<uint8_t*>(bytes);
    return status;
}

// Reads every row of the picture, from the first, into one buffer: RGBA
// (KAVLO_ROW_RGBA, width x 4 bytes a row) or PNG rows (0: a filter byte 0,
// then each index in `depth` bits, 1, 2 or 4, the first pixel in the most
// significant bits). Returns the status the rows ended with; *data is null
// and *size 0 when the rows could not be read.
int kavlo_web_rows(kavlo_ctx* ctx, int png_depth, uint8_t** data, size_t* size) {
    *data = nullptr;
    *size = 0;
    kavlo_info info;
    info.struct_size = sizeof info;
    if (const int status = kavlo_get_info(ctx, &info)) return status;
    const int layout = png_depth ? KAVLO_ROW_INDICES : KAVLO_ROW_RGBA;
    if (png_depth != 0 && png_depth != 1 && png_depth != 2 && png_depth != 4) return KAVLO_EINVAL;
    const size_t width = size_t(info.width), height = size_t(info.height);
    const size_t rowSize = kavlo_row_size(ctx, layout);
    // A PNG row: the filter byte and ceil(width x depth / 8) packed bytes.
    const size_t outRow = png_depth ? 1 + (width * size_t(png_depth) + 7) / 8 : rowSize;
    if (rowSize == 0 || (height && outRow > SIZE_MAX / height)) return KAVLO_ENOMEM;
    auto* out = static_cast<uint8_t*>(std::malloc(outRow * height ? outRow * height : 1));
    auto* indices = static_cast<uint8_t*>(png_depth ? std::malloc(rowSize) : nullptr);
    if (!out || (png_depth && !indices)) {
        std::free(out);
        std::free(indices);
        return KAVLO_ENOMEM;
    }
    int status = KAVLO_OK;
    for (size_t r = 0; r < height && status == KAVLO_OK; r++) {
        uint8_t* row = out + r * outRow;
        if (!png_depth) {
            status = kavlo_read_row(ctx, layout, row, rowSize);
            continue;
        }
        status = kavlo_read_row(ctx, layout, indices, rowSize);
        // Each packed byte takes 8 / depth indices, the first in its top
        // bits; a last byte short of them is padded with zero bits. It
        // stores outRow - 1 bytes after the filter byte, ceil(width x
        // depth / 8), what outRow made room for.
        row[0] = 0;
        const int perByte = 8 / png_depth;
        size_t x = 0;
        for (uint8_t* packed = row + 1; x < width; packed++) {
            unsigned value = 0;
            int k = 0;
            for (; k < perByte && x < width; k++, x++) value = value << png_depth | indices[x];
            *packed = uint8_t(value << png_depth * (perByte - k));
        }
    }
    if (status == KAVLO_OK) status = kavlo_read_row(ctx, layout, indices ? indices : out, rowSize);
    std::free(indices);
    status = EndOfRows(status);
    if (status != KAVLO_OK && status != KAVLO_ETRUNCATED) {
        std::free(out);
        return status;
    }
    *data = out;
    *size = outRow * height;
    return status;
}

// The PNG's tEXt chunk i (from 0, as many as PNGTexts has): part 0 its
// keyword, 1 its text; null past them.
const char* kavlo_web_png_text(int i, int part) {
    if (i < 0 || size_t(i) >= std::size(PNGTexts) || part < 0 || part > 1) return nullptr;
    return PNGTexts[i][part];
}

}  // extern "C"
