// In-memory streams for calling writers directly.
#pragma once

#include <cstdio>
#include <cstdlib>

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
        if (bytes_.empty()) bytes_.push_back(0), size_ = 0;
        else size_ = bytes_.size();
        file = size_ ? fmemopen(bytes_.data(), size_, "rb") : fopen("/dev/null", "rb");
    }
    ~InputBytes() { std::fclose(file); }
    FILE* file;

private:
    Bytes bytes_;
    size_t size_;
};
