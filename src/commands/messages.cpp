#include "commands/messages.h"

#include <cstdio>

void PrintMessage(const std::string& line) {
    std::string shown = ShownLine(line) + '\n';
    // One write: standard error is unbuffered.
    std::fwrite(shown.data(), 1, shown.size(), stderr);
}

ExitStatus ExitStatusOf(FailureKind kind) {
    switch (kind) {
        // Every failure of a conversion, whatever failed, is its failure:
        // the usage status is the command line's own, before any work.
        case FailureKind::Argument:
        case FailureKind::State:
        case FailureKind::Memory:
        case FailureKind::NoPicture:
        case FailureKind::Refused:
        case FailureKind::Truncated:
        case FailureKind::Read:
        case FailureKind::Write:
        case FailureKind::Library:
        case FailureKind::Image: return ExitFailure;
    }
    return ExitFailure;  // not reached: every kind is named above
}

ExitStatus PrintFailure(const std::string& prefix) {
    PrintMessage(prefix + FailureText());
    return ExitStatusOf(FailureKindOf());
}
