#include "options.h"

#include <cstdlib>
#include <cstring>

namespace {

std::string ProgramName(const char* argv0) {
    if (!argv0) return "kavlo";
    const char* slash = std::strrchr(argv0, '/');
    return slash ? slash + 1 : argv0;
}

// Applies one option letter that takes no argument. Returns false when the
// letter is not an option.
bool ApplyLetter(Options& o, char letter) {
    switch (letter) {
        case 'x': case 'X': case 'b': case 'B': case 'g': case 'G':
        case 'p': case 'P': case 's': case 'S': case 't':
            o.typeLetter = letter;  // -t keeps the sub-letter of an earlier -T
            return true;
        case 'v': o.progressChar = 13; return true;
        case '#': o.pipeMode++; return true;
        case 'V': o.stop = Stop::Version; return true;
        case 'h': case '!': o.stop = Stop::Usage; return true;
        default: return false;
    }
}

// Applies -T or -m. Returns false when the argument of -m is not a number.
bool ApplyArgument(Options& o, char letter, const char* argument) {
    if (letter == 'T') {
        o.typeLetter = 'T';
        o.subLetter = argument[0];
        return true;
    }
    // Automatic base, leading blanks and a sign; trailing text is ignored.
    // Text with no number at all is refused rather than read as mode 0,
    // which would convert a dump in colours the user did not ask for.
    char* end;
    long mode = std::strtol(argument, &end, 0);
    if (end == argument) return false;
    o.headerlessMode = uint8_t(mode);
    return true;
}

}  // namespace

Options ScanOptions(int argc, char** argv) {
    Options o;
    const std::string program = ProgramName(argc > 0 ? argv[0] : nullptr);
    int i = 1;
    for (; i < argc && o.stop == Stop::None; i++) {
        const char* word = argv[i];
        if (word[0] != '-' || word[1] == '\0') break;  // a name; "-" is a file name too
        if (word[1] == '-') {
            if (std::strcmp(word, "--help") == 0) o.stop = Stop::Usage;
            else if (std::strcmp(word, "--version") == 0) o.stop = Stop::Version;
            else i++;  // any other word of two hyphens ends the options
            if (o.stop == Stop::None) break;
            continue;
        }
        for (const char* p = word + 1; *p && o.stop == Stop::None; p++) {
            if (*p == 'T' || *p == 'm') {
                const char* argument = p[1] ? p + 1 : (i + 1 < argc ? argv[++i] : nullptr);
                if (!argument) {
                    o.stop = Stop::UsageError;
                    o.error = program + ": option requires an argument -- " + *p;
                    break;
                }
                if (!ApplyArgument(o, *p, argument)) {
                    o.stop = Stop::UsageError;
                    o.error = program + ": -m needs a number: '" + argument + "'";
                }
                break;
            }
            if (!ApplyLetter(o, *p)) {
                o.stop = Stop::UsageError;
                o.error = program + ": illegal option -- " + *p;
            }
        }
    }
    if (o.stop != Stop::None || o.pipeMode) return o;  // pipe mode takes no names

    int names = argc - i;
    if (names > 2) {
        o.stop = Stop::UsageError;
        o.error = program + ": more than two names (input and output) given";
        return o;
    }
    if (names >= 1) o.inputName = argv[i];
    if (names == 2) o.outputName = argv[i + 1];
    return o;
}
