// How failures travel to the one place that reports them: code in the
// picture and the formats throws Failure with the line to print, and the
// commands print it and choose the exit status (commands/messages.h).
#pragma once

#include <stdexcept>
#include <string>

struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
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
