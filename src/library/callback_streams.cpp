#include "library/callback_streams.h"

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>

#include "formats/held_rows.h"

namespace {

ssize_t CallRead(void* cookie, char* buffer, size_t size) {
    auto* callback = static_cast<ReadCallback*>(cookie);
    // Cleared so that an errno left by earlier work is not taken for the callback's own.
    errno = 0;
    const long got = callback->read(callback->user, buffer, size);
    // The sign is tested first, so the cast sees no negative value; a claim of 5000 bytes for 4096
    // asked becomes an error.
    if (got < 0 || static_cast<unsigned long>(got) > size) {
        if (errno == 0) errno = EIO;
        return -1;
    }
    return ssize_t(got);
}

// A failure returns 0, as fopencookie asks of a write function: glibc's
// fwrite counts a -1 as all of a large write done, and the stream's next
// write then copies from past the caller's buffer. After a failure the
// callback is not called again: the encoding has failed, and the writer
// going on to its end must not hand the caller more of a file it refused.
ssize_t CallWrite(void* cookie, const char* data, size_t size) {
    auto* callback = static_cast<WriteCallback*>(cookie);
    if (callback->error != 0) {
        errno = callback->error;
        return 0;
    }
    errno = 0;
    if (callback->write(callback->user, data, size) != 0) {
        if (errno == 0) errno = EIO;
        callback->error = errno;
        return 0;
    }
    return ssize_t(size);
}

struct FileReader {
    int fd;
    off64_t position;
};

ssize_t PreadFile(void* cookie, char* buffer, size_t size) {
    auto* file = static_cast<FileReader*>(cookie);
    ssize_t got;
    do got = pread(file->fd, buffer, size, file->position);
    while (got < 0 && errno == EINTR);
    // At the end of the file or on an error the position stays, so a later read asks at the same
    // offset.
    if (got > 0) file->position += got;
    return got;
}

int SeekFile(void* cookie, off64_t* offset, int whence) {
    auto* file = static_cast<FileReader*>(cookie);
    struct stat info;  // the file's size, asked for only when it is needed
    if (whence == SEEK_END && fstat(file->fd, &info) != 0) return -1;
    return SeekLikeAFile(file->position, whence == SEEK_END ? info.st_size : 0, offset, whence);
}

// Frees the cookie alone; the descriptor stays open for its owner.
int CloseFile(void* cookie) {
    delete static_cast<FileReader*>(cookie);
    return 0;
}

}  // namespace

FILE* OpenFileReader(int fd, off_t position) {
    cookie_io_functions_t io{PreadFile, nullptr, SeekFile, CloseFile};
    auto* cookie = new FileReader{fd, position};
    FILE* stream = fopencookie(cookie, "rb", io);
    // Without a stream CloseFile never runs, so the cookie is freed here.
    if (!stream) delete cookie;
    return stream;
}

FILE* OpenReadCallback(ReadCallback& callback) {
    cookie_io_functions_t io{CallRead, nullptr, nullptr, nullptr};
    return fopencookie(&callback, "rb", io);
}

FILE* OpenWriteCallback(WriteCallback& callback, char* buffer, size_t bufferSize) {
    cookie_io_functions_t io{nullptr, CallWrite, nullptr, nullptr};
    FILE* stream = fopencookie(&callback, "wb", io);
    // The C library stores at most bufferSize bytes into the buffer before
    // it hands them to CallWrite.
    if (stream) std::setvbuf(stream, buffer, _IOFBF, bufferSize);
    return stream;
}
