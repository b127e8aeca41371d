// The one place messages reach standard error from, and the exit statuses
// the commands return.
#pragma once

#include <string>

#include "picture/failure.h"

enum ExitStatus {
    ExitSuccess = 0,  // converted, or -h / -V
    ExitFailure = 1,  // a conversion failed
    ExitUsage = 2,    // the command line was wrong
};

// `line` with each control byte in it (below 0x20, and 0x7F) shown as \xHH:
// names in messages come from the command line, request lines and
// libraries, and must not reach a terminal raw or break the one line a
// failure gets.
std::string ShownLine(const std::string& line);

// Prints ShownLine(line) and a newline on standard error.
void PrintMessage(const std::string& line);

// Prints the failure being handled through PrintMessage, after `prefix`.
// Call it from a catch block.
void PrintFailure(const std::string& prefix);
