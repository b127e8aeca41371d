#include "cli/options.h"

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "cli/command_table.h"
#include "commands/batch.h"
#include "commands/thumbnail.h"
#include "formats/output_formats.h"

namespace {

std::string ProgramName(const char* argv0) {
    if (!argv0) return "kavlo";
    const char* slash = std::strrchr(argv0, '/');
    return slash ? slash + 1 : argv0;
}

// Reads -m's argument: automatic base, leading blanks and a sign; trailing
// text is ignored. Text with no number at all is refused rather than read as
// mode 0, which would convert a dump in colours the user did not ask for.
std::string ApplyMode(Options& o, const char* argument) {
    char* end;
    long mode = std::strtol(argument, &end, 0);
    if (end == argument) return std::string("-m needs a number: '") + argument + "'";
    o.input.headerlessMode = uint8_t(mode);
    o.input.dumpGiven = true;
    return "";
}

// The option letters besides the formats' own, which come from the format
// table. `apply` returns the message of a refused argument, or an empty
// string.
struct LetterOption {
    const char* letters;   // letters that do the same
    const char* argument;  // the argument's name in the help; null: it takes none
    const char* help;
    std::string (*apply)(Options& o, const char* argument);
    unsigned given = 0;  // its Given bit, when it chooses a command or goes with one only
};

constexpr LetterOption LetterOptions[] = {
    {"m", "N", "the input is a dump in mode N: 0 (4 colours, default), 2 or 8; with --to-picture, the mode to write",
     ApplyMode},
    {"v", nullptr, "print a progress line for each row on standard error",
     [](Options& o, const char*) { o.messages.progress = true; return std::string(); }},
    {"#", nullptr, "pipe mode: serve a front end's requests on standard input",
     [](Options& o, const char*) { o.pipeMode++; return std::string(); }, GivenPipe},
    {"V", nullptr, "print the version line on standard error",
     [](Options& o, const char*) { o.stop = Stop::Version; return std::string(); }},
    {"h!", nullptr, "print the usage line on standard error",
     [](Options& o, const char*) { o.stop = Stop::Usage; return std::string(); }},
};

const LetterOption* FindLetterOption(char letter) {
    for (const LetterOption& option : LetterOptions)
        if (letter != '\0' && std::strchr(option.letters, letter)) return &option;
    return nullptr;
}

// Reads `value` as a whole number from 1 to `most`, nothing after it, into
// `out`. Returns the refusal ("--jobs needs a number from 1 to 64: 'x'"), or
// an empty string.
std::string ReadCount(const char* value, long most, const char* option, const char* noun, int& out) {
    char* end;
    errno = 0;
    long count = std::strtol(value, &end, 10);
    if (end == value || *end != '\0' || errno != 0 || count < 1 || count > most)
        return std::string(option) + " needs " + noun + " from 1 to " + std::to_string(most) + ": '" + value + "'";
    out = int(count);
    return "";
}

// --width=N: a whole number of cells, at most as many as a picture has
// pixels across.
std::string ApplyShowWidth(Options& o, const char* value) {
    return ReadCount(value, INT16_MAX, "--width", "a number", o.showWidth);
}

// --thumbnail=SIZE: a whole number of pixels, at most the longest side a
// picture has.
std::string ApplyThumbnailSize(Options& o, const char* value) {
    return ReadCount(value, MaxThumbnailSize, "--thumbnail", "a size", o.thumbnailSize);
}

// Long options: `--name`, or with a value `--name=value` or `--name value`.
// `apply` returns the message of a refused value, or an empty string.
struct LongOption {
    const char* name;
    const char* value;  // the value's name in the help; null: it takes none
    const char* help;
    std::string (*apply)(Options& o, const char* value);
    unsigned given = 0;  // its Given bit, when it chooses a command or goes with one only
    // The value may be left out, and then comes only after '=': `apply`
    // gets null without one.
    bool valueOptional = false;
};

// Reads `value` as WIDTHxHEIGHT, each a whole number from 1 to
// MaxPictureSide, into `width` and `height`; returns the refusal or an
// empty string.
std::string ReadSize(const char* value, const char* option, int& width, int& height) {
    const std::string refusal = std::string(option) + " needs a size WxH, each from 1 to " + std::to_string(MaxPictureSide) +
                                ": '" + value + "'";
    char* end;
    errno = 0;
    const long w = std::isdigit(static_cast<unsigned char>(value[0])) ? std::strtol(value, &end, 10) : 0;
    if (w < 1 || w > MaxPictureSide || errno != 0 || (*end != 'x' && *end != 'X')) return refusal;
    const char* second = end + 1;
    const long h = std::isdigit(static_cast<unsigned char>(second[0])) ? std::strtol(second, &end, 10) : 0;
    if (h < 1 || h > MaxPictureSide || errno != 0 || *end != '\0') return refusal;
    width = int(w);
    height = int(h);
    return "";
}

std::string ApplyFit(Options& o, const char* value) {
    o.fitGiven = true;
    o.shape.exactSize = false;
    return ReadSize(value, "--fit", o.shape.fitWidth, o.shape.fitHeight);
}

std::string ApplySize(Options& o, const char* value) {
    o.sizeGiven = true;
    o.shape.exactSize = true;
    return ReadSize(value, "--size", o.shape.fitWidth, o.shape.fitHeight);
}

// The methods of --dither, by name.
constexpr struct {
    const char* name;
    DitherMethod method;
} DitherNames[] = {
    {"floyd-steinberg", DitherMethod::FloydSteinberg},
    {"atkinson", DitherMethod::Atkinson},
    {"ordered", DitherMethod::Ordered},
    {"none", DitherMethod::None},
};

// --dither[=METHOD]: Floyd-Steinberg unless a method is named.
std::string ApplyDither(Options& o, const char* value) {
    o.ditherGiven = true;
    o.shape.dithered = true;
    if (!value) {
        o.shape.dither = DitherMethod::FloydSteinberg;
        return "";
    }
    std::string names;
    for (const auto& d : DitherNames) {
        if (std::strcmp(value, d.name) == 0) {
            o.shape.dither = d.method;
            return "";
        }
        names += std::string(names.empty() ? "" : ", ") + d.name;
    }
    return "--dither needs one of " + names + ": '" + value + "'";
}

// --jobs=N: a whole number from 1 to MaxJobs.
std::string ApplyJobs(Options& o, const char* value) {
    return ReadCount(value, MaxJobs, "--jobs", "a number", o.jobs);
}

std::string ApplyFilesFrom(Options& o, const char* value) {
    if (value[0] == '\0') return "--files-from needs a file name, or - for standard input";
    o.listFile = value;
    return "";
}

std::string ApplyReport(Options& o, const char* value) {
    if (value[0] == '\0') return "--report needs a file name, or - for standard output";
    o.reportFile = value;
    return "";
}

std::string ApplyWithin(Options& o, const char* value) {
    if (value[0] == '\0') return "--within needs a folder name";
    o.within = value;
    return "";
}

std::string ApplyDir(Options& o, const char* value) {
    if (value[0] == '\0') return "--dir needs a folder name";
    o.outputFolder = value;
    return "";
}

// --include=GLOB and --exclude=GLOB: a rule each, in the order given.
template <bool include>
std::string ApplyRule(Options& o, const char* value) {
    if (value[0] == '\0' || std::strspn(value, "/") == std::strlen(value))
        return std::string(include ? "--include" : "--exclude") + " needs a pattern: '" + value + "'";
    o.rules.push_back({include, value});
    return "";
}

// The `apply` of an option whose Given bit says all there is to say.
std::string Nothing(Options&, const char*) { return ""; }

// The `apply` of an option that only turns on the flag `field` of the
// settings `part` of the options.
template <auto part, auto field>
std::string TurnOn(Options& o, const char*) {
    o.*part.*field = true;
    return "";
}

// The same for a flag of the options themselves.
template <bool Options::*flag>
std::string TurnOnOwn(Options& o, const char*) {
    o.*flag = true;
    return "";
}

constexpr LongOption LongOptions[] = {
    {"help", nullptr, "print this help on standard output",
     [](Options& o, const char*) { o.stop = Stop::Help; return std::string(); }},
    {"version", nullptr, "print the version and the licence on standard output",
     [](Options& o, const char*) { o.stop = Stop::VersionOut; return std::string(); }},
    {"quiet", nullptr, "print no size line and no GIF notice", TurnOn<&Options::messages, &MessageChoice::quiet>},
    {"no-text", nullptr, "write no text in the file (GIF comment, PNG and TIFF Software)", TurnOn<&Options::write, &WriteChoice::noText>},
    {"batch", nullptr, "convert every name to a file of its own, named for the format", Nothing,
     GivenBatch},
    {"dir", "DIR", "with --batch, put the outputs in the folder DIR, made if only it is missing; implies --batch", ApplyDir, GivenBatch},
    {"jobs", "N", "with --batch, convert N pictures at a time (default: one per CPU)", ApplyJobs, GivenJobs},
    {"update", nullptr, "with --batch, skip a picture whose output is not older than it",
     TurnOnOwn<&Options::update>, GivenJobs},
    {"files-from", "FILE", "with --batch, also convert the names in FILE, one a line (-: standard input); "
     "implies --batch", ApplyFilesFrom, GivenBatch},
    {"null", nullptr, "with --files-from, the names end in NUL bytes, not newlines",
     TurnOnOwn<&Options::nullSeparated>, GivenJobs},
    {"recursive", nullptr, "with --batch, convert the pictures in each named folder's tree, passing over "
     "other files, mirrored under --dir, where each name from --files-from keeps its folders too; implies --batch",
     TurnOnOwn<&Options::recursive>, GivenBatch},
    {"include", "GLOB", "with --recursive, take the files and folders GLOB matches (with -m only those); "
     "the first --include or --exclude that matches decides", ApplyRule<true>, GivenJobs},
    {"exclude", "GLOB", "with --recursive, leave out the files and folders GLOB matches", ApplyRule<false>,
     GivenJobs},
    {"report", "FILE", "with --batch, write one JSON line per input to FILE (-: standard output)",
     ApplyReport, GivenJobs},
    {"no-clobber", nullptr, "with --batch, keep an output that exists", TurnOn<&Options::care, &OutputCare::keep>, GivenJobs},
    {"preserve", nullptr, "with --batch, give each output its input's access and modification times",
     TurnOn<&Options::care, &OutputCare::preserve>, GivenJobs},
    {"within", "DIR", "with -#, take every request's name beneath the folder DIR and refuse one that leads "
     "out of it", ApplyWithin, GivenWithin},
    {"sync", nullptr, "make each output durable (fsync) before its rename, and its folder after",
     TurnOn<&Options::care, &OutputCare::sync>},
    {"info", nullptr, "print what each named input holds, one JSON line each", Nothing, GivenInfo},
    {"show", nullptr, "draw the picture on the terminal in its colours", Nothing, GivenShow},
    {"width", "N", "with --show: draw N cells across", ApplyShowWidth, GivenWidth},
    {"thumbnail", "SIZE", "write a PNG of the picture at most SIZE pixels on its longer side",
     ApplyThumbnailSize, GivenThumbnail},
    {"to-picture", nullptr, "make a screen picture of a PNG, GIF, TIFF, BMP, PCX, JPEG or WebP picture", Nothing,
     GivenToPicture},
    {"nearest", nullptr, "with --to-picture, move other colours to the nearest palette colour",
     TurnOnOwn<&Options::nearest>, GivenNearest},
    {"fit", "WxH", "with --to-picture, scale the image to fit inside W x H screen pixels, its shape kept",
     ApplyFit},
    {"size", "WxH", "with --to-picture, scale the image to exactly W x H screen pixels", ApplySize},
    {"smooth", nullptr, "with --fit or --size, enlarge smoothly, not by repeating pixels",
     [](Options& o, const char*) { o.smoothGiven = o.shape.smooth = true; return std::string(); }},
    {"dither", "[=METHOD]", "with --to-picture, dither to the mode's colours (implies --nearest): "
     "floyd-steinberg (default), atkinson, ordered or none; without -m, in the mode that looks closest",
     ApplyDither, 0, true},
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
        if (option.valueOptional) {
            value = equals ? equals + 1 : nullptr;
        } else if (option.value) {
            value = equals ? equals + 1 : (i + 1 < argc ? argv[++i] : nullptr);
            if (!value) return "option '--" + name + "' needs a value";
        } else if (equals) {
            return "option '--" + name + "' takes no value";
        }
        o.given |= option.given;
        return option.apply(o, value);
    }
    return "unknown option '--" + name + "'";
}

