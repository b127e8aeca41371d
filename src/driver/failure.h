// How failures travel to the one place that reports them and picks the exit
// status: code below the driver throws Failure with the line to print.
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
