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
    if (!line.argument.empty()) names += " " + line.argument;
    // The names padded to NameColumns, a blank before and after: 17 bytes
    // and a NUL for every option, the longest spelling being "--to-picture".
    // snprintf never stores past sizeof start; it would cut names over 60.
    char start[64];
    std::snprintf(start, sizeof start, "  %-*s ", NameColumns, names.c_str());
    return start + line.text + "\n";
}

}  // namespace

std::string HelpText() {
    std::string names;
    const std::span<const OutputFormat> formats = OutputFormats();
    for (size_t i = 0; i < formats.size(); i++)
        names += (i == 0 ? "" : i + 1 < formats.size() ? ", " : " or ") + std::string(formats[i].name);
    std::string text;
    for (const Command& command : Commands())
        text += std::string(text.empty() ? "Usage: " : "       ") + "kavlo " + command.usage + "\n";
    text +=
        "Converts a stored screen picture to " + names + ".\n"
        "With no INFILE the picture is read from standard input, with no OUTFILE\n"
        "written to standard output. With --batch each PICTURE is converted to a\n"
        "file of its own, its extension replaced by the format's. --info and\n"
        "--show convert nothing: they say what each input holds, and draw a\n"
        "picture on the terminal. --to-picture goes the other way: it makes a\n"
        "screen picture of a PNG, GIF, TIFF, BMP or PCX picture of up to 8 colours.\n"
        "\n"
        "Options:\n";
    for (const OptionLine& line : OptionLines()) text += OptionLineText(line);
    text += "\nFormats (letter, name, extension):\n";
    for (const OutputFormat& f : formats) {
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
