#include "format_choices.h"

std::vector<FormatChoice> FormatChoices() {
    std::vector<FormatChoice> choices;
    for (const OutputFormat& f : OutputFormats()) {
        if (f.letter == 0) continue;  // no type letter writes it
        if (f.subLetter == 0)
            choices.push_back({&f, 0, f.name, std::string("-") + f.letter, std::string(1, f.letter) + ' '});
        else
            choices.push_back({&f, f.subLetter, f.name + std::string(1, f.subLetter),
                               std::string("-") + f.argumentLetter + f.subLetter,
                               std::string(1, f.letter) + f.subLetter});
    }
    return choices;
}

void PrintTo(const FormatChoice& choice, std::ostream* os) { *os << choice.name; }
