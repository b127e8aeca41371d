/*
 * Lists each format of the program's table by its letter and then once for each of its
 * sub-letters; PrintTo lets googletest show a choice by its name.
 */
#include "format_choices.h"

std::vector<FormatChoice> FormatChoices() {
    std::vector<FormatChoice> choices;
    for (const OutputFormat& f : OutputFormats()) {
        choices.push_back({&f, 0, f.name, std::string("-") + f.letter, std::string(1, f.letter) + ' '});
        for (const char* sub = f.subLetters; *sub; sub++)
            choices.push_back({&f, *sub, f.name + std::string(1, *sub),
                               std::string("-") + f.argumentLetter + *sub, std::string(1, f.letter) + *sub});
    }
    return choices;
}

void PrintTo(const FormatChoice& choice, std::ostream* os) { *os << choice.name; }
