// The plain bit-by-bit row expanders the program once used, kept as the
// reference that the table-driven ones must match byte for byte.
#include "reference.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <utility>

#include "memstream.h"

namespace {

inline int Bit(uint8_t byte, int bit) { return (byte >> bit) & 1; }

// Width rounded up to a multiple of 4 bytes: the area every expander clears
// for one value per byte, so writers that read whole groups of 4 see zeros.
inline size_t RoundedWidth(int width) { return width > 0 ? size_t((width + 3) & ~3) : 0; }

}  // namespace

// With a packing of 0 each pixel gets a byte of its own; with another value the pixels stay one
// bit each, first pixel in the top bit.
void PlainExpandRow2(uint8_t* dest, const uint8_t* stored, int16_t width, int16_t packing) {
    if (packing == 0) {
        std::memset(dest, 0, RoundedWidth(width));
        for (int k = 0; k < width; k++) dest[k] = uint8_t(Bit(stored[k / 8], 7 - k % 8));
        return;
    }
    // Clears just the bytes the width touches, so the unused low bits of the last one end up 0
    // whatever the stored row has there.
    if (width > 0) std::memset(dest, 0, size_t((width + 7) / 8));
    for (int k = 0; k < width; k++)
        if (Bit(stored[k / 8], 7 - k % 8)) dest[k / 8] |= uint8_t(0x80 >> (k % 8));
}

void PlainExpandRow4(uint8_t* dest, const uint8_t* stored, int16_t width, int16_t packing) {
    std::memset(dest, 0, RoundedWidth(width));
    // A nonzero packing is the number of bits a pixel takes, filled from the top of the byte. For
    // 2 the shift runs 6, 4, 2, 0 and then moves to the next byte; for 4 it runs 4, 0.
    int shift = packing == 0 ? 0 : 8 - packing;
    uint8_t* current = dest;
    for (int k = 0; k < width; k++) {
        int g = k / 8, b = 7 - k % 8;
        // Eight pixels share two bytes, the first with their high bits and the second with their
        // low bits. Pixel 10 has g = 1 and b = 5, so it takes bit 5 of bytes 2 and 3.
        int v = 2 * Bit(stored[2 * g], b) + Bit(stored[2 * g + 1], b);
        if (packing == 0) {
            dest[k] = uint8_t(v);
            continue;
        }
        *current |= uint8_t(v << shift);
        shift -= packing;
        if (shift < 0) {
            shift = 8 - packing;
            current++;
        }
    }
}

void PlainExpandRow8(uint8_t* dest, const uint8_t* stored, int16_t width, int16_t packing) {
    std::memset(dest, 0, RoundedWidth(width));
    // Walks over pairs of pixels, as one stored value covers two. An odd width counts its last
    // pixel as a full pair.
    for (int j = 0; j < (width + 1) / 2; j++) {
        // Four pairs share two bytes. Pair 5 has g = 1 and i = 1, so its value comes from bits 5
        // and 4 of byte 3 and bit 5 of byte 2.
        int g = j / 4, i = j % 4;
        uint8_t a = stored[2 * g], b = stored[2 * g + 1];
        int v = Bit(b, 7 - 2 * i) + 2 * Bit(a, 7 - 2 * i) + 4 * Bit(b, 6 - 2 * i);
        if (packing == 0) {
            // For an odd width this writes one byte past it, which `dest` must have room for; the
            // area cleared above includes that byte.
            dest[2 * j] = dest[2 * j + 1] = uint8_t(v);
        } else {
            // Both pixels of the pair go into one byte, four bits each: a value of 5 gives 0x55.
            // The amount of a nonzero packing makes no difference here.
            dest[j] = uint8_t(16 * v + v);
        }
    }
}


