// The sample data of an EPS document: samples packed into bytes, the bytes
// coded as runs for the document's own readrlestring procedure, every byte
// written as two lower-case hexadecimal digits, 30 bytes to a line.
#pragma once

#include <cstdint>
#include <cstdio>

// What the bytes gathered in the open run form.
enum class RunState {
    Repeat,   // runLength copies of lastByte (0: no run open)
    Literal,  // 2 to 128 bytes, no four equal in a row
};

#include "picture/buffer_sizes.h"

inline constexpr int EPSMaxRun = 128;
// The hex text of the runs waiting to be written. A step stores one byte,
// at most 3 characters (a line feed and two digits), or the up to 128 bytes
// of a literal run, at most 262 (256 digits and a line feed before each of
// at most 6 stretches of a line); it first writes the buffer out unless 3,
// or 3 * 128, characters are free. The fuzz build keeps a few dozen more
// than the larger.
inline constexpr int EPSHexBufferSize = int(BufferSize(16384, 3 * EPSMaxRun + 32));

// The state of one image's encoder, in its three layers. Made afresh for each
// image and set up by EPSResetEncoder.
struct EPSEncoder {
    // Sample packer: the byte being filled, most significant bits first.
    int bitsPerSample = 1;  // 1, 2 or 4
    int accumulator = 0;
    int fill = 0;   // bits already placed; 8 means a whole byte waits
    int shift = 7;  // left shift of the next sample: 8 - bitsPerSample - fill

    // Run builder.
    RunState runState = RunState::Repeat;
    int runLength = 0;
    // A literal run's bytes; a repeat run is lastByte alone. A run is
    // written out before it would grow past EPSMaxRun.
    uint8_t runBuffer[EPSMaxRun] = {};
    int lastByte = 0;                   // the byte most recently added to the run
    int trailingEqual = 1;              // Literal only: equal bytes ending the run (1 to 3)

    // Hexadecimal line writer. Digits gather in `hex` and go out in blocks,
    // at the latest when a plane row ends.
    int lineCount = 0;  // bytes already on the current line (0 to 30)
    int used = 0;       // characters waiting in `hex`
    char hex[EPSHexBufferSize];
};

// Starts an image whose samples are `bitsPerSample` bits wide.
void EPSResetEncoder(EPSEncoder& encoder, int bitsPerSample);
// Adds one sample; it must fit in the bits per sample.
void EPSPutSample(EPSEncoder& encoder, FILE* out, int sample);
// Ends a plane row (its padding samples already put): hands on the last byte
// and closes the open run, so no run crosses into the next plane row.
void EPSEndPlaneRow(EPSEncoder& encoder, FILE* out);
// Codes a plane row of `n` bytes of samples already packed, exactly as
// putting each of its samples and ending the row would. No sample of the row
// may have been put before.
void EPSPutPlaneRow(EPSEncoder& encoder, FILE* out, const uint8_t* bytes, int n);
// Ends the image: writes what is pending and the document's closing lines.
void EPSFinish(EPSEncoder& encoder, FILE* out);
