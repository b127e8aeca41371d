// The command line: options in the usual single-letter style, then at most an
// input name and an output name.
#pragma once

#include <cstdint>
#include <string>

// Why option scanning stopped the program before any conversion.
enum class Stop {
    None,        // go on and convert
    Usage,       // -h, -!, --help: the usage line, status 0
    Version,     // -V, --version: the version line, status 0
    UsageError,  // `error`, then the usage line, status 2
};

struct Options {
    char typeLetter = 0;         // as given: x X b B g G t T p P s S, or 0 for none
    char subLetter = 0;          // first character of the last -T argument
    uint8_t headerlessMode = 0;  // low 8 bits of -m, the mode of a headerless dump
    bool dumpGiven = false;      // -m was given: an input without the header is a dump,
                                 // whatever its first bytes look like
    int16_t progressChar = 0;    // 13 after -v
    int pipeMode = 0;            // how many -# came before scanning stopped
    const char* inputName = nullptr;   // none: standard input
    const char* outputName = nullptr;  // none: standard output
    Stop stop = Stop::None;
    std::string error;  // the message that goes with Stop::UsageError
};

// Scans argv as the options string "#!hVxXbBgtpGT:PsSvm:" describes, with
// the long options among them (--help, --version). Options act in order;
// -h, -V and a bad option stop the scan where they stand.
Options ScanOptions(int argc, char** argv);
