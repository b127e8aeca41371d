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

// Prints ShownLine(line) and a newline on standard error.
void PrintMessage(const std::string& line);

// Prints the failure being handled through PrintMessage, after `prefix`.
// Call it from a catch block.
void PrintFailure(const std::string& prefix);
