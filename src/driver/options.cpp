#include "options.h"

#include <cstdlib>
#include <cstring>

#include "formats.h"

namespace {

std::string ProgramName(const char* argv0) {
    if (!argv0) return "kavlo";
    const char* slash = std::strrchr(argv0, '/');
    return slash ? slash + 1 : argv0;
}

// Applies one option letter that takes no argument. Returns false when the
// letter is not an option.
bool ApplyLetter(Options& o, char letter) {
    if (FindFormat(letter)) {
        o.typeLetter = letter;  // -t keeps the sub-letter of an earlier -T
        return true;
    }
    switch (letter) {
        case 'v': o.progressChar = 13; return true;
        case '#': o.pipeMode++; return true;
        case 'V': o.stop = Stop::Version; return true;
        case 'h': case '!': o.stop = Stop::Usage; return true;
        default: return false;
    }
}

// Applies -T or -m. Returns false when the argument of -m is not a number.
bool ApplyArgument(Options& o, char letter, const char* argument) {
    if (letter != 'm') {
        o.typeLetter = letter;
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
    o.dumpGiven = true;
    return true;
}

// Long options: `--name`, or with a value `--name=value` or `--name value`.
// `apply` returns the message of a refused value, or an empty string.
struct LongOption {
    const char* name;
    bool takesValue;
    std::string (*apply)(Options& o, const char* value);
};

constexpr LongOption LongOptions[] = {
    {"help", false, [](Options& o, const char*) { o.stop = Stop::Usage; return std::string(); }},
    {"version", false, [](Options& o, const char*) { o.stop = Stop::Version; return std::string(); }},
};

// Applies the long option `word` (after its two hyphens), taking its value
// from the next argument when it needs one and has no '='. Returns the
// message of a usage error, or an empty string.
std::string ApplyLongOption(Options& o, const char* word, int argc, char** argv, int& i) {
    const char* equals = std::strchr(word, '=');
    const std::string name(word, equals ? size_t(equals - word) : std::strlen(word));
    for (const LongOption& option : LongOptions) {
        if (name != option.name) continue;
        const char* value = nullptr;
        if (option.takesValue) {
            value = equals ? equals + 1 : (i + 1 < argc ? argv[++i] : nullptr);
            if (!value) return "option '--" + name + "' needs a value";
        } else if (equals) {
            return "option '--" + name + "' takes no value";
        }
        return option.apply(o, value);
    }
    return "unknown option '--" + name + "'";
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
            if (word[2] == '\0') {  // "--" ends the options
                i++;
                break;
            }
            std::string error = ApplyLongOption(o, word + 2, argc, argv, i);
            if (!error.empty()) {
                o.stop = Stop::UsageError;
                o.error = program + ": " + error;
            }
            continue;
        }
        for (const char* p = word + 1; *p && o.stop == Stop::None; p++) {
            if (*p == 'm' || IsArgumentLetter(*p)) {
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