namespace {
constexpr int HeaderSize = 128;
// The count has the six bits below 0xC0, so 0xC0 + 63 = 0xFF is the longest run one byte can tell.
constexpr int MaxRun = 63;

// Low byte first: 640 is written as 0x80 0x02.
void PutWord(uint8_t* p, int value) {
    p[0] = uint8_t(value);
    p[1] = uint8_t(value >> 8);
}

void PutRun(FILE* out, int count, uint8_t value) {
    // A byte of 0xC0 or more would be read as a count, so even a single one gets a count of 1:
    // 0xC5 becomes C1 C5. A lone 5 stays 05, and three of them become C3 05.
    if (count > 1 || value >= 0xC0) std::putc(0xC0 + count, out);
    std::putc(value, out);
}

}  // namespace

// Runs start afresh with each call, so none crosses from one plane row into the next. A run of 64
// equal bytes is split into 63 and 1.
void PlainPCXEncodeLine(FILE* out, const uint8_t* line, int n) {
    if (n <= 0) return;
    uint8_t value = line[0];
    int count = 1;
    for (int i = 1; i < n; i++) {
        if (line[i] == value && count < MaxRun) {
            count++;
            continue;
        }
        PutRun(out, count, value);
        value = line[i];
        count = 1;
    }
    PutRun(out, count, value);
}

void PlainWritePCX(FILE* out, Picture& picture, const WriteSettings& settings) {
    StoredRows& in = picture.rows;
    const int width = picture.header.width, height = picture.header.height;
    const int bytesPerLine = picture.header.bytesPerLine;
    const uint8_t *red = picture.mode->red, *green = picture.mode->green, *blue = picture.mode->blue;
    const int colours = picture.mode->colours;
    const RowExpander expand = picture.mode->expand;
    const int planes = colours == 2 ? 1 : colours == 4 ? 2 : 3;
    // Whole bytes rounded up to an even number: a width of 9 needs 2 bytes, and 17 needs 3 and
    // gets 4.
    const int planeBytes = ((width + 7) / 8 + 1) & ~1;
    Block expanded = AllocZeroed(8 * size_t(bytesPerLine) + 8);
    Block stored = AllocZeroed(size_t(bytesPerLine));

    uint8_t header[HeaderSize] = {0x0A, 5, 1, 1};
    // The window's corner is the last column and row, not the size, so 320 pixels are written as
    // 319.
    PutWord(header + 8, width - 1);
    PutWord(header + 10, height - 1);
    PutWord(header + 12, width);
    PutWord(header + 14, height);
    for (int i = 0; i < 16; i++) {
        uint8_t* entry = header + 16 + 3 * i;
        entry[0] = i < colours ? red[i] : 255;
        entry[1] = i < colours ? green[i] : 255;
        entry[2] = i < colours ? blue[i] : 255;
    }
    header[65] = uint8_t(planes);
    PutWord(header + 66, planeBytes);
    PutWord(header + 68, 1);
    std::fwrite(header, 1, HeaderSize, out);

    for (int r = 1; r <= height; r++) {
        ReadStoredRow(in, stored.get(), bytesPerLine);
        if (colours == 2) {
            // Packed one bit per pixel, the expansion is the plane row.
            expand(expanded.get(), stored.get(), int16_t(width), 1);
            PlainPCXEncodeLine(out, expanded.get(), planeBytes);
        } else {
            // The stored row is no longer needed once expanded, so its buffer
            // holds each plane row in turn.
            expand(expanded.get(), stored.get(), int16_t(width), 0);
            // Plane k collects bit k of each value: a pixel of value 5 is set in planes 0 and 2.
            for (int k = 0; k < planes; k++) {
                uint8_t* plane = stored.get();
                // The plane row is built with |=, so the bits of the previous plane must go first.
                // The encoder then reads planeBytes from here, which bytesPerLine must not fall
                // short of.
                std::memset(plane, 0, size_t(bytesPerLine));
                for (int x = 0; x < width; x++)
                    if ((expanded[x] >> k) & 1) plane[x / 8] |= uint8_t(0x80 >> (x % 8));
                PlainPCXEncodeLine(out, plane, planeBytes);
            }
        }
        ReportProgress(settings, r, height);
    }
}

