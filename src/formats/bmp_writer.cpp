// Windows BMP, uncompressed, 1 bit per pixel (2 colours) or 4 bits per pixel
// (4 and 8 colours), rows bottom-up.
//
// Headers, 54 bytes, multi-byte fields little-endian:
//   0  "BM"                     2  file size: 54 + 4n + rowBytes * h
//   6  reserved 0, 0            10 offset of the pixel data: 54 + 4n
//   14 info header size 40      18 width w      22 height h (positive: bottom-up)
//   26 planes 1                 28 bits per pixel 1 or 4
//   30 compression 0            34 image size rowBytes * h
//   38, 42 resolution 2925 pixels per metre across and down
//   46 colours used n           50 important colours n
// with n the picture's colours and rowBytes = (w * bits + 31) / 32 * 4.
//
// Palette at 54: n entries of blue, green, red, 0 (only the picture's own
// colours, not 2^bits). Then h rows of rowBytes, the bottom picture row first.
// 1 bit: eight pixels a byte, the leftmost in bit 7. 4 bits: two pixels a
// byte, the left one in the high nibble. Bits past the last pixel and the
// padding up to rowBytes are 0.
//
// The stored rows run top to bottom, so they are read in blocks of rows from
// the bottom up, each block sought in the input.
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "formats/fields.h"
#include "formats/writers.h"
#include "picture/buffer_sizes.h"
#include "picture/byte_order.h"

namespace {

constexpr int HeadersSize = 54;
constexpr int PixelsPerMetre = 2925;
// Stored rows read at once, at least one row: fewer seeks for pictures of
// short rows. A block holds whole rows whatever its size.
constexpr size_t BlockBytes = BufferSize(1 << 18, 64);

// BMP has no depth of 2 bits: 4 colours take 4 bits a pixel like 8.
int BitsPerPixel(int colours) { return ValueBits(colours) == 1 ? 1 : 4; }

long RowBytes(int width, int bits) { return (long(width) * bits + 31) / 32 * 4; }

// Where the rows start in the input: its position when the writer begins.
off_t DataStart(StoredRows& in) {
    off_t start = ftello(in.stream);
    if (start < 0 && in.readError == 0) in.readError = errno;
    return start;
}

// Positions the input at stored row r. The caller hands over a seekable
// input, so a failed seek is a fault of the input and is reported like a
// failed read; the rows are then read from wherever the stream stands.
void SeekStoredRow(StoredRows& in, off_t dataStart, int r, int bytesPerLine) {
    if (fseeko(in.stream, dataStart + off_t(r) * bytesPerLine, SEEK_SET) != 0 && in.readError == 0)
        in.readError = errno;
}

// Writes the rows bottom first, each expanded at `bits` per pixel (the
// expander's packing), which is already the BMP row.
void BMPRows(FILE* out, Picture& picture, const WriteSettings& settings, int bits) {
    StoredRows& in = picture.rows;
    const int width = picture.header.width, height = picture.header.height;
    const int bytesPerLine = picture.header.bytesPerLine;
    const RowExpander expand = picture.mode->expand;
    const size_t rowBytes = size_t(RowBytes(width, bits));
    const size_t line = size_t(std::max(bytesPerLine, 0));
    const int blockRows = int(std::clamp<size_t>(line > 0 ? BlockBytes / line : BlockBytes, 1, size_t(std::max(height, 1))));
    // Each read stores at most the rows from `first` to `top`, blockRows.
    Block block = AllocZeroed(size_t(blockRows) * line);
    // A row that the input ends within: the bytes it has, over what the rows
    // below it left, as when each row was read into one buffer. Below it
    // every row lacks all its bytes, so they leave zeros.
    Block stored = AllocZeroed(line);
    // The expander stores at most the width rounded up to 4 bytes (at 1 or
    // 4 bits a pixel), under rowBytes + width + 8, so the padding past the
    // pixels stays zero from the allocation.
    Block row = AllocZeroed(rowBytes + size_t(width) + 8);
    const off_t dataStart = DataStart(in);
    for (int top = height; top > 0; top -= blockRows) {
        const int first = std::max(top - blockRows, 0);
        SeekStoredRow(in, dataStart, first, bytesPerLine);
        const size_t got = ReadStoredBytes(in, block.get(), size_t(top - first) * line);
        for (int r = top - 1; r >= first; r--) {
            const size_t at = size_t(r - first) * line;
            const uint8_t* source = block.get() + at;
            if (got < at + line) {
                if (got > at) std::memcpy(stored.get(), source, got - at);
                source = stored.get();
            }
            expand(row.get(), source, int16_t(width), int16_t(bits));
            // In 8 colours the last stored pixel fills both nibbles; past an
            // odd width the low one must be 0.
            if (bits == 4 && width % 2) row[width / 2] &= 0xF0;
            std::fwrite(row.get(), 1, rowBytes, out);
            ReportProgress(settings, height - r, height);
        }
    }
}

}  // namespace

void BMPRows1(FILE* out, Picture& picture, const WriteSettings& settings) {
    BMPRows(out, picture, settings, 1);
}

void BMPRows4(FILE* out, Picture& picture, const WriteSettings& settings) {
    BMPRows(out, picture, settings, 4);
}

void WriteBMP(FILE* out, Picture& picture, const WriteSettings& settings) {
    const int width = picture.header.width, height = picture.header.height;
    const ColourMode& mode = *picture.mode;
    const int colours = mode.colours;
    const int bits = BitsPerPixel(colours);
    const uint32_t imageSize = uint32_t(RowBytes(width, bits) * height);
    const uint32_t dataOffset = uint32_t(HeadersSize + 4 * colours);

    uint8_t headers[HeadersSize] = {'B', 'M'};  // fixed fields, the last at offsets 50 to 53
    PutLittleEndian(headers + 2, dataOffset + imageSize, 4);
    PutLittleEndian(headers + 10, dataOffset, 4);
    PutLittleEndian(headers + 14, 40, 4);
    PutLittleEndian(headers + 18, uint32_t(width), 4);
    PutLittleEndian(headers + 22, uint32_t(height), 4);
    PutLittleEndian(headers + 26, 1, 2);
    PutLittleEndian(headers + 28, uint32_t(bits), 2);
    PutLittleEndian(headers + 34, imageSize, 4);
    PutLittleEndian(headers + 38, PixelsPerMetre, 4);
    PutLittleEndian(headers + 42, PixelsPerMetre, 4);
    PutLittleEndian(headers + 46, uint32_t(colours), 4);
    PutLittleEndian(headers + 50, uint32_t(colours), 4);
    std::fwrite(headers, 1, HeadersSize, out);

    for (int i = 0; i < colours; i++) {
        std::putc(mode.blue[i], out);
        std::putc(mode.green[i], out);
        std::putc(mode.red[i], out);
        std::putc(0, out);
    }

    if (bits == 1) BMPRows1(out, picture, settings);
    else BMPRows4(out, picture, settings);
}
