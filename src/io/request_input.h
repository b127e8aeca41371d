// Pipe mode's input: standard input, read so that no byte beyond the current
// request is ever taken, in as few system calls as that allows.
//
// When standard input is a pipe, the bytes already waiting in it are first
// copied out with tee(2), which leaves them in place. A request line found
// whole among them, with the picture header after it, is then known without
// a read; those bytes, "seen", are taken by the next read, together with the
// first of the rows it asks for.
#pragma once

#include <cstdio>

#include "picture/buffer_sizes.h"

// The most bytes ever seen ahead, and the most one peek copies: pipe.cpp
// sees at most its longest request line and a picture header, 521 bytes,
// and asserts that they fit. The bytes seen are taken into a buffer of
// this size.
inline constexpr size_t MaxSeen = BufferSize(1024, 560);

struct RequestInput {
    FILE* in;                // unbuffered
    size_t seen = 0;         // bytes known already, still to be taken from `in`; at most MaxSeen
    int peek[2] = {-1, -1};  // the private pipe tee copies into, made on first use
    bool peekable = true;
    explicit RequestInput(FILE* input) : in(input) {}
    ~RequestInput();
};

// Copies into `bytes` up to `limit` of the bytes waiting in the input, taking
// none of them and never waiting. Returns how many: 0 when none are waiting,
// the writer has closed, bytes seen are still to be taken, or the input is
// not a pipe.
size_t PeekRequestInput(RequestInput& input, char* bytes, size_t limit);

// As fread of `size` bytes from `input.in`, after taking the bytes seen,
// in the same system call where it can.
size_t ReadRequestBytes(RequestInput& input, char* buffer, size_t size);

// Takes the bytes seen. Returns false when they could not be read (the
// input's error flag then tells).
bool TakeSeenBytes(RequestInput& input);
