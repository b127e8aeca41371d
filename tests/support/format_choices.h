// Every way the command line and a pipe-mode request choose an output: each
// row a type letter writes, by its letter or, for a variant, by the
// argument letter and its sub-letter.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "formats/output_formats.h"

struct FormatChoice {
    const OutputFormat* format;
    char subLetter;       // 0: the format's default
    std::string name;     // the format's name, with the sub-letter: "TIFF", "TIFFn"
    std::string option;   // the command line's: "-t", "-Tn"
    std::string request;  // the two letters that begin a request line: "t ", "tn"
};

std::vector<FormatChoice> FormatChoices();
void PrintTo(const FormatChoice& choice, std::ostream* os);
