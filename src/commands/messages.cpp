#include "commands/messages.h"

#include <cstdio>

void PrintMessage(const std::string& line) {
    std::string shown = ShownLine(line) + '\n';
    // One write: standard error is unbuffered.
    std::fwrite(shown.data(), 1, shown.size(), stderr);
}

void PrintFailure(const std::string& prefix) { PrintMessage(prefix + FailureText()); }
