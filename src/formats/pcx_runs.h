// PCX run coding of plane rows into a buffer that is written out in blocks,
// so that the short rows of a small picture do not each cost a write. The
// coding itself is PCXEncodeLine's (writers.h): a vector coder where the
// processor has SSSE3, else a portable one, which the tests check as well.
#pragma once

#include <cstdint>
#include <cstdio>

#include "picture/buffer_sizes.h"

// The most bytes one step of either coder stores past where it starts
// (pcx_runs.cpp says how they add up). A step starts only while this much
// room is left in the buffer.
inline constexpr size_t PCXMostStep = 34;

// Coded bytes on their way to `out`.
struct PCXRuns {
    explicit PCXRuns(FILE* stream) : out(stream) {}
    FILE* out;
    size_t used = 0;
    // The first `used` hold coded bytes. Any size above PCXMostStep codes
    // the same bytes; a larger one is written out less often.
    uint8_t bytes[BufferSize(16384, PCXMostStep + 30)];
};

// Codes the n bytes of one plane row after what `runs` holds, writing the
// buffer out whenever it fills.
void PCXPutLine(PCXRuns& runs, const uint8_t* line, int n);
// The same from the portable coder.
void PCXPutLinePortable(PCXRuns& runs, const uint8_t* line, int n);
// Writes out what `runs` holds.
void PCXFlushRuns(PCXRuns& runs);