// The type options as the scan meets them; the row they choose is looked up
// once the scan is over.
struct TypeLetters {
    char type = 0;  // the last type letter, as given: x X b B g G t T p P s S
    char sub = 0;   // the first character of the last -T argument
};

// Applies the letters of one word after its hyphen; a letter with an
// argument takes the rest of the word or else the next one. Returns the
// message of a usage error, or an empty string.
std::string ApplyLetters(Options& o, TypeLetters& typed, const char* letters, int argc, char** argv, int& i) {
    for (const char* p = letters; *p && o.stop == Stop::None; p++) {
        const LetterOption* option = FindLetterOption(*p);
        const bool takesArgument = IsArgumentLetter(*p) || (option && option->argument);
        if (takesArgument) {
            const char* argument = p[1] ? p + 1 : (i + 1 < argc ? argv[++i] : nullptr);
            if (!argument) return std::string("option requires an argument -- ") + *p;
            if (option) {
                o.given |= option->given;
                return option->apply(o, argument);
            }
            typed.type = *p;
            typed.sub = argument[0];
            o.given |= GivenType;
            return "";
        }
        if (option) {
            o.given |= option->given;
            std::string error = option->apply(o, nullptr);
            if (!error.empty()) return error;
        } else if (FindOutputFormat(*p)) {
            typed.type = *p;  // -t keeps the sub-letter of an earlier -T
            o.given |= GivenType;
        } else {
            return std::string("illegal option -- ") + *p;
        }
    }
    return "";
}

}  // namespace

