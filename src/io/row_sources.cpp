#include "io/row_sources.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "picture/buffer_sizes.h"
#include "picture/failure.h"

namespace {

// A read-only stream over bytes in memory that, like a file, can be sought
// past its end, where reads then find nothing. (fmemopen refuses such seeks.)
// It keeps the vector's buffer, which survives moves of the vector itself.
struct HeldBytes {
    const uint8_t* data;
    off64_t size;
    off64_t position;
};

ssize_t ReadHeld(void* cookie, char* buffer, size_t size) {
    auto* held = static_cast<HeldBytes*>(cookie);
    if (held->position >= held->size) return 0;
    // No more than the C library asked for, nor than the bytes left.
    size_t n = std::min(size, size_t(held->size - held->position));
    std::memcpy(buffer, held->data + held->position, n);
    held->position += off64_t(n);
    return ssize_t(n);
}

int SeekHeld(void* cookie, off64_t* offset, int whence) {
    auto* held = static_cast<HeldBytes*>(cookie);
    off64_t base = whence == SEEK_SET ? 0
                   : whence == SEEK_CUR ? held->position
                                        : held->size;
    if (*offset < -base) return -1;
    held->position = base + *offset;
    *offset = held->position;
    return 0;
}

int CloseHeld(void* cookie) {
    delete static_cast<HeldBytes*>(cookie);
    return 0;
}

// The stream's buffer: large enough that a small picture arrives with one
// read. The C library hands TakeRowBytes this buffer, or for a large fread
// the reader's own, with its size; TakeRowBytes stores no more than that
// and takes no byte past the rows, so any size takes the same bytes, in
// more or fewer reads.
constexpr size_t AheadBufferSize = BufferSize(1 << 16, 64);

// The stream's read: up to `size` bytes from the source, none past the rows.
// Stores at most `size` bytes, as ReadRequestBytes stores no more than asked.
ssize_t TakeRowBytes(void* cookie, char* buffer, size_t size) {
    auto* reading = static_cast<RowsAhead::Reading*>(cookie);
    size_t n = std::min(size, size_t(reading->remaining));
    if (n == 0) return 0;
    size_t got = ReadRequestBytes(*reading->source, buffer, n);
    reading->taken += long(got);
    reading->remaining -= long(got);
    if (got == 0 && std::ferror(reading->source->in)) return -1;
    return ssize_t(got);
}

// How much HoldRows adds to its bytes before each read, so that memory only
// grows as the bytes arrive. Each read stores at most this, into the room
// just added; the size only decides how many reads it takes.
constexpr size_t HoldStep = BufferSize(size_t(1) << 20, 64);

}  // namespace

FILE* HoldRows(HeldRows& held, FILE* in, size_t size, const std::string& label) {
    std::vector<uint8_t>& bytes = held.bytes;
    while (bytes.size() < size) {
        size_t have = bytes.size();
        size_t chunk = std::min(size - have, HoldStep);
        bytes.resize(have + chunk);
        size_t got = std::fread(bytes.data() + have, 1, chunk, in);
        bytes.resize(have + got);
        if (got < chunk) break;
    }
    if (std::ferror(in)) throw Failure(SystemError(label, errno));
    cookie_io_functions_t io{ReadHeld, nullptr, SeekHeld, CloseHeld};
    auto* cookie = new HeldBytes{bytes.data(), off64_t(bytes.size()), 0};
    held.stream.reset(fopencookie(cookie, "rb", io));
    if (!held.stream) {
        delete cookie;
        throw Failure(SystemError(label, errno));
    }
    return held.stream.get();
}

FILE* OpenRowsAhead(RowsAhead& ahead, RequestInput& in, long size, const std::string& label) {
    ahead.reading.reset(new RowsAhead::Reading{&in, size});
    ahead.buffer.reset(new char[AheadBufferSize]);
    cookie_io_functions_t io{TakeRowBytes, nullptr, nullptr, nullptr};
    ahead.stream.reset(fopencookie(ahead.reading.get(), "rb", io));
    if (!ahead.stream) throw Failure(SystemError(label, errno));
    std::setvbuf(ahead.stream.get(), ahead.buffer.get(), _IOFBF, AheadBufferSize);
    return ahead.stream.get();
}

long RowBytesTaken(const RowsAhead& ahead) { return ahead.reading ? ahead.reading->taken : 0; }
