#include "io/row_sources.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "picture/buffer_sizes.h"
#include "picture/failure.h"

namespace {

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

}  // namespace

FILE* OpenRowsAhead(RowsAhead& ahead, RequestInput& in, long size, const std::string& label) {
    ahead.reading.reset(new RowsAhead::Reading{&in, size});
    ahead.buffer.reset(new char[AheadBufferSize]);
    cookie_io_functions_t io{TakeRowBytes, nullptr, nullptr, nullptr};
    ahead.stream.reset(fopencookie(ahead.reading.get(), "rb", io));
    if (!ahead.stream) throw Failure(FailureKind::Memory, SystemError(label, errno));
    std::setvbuf(ahead.stream.get(), ahead.buffer.get(), _IOFBF, AheadBufferSize);
    return ahead.stream.get();
}

long RowBytesTaken(const RowsAhead& ahead) { return ahead.reading ? ahead.reading->taken : 0; }
