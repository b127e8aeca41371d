// How failures travel to the one place that reports them: code in the
// picture and the formats throws Failure with the line to print and the kind
// of failure it is, known where it is thrown; the commands print the line
// and choose the exit status from the kind (commands/messages.h), and the
// library its status (library/status.h).
#pragma once

#include <stdexcept>
#include <string>

// What failed. Each kind is one of the library's statuses; the program
// gives each an exit status.
enum class FailureKind {
    Argument,   // a value given by the caller names nothing: a colour mode, a layout, a request
    State,      // a call out of turn: a stream's rows asked for again
    Memory,     // memory, or a stream kept in memory, could not be had
    NoPicture,  // the input holds no byte
    Refused,    // the input is no picture that can be converted, or the format cannot hold it
    Truncated,  // the input ends before the end of the picture
    Read,       // reading the input failed
    Write,      // the output could not be made or written
    Library,    // a loaded library (libpng, libdeflate, zlib, libtiff, giflib) failed or did not load
    Image,      // an image cannot be made a screen picture
};

struct Failure : std::runtime_error {
    Failure(FailureKind kind, const std::string& line) : std::runtime_error(line), kind(kind) {}
    FailureKind kind;
};

// "what: the system's text for errno".
std::string SystemError(const std::string& what, int error);

// `line` with each control byte in it (below 0x20, and 0x7F) shown as \xHH:
// names in messages come from the command line, request lines and
// libraries, and must not reach a terminal raw or break the one line a
// failure gets.
std::string ShownLine(const std::string& line);

// The text of the failure being handled: a Failure's line, "out of memory",
// or any other standard exception's text. Call it from a catch block.
std::string FailureText();

// The kind of the failure being handled: a Failure's own; Memory for
// std::bad_alloc and std::length_error (a size the allocator cannot give);
// Library for any other exception, which only code kavlo calls throws.
// Call it from a catch block.
FailureKind FailureKindOf();
