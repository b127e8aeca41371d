#include "formats/held_rows.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "picture/buffer_sizes.h"
#include "picture/failure.h"

namespace {

// The stream's place in bytes held elsewhere, which survive moves of the
// vector that holds them.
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
    return SeekLikeAFile(held->position, held->size, offset, whence);
}

int CloseHeld(void* cookie) {
    delete static_cast<HeldBytes*>(cookie);
    return 0;
}

// How much HoldRows adds to its bytes before each read, so that memory only
// grows as the bytes arrive. Each read stores at most this, into the room
// just added; the size only decides how many reads it takes.
constexpr size_t HoldStep = BufferSize(size_t(1) << 20, 64);

}  // namespace

int SeekLikeAFile(off64_t& position, off64_t size, off64_t* offset, int whence) {
    const off64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? position : size;
    if (*offset < -base) return -1;
    position = base + *offset;
    *offset = position;
    return 0;
}

FILE* OpenBytesStream(const uint8_t* data, size_t size) {
    cookie_io_functions_t io{ReadHeld, nullptr, SeekHeld, CloseHeld};
    auto* cookie = new HeldBytes{data, off64_t(size), 0};
    FILE* stream = fopencookie(cookie, "rb", io);
    if (!stream) delete cookie;
    return stream;
}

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
    if (std::ferror(in)) throw Failure(FailureKind::Read, SystemError(label, errno));
    held.stream.reset(OpenBytesStream(bytes.data(), bytes.size()));
    if (!held.stream) throw Failure(FailureKind::Memory, SystemError(label, errno));
    return held.stream.get();
}
