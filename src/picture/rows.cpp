// What every writer shares: zeroed buffers and stored-row reads.
#include <cerrno>
#include <cstdio>
#include <new>

#include "picture/picture.h"

Block AllocZeroed(size_t size) {
    // calloc(0) may return null; a one-byte block keeps "never null" simple.
    void* block = std::calloc(size > 0 ? size : 1, 1);
    if (!block) throw std::bad_alloc();
    return Block(static_cast<uint8_t*>(block));
}

// Stores at most `wanted` bytes, and ReadStoredRow bytesPerLine: the room
// their callers give.
size_t ReadStoredBytes(StoredRows& in, uint8_t* bytes, size_t wanted) {
    size_t got = std::fread(bytes, 1, wanted, in.stream);
    in.missing += long(wanted - got);
    if (got < wanted && std::ferror(in.stream) && in.readError == 0) in.readError = errno ? errno : EIO;
    return got;
}

void ReadStoredRow(StoredRows& in, uint8_t* row, int bytesPerLine) {
    ReadStoredBytes(in, row, bytesPerLine > 0 ? size_t(bytesPerLine) : 0);
}
