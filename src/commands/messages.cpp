#include "commands/messages.h"

#include <cstdio>

std::string ShownLine(const std::string& line) {
    std::string shown;
    for (char c : line) {
        auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7F) {
            shown += c;
            continue;
        }
        char escape[5];  // "\xHH" and its NUL: a byte is at most two hex digits
        std::snprintf(escape, sizeof escape, "\\x%02X", byte);
        shown += escape;
    }
    return shown;
}

void PrintMessage(const std::string& line) {
    std::string shown = ShownLine(line) + '\n';
    // One write: standard error is unbuffered.
    std::fwrite(shown.data(), 1, shown.size(), stderr);
}

void PrintFailure(const std::string& prefix) { PrintMessage(prefix + FailureText()); }
