// Rows in memory, for a writer that seeks among the rows when the input
// cannot be repositioned (a pipe, or pipe mode's stream of pictures), and for
// a headerless dump from a pipe, whose length is only known at its end; and
// read-only streams over bytes in memory, which behave like a file.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};

// Rows in memory, read back through a stream that, like a file, can be
// sought past their end, where reads then find nothing.
struct HeldRows {
    std::vector<uint8_t> bytes;
    std::unique_ptr<FILE, FileCloser> stream;
};

// Reads from `in` until `held` holds `size` bytes, or the input ends, after
// the bytes it holds already; then opens the stream over them and returns
// it. Memory grows as the bytes arrive, so a header that claims more than
// the input holds costs no more than the input. Reads no byte beyond `size`.
// Throws Failure, naming `label`, on a read error.
FILE* HoldRows(HeldRows& held, FILE* in, size_t size, const std::string& label);

// The seek of a fopencookie stream that behaves like a file's: `*offset`
// from the start, from `position` or from the end at `size` (whence
// SEEK_SET, SEEK_CUR, SEEK_END), to any place at or past the start. Sets
// `position` and `*offset` to the place and returns 0, or returns -1 and
// moves nothing for a place before the start.
int SeekLikeAFile(off64_t& position, off64_t size, off64_t* offset, int whence);

// A read-only stream over the `size` bytes at `data`, which must outlive it.
// Like a file it can be sought past its end, where reads then find nothing
// (fmemopen refuses such seeks). Null, with errno set, when it cannot be made.
FILE* OpenBytesStream(const uint8_t* data, size_t size);
