#include "library/callback_streams.h"

#include <sys/types.h>

#include <cerrno>

namespace {

ssize_t CallRead(void* cookie, char* buffer, size_t size) {
    auto* callback = static_cast<ReadCallback*>(cookie);
    errno = 0;
    const long got = callback->read(callback->user, buffer, size);
    if (got < 0 || static_cast<unsigned long>(got) > size) {
        if (errno == 0) errno = EIO;
        return -1;
    }
    return ssize_t(got);
}

ssize_t CallWrite(void* cookie, const char* data, size_t size) {
    auto* callback = static_cast<WriteCallback*>(cookie);
    errno = 0;
    if (callback->write(callback->user, data, size) != 0) {
        if (errno == 0) errno = EIO;
        return -1;
    }
    return ssize_t(size);
}

}  // namespace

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
