#include "io/input.h"

#include <sys/stat.h>

#include <cerrno>

#include "picture/buffer_sizes.h"
#include "picture/failure.h"

namespace {

// The buffer an input read in order is given (setvbuf), so that its rows
// come in few system calls. Only the C library stores into it, never past
// the size it was given; any size reads the same bytes, in more or fewer
// reads.
constexpr size_t InputBufferSize = BufferSize(1 << 16, 64);

}  // namespace

Input::Input(const char* name, InputReading reading)
    : label_(name ? name : "standard input"), named_(name != nullptr) {
    // The buffer is made before the file is opened, so that running out of
    // memory leaves no file open: past the open only the directory check
    // can fail, and it closes the file.
    if (reading == InputReading::InOrder) buffer_.reset(new char[InputBufferSize]);
    stream_ = name ? std::fopen(name, "rb") : stdin;
    if (!stream_) throw Failure(FailureKind::Read, SystemError(label_, errno));
    struct stat info;
    if (fstat(fileno(stream_), &info) == 0 && S_ISDIR(info.st_mode)) {
        if (named_) std::fclose(stream_);
        throw Failure(FailureKind::Read, SystemError(label_, EISDIR));
    }
    if (buffer_)
        std::setvbuf(stream_, buffer_.get(), _IOFBF, InputBufferSize);
    else if (reading == InputReading::HeaderOnly && named_)
        std::setvbuf(stream_, nullptr, _IONBF, 0);
}

Input::~Input() {
    if (named_ || buffer_) std::fclose(stream_);
}
