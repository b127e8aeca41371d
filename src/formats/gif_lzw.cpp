// GIF image data: variable-width LZW codes in length-prefixed sub-blocks.
//
// Codes, with C = 2^(initial code bits - 1):
//   0 .. C-1     the single pixel values
//   C            clear code: the data opens with it, and it restarts the table
//   C+1          end code: the data ends with it
//   C+2 .. 4095  the strings the table learns, one with every code emitted
// Codes start `initial code bits` wide. The width grows by one right after the
// first code emitted while the next free code equals 2^width, up to 12 bits.
// Once code 4095 is given out, the next string missing from the table is
// followed by a clear code (still 12 bits wide); the table then starts afresh
// and the width drops back to the initial one.
//
// Bits: codes are packed least significant bit first; the last byte holds the
// end code's last bits in its low bits and zeros above them.
//
// Sub-blocks: a length byte k, then k data bytes. Every sub-block holds 254
// bytes except the last, which holds 1 to 254.
#include "formats/gif_lzw.h"

#include <algorithm>
#include <cstdint>
#include <memory>

namespace {

constexpr int MaxCodeBits = 12;
constexpr int TableLimit = 1 << MaxCodeBits;  // no code at or above it is assigned
constexpr int MaxValueBits = 3;               // pixel values below 8
constexpr int BlockLimit = 254;               // data bytes per sub-block

// The strings learned since the last clear code. A string of two or more
// values is its prefix's code extended by one value v; its code sits in the
// slot (prefix << valueBits) + v, one slot for every code and pixel value, so
// a look-up is a single read.
struct StringTable {
    int clearCode;
    int endCode;
    int nextCode;   // the code the next new string receives, at most TableLimit
    int valueBits;  // pixel values are below 2^valueBits
    // 0 marks a string not learned. Indexed by (prefix << valueBits) + v:
    // a prefix is a code below nextCode, at most TableLimit - 1, and v is
    // below 2^valueBits, at most 2^MaxValueBits: the expanders give values
    // below the colours, 2 to 8.
    uint16_t codes[TableLimit << MaxValueBits];
};

// Codes on their way into bytes.
struct BitPacker {
    int initialCodeBits;
    int codeBits;           // the current width, initialCodeBits to MaxCodeBits
    int codeLimit;          // the largest code the width admits; TableLimit at 12 bits
    bool resetPending;      // from a table reset until its clear code is packed
    uint32_t accumulator;   // bits not yet written, the oldest in bit 0
    int accumulatedBits;    // 0 to 7 between codes
};

// The data sub-block being filled.
struct BlockPacker {
    FILE* out;
    int count;
    // A sub-block's data: its size is the file's sub-block length, so it is
    // not shrunk for fuzzing. Each store is one byte, and a full buffer is
    // written out at once, so count is below BlockLimit before every store.
    uint8_t buffer[BlockLimit];
};

// The whole state of one image's encoding, made afresh for each image.
struct LZWEncoder {
    StringTable table;
    BitPacker bits;
    BlockPacker block;
};

void FlushBlock(BlockPacker& block) {
    if (block.count == 0) return;
    std::putc(block.count, block.out);
    std::fwrite(block.buffer, 1, size_t(block.count), block.out);
    block.count = 0;
}

void PutBlockByte(BlockPacker& block, uint8_t byte) {
    block.buffer[block.count++] = byte;
    if (block.count == BlockLimit) FlushBlock(block);
}

// Forgets every string: only codes below nextCode can have slots in use.
void ClearStrings(StringTable& table) {
    std::fill_n(table.codes, size_t(table.nextCode) << table.valueBits, uint16_t(0));
    table.nextCode = table.clearCode + 2;
}

void EmitCode(LZWEncoder& e, int code) {
    BitPacker& bits = e.bits;
    // The accumulator holds no bits above the pending ones: it is shifted
    // with zero fill, and every code fits the width it is packed at.
    bits.accumulator |= uint32_t(code) << bits.accumulatedBits;
    bits.accumulatedBits += bits.codeBits;
    while (bits.accumulatedBits >= 8) {
        PutBlockByte(e.block, uint8_t(bits.accumulator));
        bits.accumulator >>= 8;
        bits.accumulatedBits -= 8;
    }

    // Widen in step with the decoder, which learns each string one code
    // later: right after the first code emitted while the next free code
    // needs another bit. A reset's clear code takes the width back instead.
    if (bits.resetPending) {
        bits.codeBits = bits.initialCodeBits;
        bits.codeLimit = (1 << bits.codeBits) - 1;
        bits.resetPending = false;
    } else if (e.table.nextCode > bits.codeLimit) {
        bits.codeBits++;
        bits.codeLimit = bits.codeBits == MaxCodeBits ? TableLimit : (1 << bits.codeBits) - 1;
    }

    if (code == e.table.endCode) {
        if (bits.accumulatedBits > 0) PutBlockByte(e.block, uint8_t(bits.accumulator));
        bits.accumulator = 0;
        bits.accumulatedBits = 0;
        FlushBlock(e.block);
        std::fflush(e.block.out);
    }
}

// The string `prefix` extended by v is not in the table: emits the prefix's
// code and learns the new string, or, once the table is full, starts it
// afresh and tells the decoder to do the same.
void AddString(LZWEncoder& e, int prefix, int v) {
    EmitCode(e, prefix);
    StringTable& table = e.table;
    if (table.nextCode < TableLimit) {
        table.codes[(prefix << table.valueBits) + v] = uint16_t(table.nextCode++);
    } else {
        ClearStrings(table);
        e.bits.resetPending = true;
        EmitCode(e, table.clearCode);
    }
}

// Takes the pixel values in[0 .. n-1] into the current string, known by
// `prefix`, and returns the code of the current string afterwards.
int TakePixels(LZWEncoder& e, int prefix, const uint8_t* in, int n) {
    const uint16_t* codes = e.table.codes;
    const int valueBits = e.table.valueBits;
    for (int x = 0; x < n; x++) {
        const int v = in[x];
        const int known = codes[(prefix << valueBits) + v];
        if (known != 0) {
            prefix = known;
        } else {
            AddString(e, prefix, v);
            prefix = v;
        }
    }
    return prefix;
}

}  // namespace

