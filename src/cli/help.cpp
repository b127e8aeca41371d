#include "cli/help.h"

#include <cstdio>

#include "cli/command_table.h"
#include "cli/options.h"
#include "formats/output_formats.h"

namespace {

// Option names and their argument take this many columns before the text.
constexpr int NameColumns = 14;

std::string OptionLineText(const OptionLine& line) {
    std::string names;
    for (const std::string& name : line.names) names += (names.empty() ? "" : ", ") + name;
    if (!line.argument.empty()) names += (line.argumentJoined ? "" : " ") + line.argument;
    // The names padded to NameColumns, a blank before and after: 17 bytes
    // and a NUL for every option, the longest spelling being "--to-picture".
    // snprintf never stores past sizeof start; it would cut names over 60.
    char start[64];
    std::snprintf(start, sizeof start, "  %-*s ", NameColumns, names.c_str());
    return start + line.text + "\n";
}

}  // namespace

std::string HelpText() {
    const std::string names = OutputFormatNames();
    std::string text;
    for (const Command& command : Commands())
        text += std::string(text.empty() ? "Usage: " : "       ") + "kavlo " + command.usage + "\n";
    text +=
        "Converts a stored screen picture to " + names + ".\n"
        "With no INFILE, or INFILE -, the picture is read from standard input;\n"
        "with no OUTFILE, or OUTFILE -, written to standard output (./- names a\n"
        "file called -). With no type option the OUTFILE's extension chooses the\n"
        "format: " + OutputFormatExtensions() + ", in any case. Options may come\n"
        "before, between or after the names; -- ends them. With --batch each\n"
        "PICTURE is converted to a file of its own, its extension replaced by the\n"
        "format's (- : standard input to standard output). --info and --show\n"
        "convert nothing: they say what each input holds, and draw a picture on\n"
        "the terminal. --to-picture goes the other way: it makes a screen picture\n"
        "of a PNG, GIF, TIFF, BMP, PCX, JPEG or WebP picture of up to 8 colours.\n"
        "\n"
        "Options:\n";
    for (const OptionLine& line : OptionLines()) text += OptionLineText(line);
    text += "\nFormats (letter, name, extension):\n";
    for (const OutputFormat& f : OutputFormats()) {
        if (!IsDefaultRow(f)) continue;
        // 16 bytes and a NUL: the table's names are at most 5 bytes, its
        // extensions 4; snprintf never stores past sizeof line.
        char line[64];
        std::snprintf(line, sizeof line, "  %c  %-5s %s\n", f.letter, f.name, f.extension);
        text += line;
    }
    text +=
        "\n"
        "Exit status:\n"
        "  0  converted; also -h, -V, --help and --version\n"
        "  1  a conversion failed (in a batch: any picture), or --info or --show\n"
        "     refused an input\n"
        "  2  a usage error\n"
        "\n"
        "The whole manual: man kavlo\n";
    return text;
}
