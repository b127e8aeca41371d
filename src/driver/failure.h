// How failures travel to the one place that reports them and picks the exit
// status: code below the driver throws Failure with the line to print, and
// the driver prints every message through PrintMessage.
#pragma once

#include <stdexcept>
#include <string>

enum ExitStatus {
    ExitSuccess = 0,  // converted, or -h / -V
    ExitFailure = 1,  // a conversion failed
    ExitUsage = 2,    // the command line was wrong
};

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

// Prints ShownLine(line) and a newline on standard error.
void PrintMessage(const std::string& line);

// The text of the failure being handled: a Failure's line, "out of memory",
// or any other standard exception's text. Call it from a catch block.
std::string FailureText();

// Prints the failure being handled through PrintMessage, after `prefix`.
// Call it from a catch block.
void PrintFailure(const std::string& prefix);
