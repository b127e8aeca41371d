// C streams over the caller's callbacks, so that the picture reader and the
// writers, which read and write FILE* streams, serve a library caller's read
// and write functions unchanged.
#pragma once

#include <kavlo.h>

#include <sys/types.h>

#include <cstdio>

// The callback and its user pointer; it must outlive the stream.
struct ReadCallback {
    kavlo_read_fn read;
    void* user;
};
struct WriteCallback {
    kavlo_write_fn write;
    void* user;
    int error = 0;  // the errno of the first write that failed, or 0
};

// A read-only stream that cannot be sought, reading through `callback`. A
// read the callback reports as failed (or that claims more bytes than were
// asked for) is a read error of the stream, with the callback's errno, or
// EIO when it left none. Null, with errno set, when it cannot be made.
FILE* OpenReadCallback(ReadCallback& callback);

// A read-only stream over the regular file open as `fd`, from `position`,
// that reads with pread and keeps a place of its own: the descriptor's
// offset, and the FILE* the caller holds over it, are left alone. It can be
// sought like the file. Null, with errno set, when it cannot be made.
FILE* OpenFileReader(int fd, off_t position);

// A write-only stream writing through `callback`, in pieces of at most
// `bufferSize` bytes from `buffer`, which must outlive it. A write the
// callback reports as failed is a write error of the stream, and its errno
// (EIO when it left none) is kept in the callback's `error`; the callback
// is not called again after it.
FILE* OpenWriteCallback(WriteCallback& callback, char* buffer, size_t bufferSize);