// Works on the whole picture at once: all pixels are gathered, all codes become one list of bits,
// and the list is cut into blocks at the end.
void PlainLZWCompressImage(int initialCodeBits, FILE* out, StoredRows& in, int width, int height,
                           int bytesPerLine, RowExpander expand) {
    // The pixel values in order, rows expanded as the writer expands them.
    std::vector<int> pixels;
    Block stored = AllocZeroed(size_t(bytesPerLine));
    Block values = AllocZeroed(8 * size_t(bytesPerLine));
    for (int r = 0; r < height; r++) {
        ReadStoredRow(in, stored.get(), bytesPerLine);
        // A width of 32768 would turn negative as int16_t, so the expander is given at most 32767.
        // The insert below still takes `width` values, the last being whatever the buffer then
        // holds there.
        expand(values.get(), stored.get(), int16_t(std::min(width, 32767)), 0);
        pixels.insert(pixels.end(), values.get(), values.get() + width);
    }

    // With 3 initial bits, clear is 4, end is 5 and the first free code is 6.
    const int clear = 1 << (initialCodeBits - 1), end = clear + 1;
    std::vector<bool> bits;
    int codeBits = initialCodeBits;
    auto put = [&](int code) {
        for (int i = 0; i < codeBits; i++) bits.push_back((code >> i) & 1);
    };
    // Maps a known string's code and the pixel after it to the longer string's code. Single pixels
    // need no entry, as their value is their code.
    std::map<std::pair<int, int>, int> strings;
    int next = clear + 2;
    // Each code but a clear code widens the codes once the next free code
    // needs another bit.
    auto emit = [&](int code) {
        put(code);
        // The test comes after the code is written and before the caller adds its string. From 3
        // bits, codes 6 and 7 are added first; the next code finds `next` at 8, still goes out in
        // 3 bits, and the one after it has 4.
        if (codeBits < 12 && next == 1 << codeBits) codeBits++;
    };
    put(clear);
    int prefix = pixels.empty() ? 0 : pixels[0];
    for (size_t i = 1; i < pixels.size(); i++) {
        auto known = strings.find({prefix, pixels[i]});
        if (known != strings.end()) {
            prefix = known->second;
            continue;
        }
        emit(prefix);
        if (next < 4096) {
            strings[{prefix, pixels[i]}] = next++;
        } else {
            strings.clear();
            next = clear + 2;
            // The clear code must go out at the old width, so codeBits is reset only afterwards.
            // The string that found no room is not added; its last pixel starts the next prefix.
            put(clear);
            codeBits = initialCodeBits;
        }
        prefix = pixels[i];
    }
    emit(prefix);
    put(end);

    std::vector<uint8_t> data((bits.size() + 7) / 8);
    for (size_t i = 0; i < bits.size(); i++)
        if (bits[i]) data[i / 8] |= uint8_t(1 << i % 8);
    // Each block is preceded by its length, at most 254. No empty block is written after the last
    // one.
    for (size_t at = 0; at < data.size(); at += 254) {
        size_t k = std::min<size_t>(254, data.size() - at);
        std::putc(int(k), out);
        std::fwrite(data.data() + at, 1, k, out);
    }
    std::fflush(out);
}