void LZWCompressImage(int initialCodeBits, FILE* out, StoredRows& in, int width, int height,
                      int bytesPerLine, RowExpander expand, const WriteSettings& settings) {
    Block stored = AllocZeroed(size_t(bytesPerLine));  // ReadStoredRow stores bytesPerLine
    // One value a pixel. `width` is the GIF's, the picture's rounded up to 4:
    // the expander stores at most that many bytes and the coder reads that
    // many. The header check holds bytesPerLine to at least ceil(picture
    // width / 8), and 8 times that is the width rounded up to 8.
    Block values = AllocZeroed(8 * size_t(bytesPerLine));

    // Made zero, so no string is known yet.
    auto encoder = std::make_unique<LZWEncoder>();
    LZWEncoder& e = *encoder;
    e.block.out = out;
    e.bits.initialCodeBits = initialCodeBits;
    e.bits.codeBits = initialCodeBits;
    e.bits.codeLimit = (1 << initialCodeBits) - 1;
    e.table.clearCode = 1 << (initialCodeBits - 1);
    e.table.endCode = e.table.clearCode + 1;
    e.table.nextCode = e.table.clearCode + 2;
    e.table.valueBits = initialCodeBits - 1;
    EmitCode(e, e.table.clearCode);

    // The expander counts pixels in 16 bits, so a row 32768 wide (a picture
    // 32765 to 32767 wide, rounded up) is expanded 32767 wide. Its last
    // column, which only the rounding adds, then holds what the expander
    // leaves there: 0 in 2 and 4 colours; in 8 colours the last stored pixel.
    const int16_t count = int16_t(std::min(width, 32767));
    int prefix = 0;
    bool started = false;  // the image's first value opens the first string
    for (int r = 1; r <= height; r++) {
        ReadStoredRow(in, stored.get(), bytesPerLine);
        expand(values.get(), stored.get(), count, 0);
        const uint8_t* row = values.get();
        int x = 0;
        if (!started && width > 0) {
            prefix = row[0];
            x = 1;
            started = true;
        }
        // Strings run on across the end of a row.
        if (x < width) prefix = TakePixels(e, prefix, row + x, width - x);
        ReportProgress(settings, r, height);
    }
    EmitCode(e, prefix);
    EmitCode(e, e.table.endCode);
}
