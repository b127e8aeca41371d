// In-memory streams for calling writers directly.
#pragma once

#include <cstdio>
#include <cstdlib>

#include "picture/picture.h"
#include "support.h"

// Collects what is written to `file`; `bytes()` closes it and returns them.
class OutputCapture {
public:
    OutputCapture() : file(open_memstream(&data_, &size_)) {}
    ~OutputCapture() {
        if (file) std::fclose(file);
        std::free(data_);
    }
    Bytes bytes() {
        std::fclose(file);
        file = nullptr;
        return Bytes(data_, data_ + size_);
    }
    FILE* file;

private:
    char* data_ = nullptr;
    size_t size_ = 0;
};

// Serves `bytes` as a read-only input stream.
class InputBytes {
public:
    explicit InputBytes(Bytes bytes) : bytes_(std::move(bytes)) {
        // fmemopen refuses an empty buffer; an empty input reads as /dev/null.
        file = bytes_.empty() ? std::fopen("/dev/null", "rb")
                              : fmemopen(bytes_.data(), bytes_.size(), "rb");
    }
    ~InputBytes() { std::fclose(file); }
    FILE* file;

private:
    Bytes bytes_;
};

// A picture in colour mode `mode` (a header's mode byte) of the given sizes,
// its stored rows read from where `stream` stands, for calling a writer
// directly.
inline Picture StreamPicture(FILE* stream, int mode, int width, int height, int bytesPerLine) {
    Picture picture;
    picture.header.width = int16_t(width);
    picture.header.height = int16_t(height);
    picture.header.bytesPerLine = int16_t(bytesPerLine);
    picture.header.mode = uint8_t(mode);
    picture.mode = FindColourMode(uint8_t(mode));
    picture.rows.stream = stream;
    return picture;
}
