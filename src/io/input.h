// An open input: the file a conversion, --info, --show or a batch item reads,
// or standard input, with the buffer its rows come through.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

// How the input is read, which decides its buffer.
enum class InputReading {
    // As the C library chooses: for rows that are sought (a format that
    // writes them from the bottom up), where a large buffer would be
    // refilled at every seek, and for to-picture's readers, which seek too.
    Default,
    // Rows read in order come through a large buffer, in few system calls.
    InOrder,
    // Only the header is read from a file: a buffer would be filled for
    // nothing (and sized by one more system call). Standard input, which may
    // be read to its end to count it, keeps its own.
    HeaderOnly,
};

class Input {
public:
    // Opens the input named `name` for reading raw bytes, or takes standard
    // input when it is null. Throws Failure (its label, ": " and the system's
    // text) when it cannot be opened or is a directory.
    Input(const char* name, InputReading reading);
    // Closes a named file, and standard input too when it was given the
    // buffer: the stream must not outlive its buffer.
    ~Input();
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;

    FILE* stream() const { return stream_; }
    // The name, or "standard input", for messages.
    const std::string& label() const { return label_; }

private:
    std::string label_;
    bool named_;
    std::unique_ptr<char[]> buffer_;  // the stream's, for InOrder
    FILE* stream_ = nullptr;
};