namespace {

// The first fault of --fit, --size, --smooth and --dither together, or an
// empty string. They go with to-picture only, alone or in a batch.
std::string ShapeFault(Options& o) {
    if ((o.fitGiven || o.sizeGiven || o.smoothGiven || o.ditherGiven) && !(o.given & GivenToPicture))
        return "--fit, --size, --smooth and --dither work only with --to-picture";
    if (o.fitGiven && o.sizeGiven) return "--fit and --size cannot be used together";
    if (o.smoothGiven && !o.fitGiven && !o.sizeGiven) return "--smooth needs --fit or --size";
    if (o.ditherGiven) o.nearest = true;
    return "";
}

// A name on the command line: "-" is standard input, or standard output in
// the output's place; "./-" names a file called "-".
const char* StreamOrName(const char* name) { return std::strcmp(name, "-") == 0 ? nullptr : name; }

}  // namespace

Options ScanOptions(int argc, char** argv) {
    Options o;
    o.program = ProgramName(argc > 0 ? argv[0] : nullptr);
    // Options are taken wherever they stand among the names, as GNU
    // programs take them; "--" ends them, so that a name beginning with a
    // hyphen can still be given. "-" alone is a name.
    std::vector<const char*> names;
    TypeLetters typed;
    bool optionsEnded = false;
    for (int i = 1; i < argc && o.stop == Stop::None; i++) {
        const char* word = argv[i];
        if (optionsEnded || word[0] != '-' || word[1] == '\0') {
            names.push_back(word);
            continue;
        }
        if (word[1] == '-' && word[2] == '\0') {
            optionsEnded = true;
            continue;
        }
        std::string error = word[1] == '-' ? ApplyLongOption(o, word + 2, argc, argv, i)
                                           : ApplyLetters(o, typed, word + 1, argc, argv, i);
        if (!error.empty()) {
            o.stop = Stop::UsageError;
            o.error = o.program + ": " + error;
        }
    }
    if (o.stop != Stop::None) return o;
    o.write.format = FindOutputFormat(typed.type, typed.sub);
    if (std::string error = FindCommandFault(o.given); !error.empty()) {
        o.stop = Stop::UsageError;
        o.error = o.program + ": " + error;
        return o;
    }
    if (std::string error = ShapeFault(o); !error.empty()) {
        o.stop = Stop::UsageError;
        o.error = o.program + ": " + error;
        return o;
    }
    const Command& command = ChosenCommand(o.given);
    if (command.names == Names::Ignored) {  // pipe mode takes no names
        o.command = &command;
        return o;
    }
    const size_t count = names.size();
    const bool fits = command.names == Names::AtMostOne    ? count <= 1
                      : command.names == Names::AtMostTwo  ? count <= 2
                      : command.names == Names::AtLeastOne ? count >= 1
                                                           : true;
    if (!fits) {
        o.stop = Stop::UsageError;
        o.error = o.program + ": " + command.namesText;
        return o;
    }
    o.command = &command;
    if (command.names == Names::Any || command.names == Names::AtLeastOne) o.names = names;
    if (count >= 1) o.inputName = StreamOrName(names[0]);
    if (count == 2 && command.names == Names::AtMostTwo) {
        o.outputName = StreamOrName(names[1]);
        o.outputGiven = true;
    }
    return o;
}

std::vector<OptionLine> OptionLines() {
    std::vector<OptionLine> lines;
    for (const OutputFormat& f : OutputFormats()) {
        if (!IsDefaultRow(f)) continue;
        OptionLine line{{std::string("-") + f.letter}, "", std::string("write ") + f.name};
        const char upper = char(std::toupper(static_cast<unsigned char>(f.letter)));
        if (upper != f.argumentLetter) line.names.push_back(std::string("-") + upper);
        lines.push_back(line);
    }
    for (const OutputFormat& f : OutputFormats())
        if (IsDefaultRow(f) && f.argumentLetter)
            lines.push_back({{std::string("-") + f.argumentLetter}, "C",
                             std::string("write ") + f.name + ", variant C: " + f.variants});
    for (const LetterOption& option : LetterOptions) {
        OptionLine line{{}, option.argument ? option.argument : "", option.help};
        for (const char* p = option.letters; *p; p++) line.names.push_back(std::string("-") + *p);
        lines.push_back(line);
    }
    for (const LongOption& option : LongOptions)
        lines.push_back({{std::string("--") + option.name}, option.value ? option.value : "", option.help,
                         option.valueOptional});
    lines.push_back({{"--"}, "", "end the options; the names follow"});
    return lines;
}
