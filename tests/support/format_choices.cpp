/*
 * Lists a choice for each output format that has a type letter, keeping a pointer to its table
 * row.
 */
#include "format_choices.h"

std::vector<FormatChoice> FormatChoices() {
    std::vector<FormatChoice> choices;
    for (const OutputFormat& f : OutputFormats()) {
        if (f.letter == 0) continue;  // no type letter writes it
        const std::string sub = f.subLetter ? std::string(1, f.subLetter) : "";
        choices.push_back({&f, f.subLetter, f.name + sub, std::string("-") + f.option,
                           std::string(1, f.letter) + (sub.empty() ? " " : sub)});
    }
    return choices;
}

// GoogleTest finds this by argument-dependent lookup when printing a choice.
void PrintTo(const FormatChoice& choice, std::ostream* os) { *os << choice.name; }
