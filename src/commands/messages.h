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

// What the commands print besides failures.
struct MessageChoice {
    bool quiet = false;     // no size line, no notice and no count of the colours moved
    bool progress = false;  // a progress line for each row; in a batch, for each picture
};

// Prints ShownLine(line) and a newline on standard error.
void PrintMessage(const std::string& line);

// The exit status of a command that ended in a failure of `kind`.
ExitStatus ExitStatusOf(FailureKind kind);

// Prints the failure being handled through PrintMessage, after `prefix`,
// and returns its exit status (ExitStatusOf its kind). Call it from a catch
// block.
ExitStatus PrintFailure(const std::string& prefix);