namespace {

// The EPS sample encoder as it once was: a byte at a time through the run
// builder's states, and a stream call for every hex digit.
enum class PlainRunState { Repeat, Literal };

// Samples gather in `accumulator` until they fill a byte; bytes gather in `runBuffer` until a run
// ends. `trailingEqual` counts the equal bytes at the end of a literal run and means nothing in
// the Repeat state.
struct PlainEPSEncoder {
    int bitsPerSample = 1;
    int accumulator = 0;
    int fill = 0;
    int shift = 7;
    PlainRunState runState = PlainRunState::Repeat;
    int runLength = 0;
    uint8_t runBuffer[128] = {};
    int lastByte = 0;
    int trailingEqual = 1;
    int lineCount = 0;
};

void PlainHexByte(PlainEPSEncoder& e, FILE* out, int byte) {
    static constexpr char Digits[] = "0123456789abcdef";
    // The line break comes before the 31st byte, not after the 30th, so the output never ends in a
    // newline of its own.
    if (e.lineCount == 30) {
        std::putc('\n', out);
        e.lineCount = 0;
    }
    std::putc(Digits[byte >> 4], out);
    std::putc(Digits[byte & 15], out);
    e.lineCount++;
}

// Five zero bytes give fb 00, and the literal bytes 1 2 give 01 01 02. Repeats of 1 to 128 lead
// with 255 down to 128 and literals with 0 to 127, so the first byte tells the two apart.
void PlainEmitRun(PlainEPSEncoder& e, FILE* out) {
    if (e.runState == PlainRunState::Repeat) {
        PlainHexByte(e, out, 256 - e.runLength);
        PlainHexByte(e, out, e.lastByte);
    } else {
        PlainHexByte(e, out, e.runLength - 1);
        for (int i = 0; i < e.runLength; i++) PlainHexByte(e, out, e.runBuffer[i]);
    }
    e.runState = PlainRunState::Repeat;
    e.runLength = 0;
}

void PlainAppend(PlainEPSEncoder& e, int byte) {
    e.runBuffer[e.runLength++] = uint8_t(byte);
    e.lastByte = byte;
}

void PlainPushByte(PlainEPSEncoder& e, FILE* out, int byte) {
    if (e.runLength == 128) PlainEmitRun(e, out);
    if (e.runState == PlainRunState::Repeat) {
        if (e.runLength == 0 || byte == e.lastByte) {
            PlainAppend(e, byte);
        } else if (e.runLength <= 2) {
            PlainAppend(e, byte);
            e.trailingEqual = 1;
            e.runState = PlainRunState::Literal;
        } else {
            PlainEmitRun(e, out);
            PlainAppend(e, byte);
        }
    } else if (byte != e.lastByte) {
        PlainAppend(e, byte);
        e.trailingEqual = 1;
    } else if (++e.trailingEqual < 4) {
        PlainAppend(e, byte);
    } else {
        // The fourth equal byte shows that a repeat has begun, so the three already stored are
        // taken back. With 1 2 9 9 9 in the buffer and another 9, the literal 1 2 is written and a
        // repeat of four 9s begins. At least one literal byte is left, since counting starts at a
        // byte that differs from the one before.
        e.runLength -= 3;
        PlainEmitRun(e, out);
        for (int i = 0; i < 4; i++) PlainAppend(e, byte);
    }
}

void PlainHandOn(PlainEPSEncoder& e, FILE* out) {
    PlainPushByte(e, out, e.accumulator);
    e.accumulator = 0;
    e.fill = 0;
    e.shift = 8 - e.bitsPerSample;
}

void PlainPutSample(PlainEPSEncoder& e, FILE* out, int sample) {
    // A full byte waits here until another sample comes or the row ends. Samples fill it from the
    // top: the 2-bit samples 3, 0, 1 make 0xC4 with the rest left 0.
    if (e.fill == 8) PlainHandOn(e, out);
    e.accumulator |= sample << e.shift;
    e.fill += e.bitsPerSample;
    e.shift -= e.bitsPerSample;
}

// The partial byte has to be handed on first, as it may still join the open run. Nothing pending
// writes nothing, so a second call does no harm.
void PlainEndPlaneRow(PlainEPSEncoder& e, FILE* out) {
    if (e.fill > 0) PlainHandOn(e, out);
    if (e.runLength > 0) PlainEmitRun(e, out);
}

}  // namespace

void PlainEPSPlaneRows(FILE* out, int bitsPerSample, const std::vector<std::vector<uint8_t>>& rows) {
    PlainEPSEncoder e;
    e.bitsPerSample = bitsPerSample;
    e.shift = 8 - bitsPerSample;
    for (const auto& row : rows) {
        for (uint8_t byte : row)
            for (int shift = 8 - bitsPerSample; shift >= 0; shift -= bitsPerSample)
                PlainPutSample(e, out, (byte >> shift) & ((1 << bitsPerSample) - 1));
        PlainEndPlaneRow(e, out);
    }
}

