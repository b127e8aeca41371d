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
// 31st byte of every line. The count runs on across plane rows. The text is
// gathered in a buffer and written a block at a time.
#include "formats/eps_encoder.h"

#include <array>
#include <cstring>

namespace {

constexpr int HexBytesPerLine = 30;

void FlushHex(EPSEncoder& e, FILE* out) {
    if (e.used > 0) std::fwrite(e.hex, 1, size_t(e.used), out);
    e.used = 0;
}

// The two digits of every byte value.
constexpr auto HexPairs = [] {
    std::array<std::array<char, 2>, 256> pairs{};
    constexpr char Digits[] = "0123456789abcdef";
    for (int v = 0; v < 256; v++) pairs[size_t(v)] = {Digits[v >> 4], Digits[v & 15]};
    return pairs;
}();

// Stores at most 3 characters: a line feed and two digits.
inline void EPSHexByte(EPSEncoder& e, FILE* out, int byte) {
    if (e.used > EPSHexBufferSize - 3) FlushHex(e, out);
    if (e.lineCount == HexBytesPerLine) {
        e.hex[e.used++] = '\n';
        e.lineCount = 0;
    }
    std::memcpy(e.hex + e.used, HexPairs[size_t(byte)].data(), 2);
    e.used += 2;
    e.lineCount++;
}

// As EPSHexByte for each of n bytes (at most EPSMaxRun), with one check for
// room and one for the line's end per stretch of a line. Stores at most 2n
// digits and a line feed before each of at most ceil(n / 30) + 1 stretches:
// 262 characters for 128 bytes, within the 3 * 128 it keeps free.
void EPSHexBytes(EPSEncoder& e, FILE* out, const uint8_t* bytes, int n) {
    if (e.used > EPSHexBufferSize - 3 * EPSMaxRun) FlushHex(e, out);
    char* p = e.hex + e.used;
    while (n > 0) {
        if (e.lineCount == HexBytesPerLine) {
            *p++ = '\n';
            e.lineCount = 0;
        }
        const int stretch = n < HexBytesPerLine - e.lineCount ? n : HexBytesPerLine - e.lineCount;
        for (int i = 0; i < stretch; i++, p += 2) std::memcpy(p, HexPairs[bytes[i]].data(), 2);
        bytes += stretch;
        n -= stretch;
        e.lineCount += stretch;
    }
    e.used = int(p - e.hex);
}

void EPSEmitRun(EPSEncoder& e, FILE* out) {
    if (e.runState == RunState::Repeat) {
        EPSHexByte(e, out, 256 - e.runLength);
        EPSHexByte(e, out, e.lastByte);
    } else {
        EPSHexByte(e, out, e.runLength - 1);
        EPSHexBytes(e, out, e.runBuffer, e.runLength);
    }
    e.runState = RunState::Repeat;
    e.runLength = 0;
}

void Append(EPSEncoder& e, int byte) {
    e.runBuffer[e.runLength++] = uint8_t(byte);
    e.lastByte = byte;
}

// A repeat run is only its length and its byte; the buffer is filled when it
// turns into a literal run, which it can only do while it holds one or two.
void EPSPushByte(EPSEncoder& e, FILE* out, int byte) {
    if (e.runLength == EPSMaxRun) EPSEmitRun(e, out);
    if (e.runState == RunState::Repeat) {
        if (e.runLength == 0 || byte == e.lastByte) {
            e.runLength++;
            e.lastByte = byte;
        } else if (e.runLength <= 2) {
            // One or two equal bytes are cheaper inside a literal run.
            e.runBuffer[0] = e.runBuffer[1] = uint8_t(e.lastByte);
            Append(e, byte);
            e.trailingEqual = 1;
            e.runState = RunState::Literal;
        } else {
            EPSEmitRun(e, out);
            e.runLength = 1;
            e.lastByte = byte;
        }
    } else if (byte != e.lastByte) {
        Append(e, byte);
        e.trailingEqual = 1;
    } else if (++e.trailingEqual < 4) {
        Append(e, byte);
    } else {
        // The three equal bytes at the end leave the literal run and, with
        // this one, open a repeat run of four. At least one byte stays.
        e.runLength -= 3;
        EPSEmitRun(e, out);
        e.runLength = 4;
        e.lastByte = byte;
    }
}

// Gives the accumulated byte to the run builder and starts a new one.
void HandOn(EPSEncoder& e, FILE* out) {
    EPSPushByte(e, out, e.accumulator);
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
    e.lineCount = 0;
    e.used = 0;
    e.runState = RunState::Repeat;
    e.runLength = 0;
}

void EPSPutSample(EPSEncoder& e, FILE* out, int sample) {
    if (e.fill == 8) HandOn(e, out);
    e.accumulator |= sample << e.shift;
    e.fill += e.bitsPerSample;
    e.shift -= e.bitsPerSample;
}

void EPSEndPlaneRow(EPSEncoder& e, FILE* out) {
    if (e.fill > 0) HandOn(e, out);
    if (e.runLength > 0) EPSEmitRun(e, out);
    FlushHex(e, out);
}

void EPSPutPlaneRow(EPSEncoder& e, FILE* out, const uint8_t* bytes, int n) {
    for (int i = 0; i < n;) {
        // Either stretch ends where the run is full.
        const int limit = i + (EPSMaxRun - e.runLength) < n ? i + (EPSMaxRun - e.runLength) : n;
        // A stretch of the repeat run's byte only lengthens it.
        if (e.runState == RunState::Repeat && e.runLength > 0 && i < limit && bytes[i] == e.lastByte) {
            int end = i + 1;
            while (end < limit && bytes[end] == e.lastByte) end++;
            e.runLength += end - i;
            i = end;
            continue;
        }
        // A literal run takes bytes until it is full or a fourth equal byte
        // comes, which EPSPushByte splits off into a repeat run.
        if (e.runState == RunState::Literal && i < limit) {
            int length = e.runLength, last = e.lastByte, equal = e.trailingEqual;
            for (; i < limit; i++) {
                const int byte = bytes[i];
                if (byte != last) {
                    equal = 1;
                } else if (equal == 3) {
                    break;
                } else {
                    equal++;
                }
                e.runBuffer[length++] = uint8_t(byte);
                last = byte;
            }
            e.runLength = length;
            e.lastByte = last;
            e.trailingEqual = equal;
            if (i == limit) continue;
        }
        EPSPushByte(e, out, bytes[i++]);
    }
    if (e.runLength > 0) EPSEmitRun(e, out);
    FlushHex(e, out);
}

void EPSFinish(EPSEncoder& e, FILE* out) {
    EPSEndPlaneRow(e, out);
    std::fputs("\ngrestore\nshowpage\n%%Trailer\n", out);
}
