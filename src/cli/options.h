// The command line: options in the usual single-letter style and long
// options, anywhere among the names (an input name and an output name, or
// a command's list of them).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "commands/messages.h"
#include "formats/encoding.h"
#include "formats/made_picture.h"
#include "formats/picture_input.h"
#include "io/name_filter.h"
#include "io/output.h"

// Why option scanning stopped the program before any conversion.
enum class Stop {
    None,        // go on and convert
    Usage,       // -h, -!: the usage line on standard error, status 0
    Version,     // -V: the version line on standard error, status 0
    Help,        // --help: the whole help on standard output, status 0
    VersionOut,  // --version: the version and licence on standard output, status 0
    UsageError,  // `error`, then the usage line, status 2
};

struct Command;

struct Options {
    std::string program = "kavlo";  // the name as invoked, up to its last '/' removed
    // The settings, by what they are about; each command takes the pieces it
    // needs. -m: the low 8 bits of its number, and that it was given.
    InputChoice input;
    // The row the last type option chose, once the scan is over (-t keeps
    // the variant of an earlier -T), or null; --no-text.
    WriteChoice write;
    OutputCare care;         // --sync; --no-clobber (keep); --preserve
    MessageChoice messages;  // --quiet; -v (progress)
    int pipeMode = 0;            // how many -# came before scanning stopped
    bool nearest = false;        // --nearest: colours outside the mode's palette move to its nearest
    // --fit, --size, --smooth and --dither; which of them were given, for
    // the checks once the scan is over.
    MakeShape shape;
    bool fitGiven = false, sizeGiven = false, smoothGiven = false, ditherGiven = false;
    // The Given bits (cli/command_table.h) of the options that choose a
    // command or go with one only, and the command they chose once they agree.
    unsigned given = 0;
    const Command* command = nullptr;
    const char* inputName = nullptr;   // none: standard input
    const char* outputName = nullptr;  // none: standard output
    bool outputGiven = false;          // an output name was given, "-" (standard output) too
    std::vector<const char*> names;    // every name, for a command that takes a list of them
    const char* outputFolder = nullptr;  // --dir: outputs go there, not beside their inputs
    const char* within = nullptr;        // --within: pipe mode's names are taken beneath this folder
    int jobs = 0;                        // --jobs; 0 for one per CPU the process may use
    bool update = false;                 // --update: skip outputs not older than their input
    const char* listFile = nullptr;      // --files-from: a file of input names ("-": standard input)
    bool nullSeparated = false;          // --null: the list's names end in NUL bytes
    bool recursive = false;              // --recursive: folders among the names are walked
    std::vector<NameRule> rules;         // --include and --exclude, in the order given
    const char* reportFile = nullptr;    // --report: one JSON line per input ("-": standard output)
    int showWidth = 0;                 // --width=N: the drawing's width in cells; 0 fits the terminal
    int thumbnailSize = 0;             // --thumbnail=SIZE: the thumbnail's longer side at most
    Stop stop = Stop::None;
    std::string error;  // the message that goes with Stop::UsageError
};

// Scans argv: single letters as the options string "#!hVxXbBgtpGT:PsSvm:"
// describes, and long options (`--name`, `--name=value`, `--name value`),
// wherever they stand among the names until "--", after which every word is
// a name. "-" is a name: standard input, or standard output as the output.
// Options act in order; -h, -V, --help, --version and a bad option stop the
// scan where they stand. The options then must agree with the command they
// choose (cli/command_table.h), and the names with what it takes.
Options ScanOptions(int argc, char** argv);

// One option as the help lists it.
struct OptionLine {
    std::vector<std::string> names;  // its spellings: "-h", "-!"; "--help"
    std::string argument;            // the name of its argument or value, or empty
    std::string text;                // what it does
    bool argumentJoined = false;     // the argument follows the name with no blank: "--dither[=METHOD]"
};

// Every option the scanner accepts, in the order the help lists them: the
// format letters (from the format table), the other letters, the long
// options, and "--". All come from the tables the scanner itself reads.
std::vector<OptionLine> OptionLines();
