// EPS sample data, in three layers.
//
// Sample packer: samples of 1, 2 or 4 bits fill a byte from bit 7 down. A
// full byte is handed on when the next sample arrives or the plane row ends.
//
// Run builder: the bytes of one plane row become runs, each opening with a
// count byte c:
//   c = 0..127    a literal run: the c + 1 bytes that follow
//   c = 128..255  a repeat run: the one byte that follows, 256 - c times
// Runs hold at most 128 bytes and end with their plane row, so the document's
// readstring, which fills one plane row, always consumes whole runs. Up to
// three equal bytes start a repeat run only at the start of a run; inside a
// literal run a fourth equal byte splits them off into a repeat run.
//
// Hex line writer: two lower-case digits per byte, a line feed before the
// 31st byte of every line. The count runs on across plane rows.
#include "eps_encoder.h"

#include <array>
#include <cstring>

namespace {

constexpr int HexBytesPerLine = 30;
// Room for one run's digits and line feeds: the buffer is emptied before a
// run that might not fit.
constexpr int RunCharacters = 2 * (EPSMaxRun + 1) + (EPSMaxRun + 1) / HexBytesPerLine + 2;

struct HexPair {
    char digits[2];
};
constexpr std::array<HexPair, 256> HexPairs = [] {
    constexpr char Digits[] = "0123456789abcdef";
    std::array<HexPair, 256> pairs{};
    for (int b = 0; b < 256; b++) pairs[size_t(b)] = {{Digits[b >> 4], Digits[b & 15]}};
    return pairs;
}();

void FlushHex(EPSEncoder& e, FILE* out) {
    if (e.used > 0) std::fwrite(e.hex, 1, size_t(e.used), out);
    e.used = 0;
}

void PutHex(EPSEncoder& e, const uint8_t* bytes, int n) {
    char* p = e.hex + e.used;
    while (n > 0) {
        if (e.lineCount == HexBytesPerLine) {
            *p++ = '\n';
            e.lineCount = 0;
        }
        int k = n < HexBytesPerLine - e.lineCount ? n : HexBytesPerLine - e.lineCount;
        for (int i = 0; i < k; i++, p += 2) std::memcpy(p, HexPairs[bytes[i]].digits, 2);
        e.lineCount += k;
        bytes += k;
        n -= k;
    }
    e.used = int(p - e.hex);
}

void EmitRepeat(EPSEncoder& e, FILE* out, int length, uint8_t byte) {
    if (e.used > EPSHexBufferSize - RunCharacters) FlushHex(e, out);
    const uint8_t run[2] = {uint8_t(256 - length), byte};
    PutHex(e, run, 2);
}

void EmitLiteral(EPSEncoder& e, FILE* out, const uint8_t* bytes, int length) {
    if (e.used > EPSHexBufferSize - RunCharacters) FlushHex(e, out);
    const uint8_t count = uint8_t(length - 1);
    PutHex(e, &count, 1);
    PutHex(e, bytes, length);
}

// Codes one plane row as runs. A run starts with its equal bytes: three or
// more of them, or the ones that end the row, form a repeat run. Otherwise a
// literal run holds them and what follows, up to the end of the row, 128
// bytes, or the fourth equal byte in a row, whose three forerunners leave it
// for the repeat run that starts there.
void CodeRow(EPSEncoder& e, FILE* out, const uint8_t* row, int n) {
    int i = 0;
    while (i < n) {
        const uint8_t v = row[i];
        const int limit = n - i < EPSMaxRun ? n - i : EPSMaxRun;
        int equal = 1;
        while (equal < limit && row[i + equal] == v) equal++;
        if (equal >= 3 || equal == n - i) {
            EmitRepeat(e, out, equal, v);
            i += equal;
            continue;
        }
        int length = equal + 1;  // the first byte that differs
        int trailing = 1;        // equal bytes ending the run
        while (length < limit) {
            if (row[i + length] != row[i + length - 1]) {
                trailing = 1;
            } else if (++trailing == 4) {
                length -= 3;
                break;
            }
            length++;
        }
        EmitLiteral(e, out, row + i, length);
        i += length;
    }
    FlushHex(e, out);
}

// Gives the accumulated byte to the open plane row and starts a new one.
void HandOn(EPSEncoder& e) {
    e.row.push_back(uint8_t(e.accumulator));
    e.accumulator = 0;
    e.fill = 0;
    e.shift = 8 - e.bitsPerSample;
}

}  // namespace

void EPSResetEncoder(EPSEncoder& e, int bitsPerSample) {
    e.bitsPerSample = bitsPerSample;
    e.accumulator = 0;
    e.fill = 0;
    e.shift = 8 - bitsPerSample;
    e.row.clear();
    e.lineCount = 0;
    e.used = 0;
}

void EPSPutSample(EPSEncoder& e, FILE* /*out*/, int sample) {
    if (e.fill == 8) HandOn(e);
    e.accumulator |= sample << e.shift;
    e.fill += e.bitsPerSample;
    e.shift -= e.bitsPerSample;
}

void EPSEndPlaneRow(EPSEncoder& e, FILE* out) {
    if (e.fill > 0) HandOn(e);
    CodeRow(e, out, e.row.data(), int(e.row.size()));
    e.row.clear();
}

void EPSPutPlaneRow(EPSEncoder& e, FILE* out, const uint8_t* bytes, int n) {
    CodeRow(e, out, bytes, n);
}

void EPSFinish(EPSEncoder& e, FILE* out) {
    EPSEndPlaneRow(e, out);
    std::fputs("\ngrestore\nshowpage\n%%Trailer\n", out);
}