void PlainEPSImageData(FILE* out, StoredRows& in, int width, int height, int bytesPerLine,
                       int colours, RowExpander expand) {
    const int bits = colours == 2 ? 1 : colours == 4 ? 2 : 4;
    const int lit = (1 << bits) - 1;
    const int rowBits = width * bits;
    // Samples of 0 that fill the row's last byte: 5 pixels of 2 bits are 10 bits, so 3 more
    // samples make 16.
    const int padding = ((rowBits + 7) / 8 * 8 - rowBits) / bits;
    const int planes = colours == 2 ? 1 : 3;
    int samples[3][8] = {};
    for (int v = 0; v < colours; v++) {
        if (colours == 2) {
            samples[0][v] = v;
            continue;
        }
        samples[0][v] = v & 1 ? lit : 0;
        samples[1][v] = v & 2 ? lit : 0;
        // Four colours have only two value bits, so the third plane is lit for value 3 alone; in
        // eight colours it follows bit 2. Value 5 of eight gives 15, 0, 15.
        samples[2][v] = (colours == 4 ? v == 3 : (v & 4) != 0) ? lit : 0;
    }
    PlainEPSEncoder e;
    e.bitsPerSample = bits;
    e.shift = 8 - bits;
    Block stored = AllocZeroed(size_t(bytesPerLine));
    Block expanded = AllocZeroed(8 * size_t(bytesPerLine) + 8);
    for (int r = 1; r <= height; r++) {
        ReadStoredRow(in, stored.get(), bytesPerLine);
        expand(expanded.get(), stored.get(), int16_t(width), 0);
        for (int k = 0; k < planes; k++) {
            for (int x = 0; x < width; x++) PlainPutSample(e, out, samples[k][expanded[x]]);
            for (int i = 0; i < padding; i++) PlainPutSample(e, out, 0);
            PlainEndPlaneRow(e, out);
        }
    }
    PlainEndPlaneRow(e, out);
    // The leading newline closes the last line of hex digits, which PlainHexByte leaves open.
    std::fputs("\ngrestore\nshowpage\n%%Trailer\n", out);
}

void PlainBMPRows4(FILE* out, StoredRows& in, int width, int height, int bytesPerLine,
                   RowExpander expand) {
    // Rows are padded to a multiple of 4 bytes: 5 pixels take 4 bytes and 9 take 8.
    const size_t rowBytes = size_t((long(width) * 4 + 31) / 32 * 4);
    Block stored = AllocZeroed(size_t(bytesPerLine));
    Block expanded = AllocZeroed(8 * size_t(bytesPerLine) + 8);
    Block row = AllocZeroed(rowBytes);
    // The stream must stand at the first stored row and allow seeking, because the rows are
    // written from the bottom one up.
    const off_t dataStart = ftello(in.stream);
    for (int r = height - 1; r >= 0; r--) {
        fseeko(in.stream, dataStart + off_t(r) * bytesPerLine, SEEK_SET);
        ReadStoredRow(in, stored.get(), bytesPerLine);
        expand(expanded.get(), stored.get(), int16_t(width), 0);
        const uint8_t* values = expanded.get();
        int x = 0;
        for (; x + 1 < width; x += 2) row[x / 2] = uint8_t(values[x] << 4 | values[x + 1]);
        // An odd last pixel takes the high half and leaves the low half 0. Bytes after it keep the
        // zeros they were allocated with.
        if (x < width) row[x / 2] = uint8_t(values[x] << 4);
        std::fwrite(row.get(), 1, rowBytes, out);
    }
}

Bytes WrittenInMemory(decltype(&WritePCX) writer, const Bytes& rows, int width, int height, int bytesPerLine,
                      int mode) {
    // `picture` only points to this stream, so `input` has to live until the writer returns.
    InputBytes input(rows);
    Picture picture = StreamPicture(input.file, mode, width, height, bytesPerLine);
    OutputCapture out;
    WriteSettings settings;
    settings.identification = "";
    writer(out.file, picture, settings);
    return out.bytes();
}
