#pragma once

#include <string>

#include "commands/messages.h"

// The whole program: scans the command line, converts, and returns the exit
// status. Only this function's caller leaves the process.
int RealMain(int argc, char** argv);

// Prints `message` and the usage line on standard error; returns ExitUsage.
ExitStatus UsageError(const std::string& message);
