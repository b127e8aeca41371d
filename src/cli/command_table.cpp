#include "cli/command_table.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <array>
#include <cstdio>
#include <optional>
#include <string>

#include "cli/options.h"
#include "cli/run.h"
#include "cli/texts.h"
#include "commands/batch.h"
#include "commands/convert.h"
#include "commands/info.h"
#include "commands/pipe.h"
#include "commands/show.h"
#include "commands/thumbnail.h"
#include "commands/to_picture.h"
#include "formats/output_formats.h"
#include "io/input.h"

namespace {

// The settings of each command, from the command line.

ConvertSettings ConvertSettingsOf(const Options& o) {
    return ConvertSettings{
        .input = o.input, .write = o.write, .care = o.care, .messages = o.messages, .outputGiven = o.outputGiven};
}

// -m names the mode to write.
ToPictureSettings ToPictureSettingsOf(const Options& o) {
    return ToPictureSettings{
        .mode = o.input, .nearest = o.nearest, .shape = o.shape, .messages = o.messages, .care = o.care, .limits = {}};
}

// Neither waits for a picture typed at a terminal nor fills one with
// binary, nor writes on a standard output that was closed at start. Returns
// the exit status of the refusal, or nothing to go on. `writesOutput`: the
// command writes a file, on standard output unless the output is named;
// `inspects`: it always writes on standard output.
std::optional<ExitStatus> RefuseStandardStreams(const Options& options, bool writesOutput, bool inspects,
                                                bool outputClosed) {
    if (!options.inputName && isatty(STDIN_FILENO))
        return UsageError(options.program + ": no input name and standard input is a terminal");
    if (writesOutput && !options.outputName && isatty(STDOUT_FILENO))
        return UsageError(options.program +
                          ": standard output is a terminal; name an output file or redirect it");
    if (outputClosed && (inspects || (writesOutput && !options.outputName))) {
        PrintMessage(OutputClosed);
        return ExitFailure;
    }
    return std::nullopt;
}

// Opens the input `name` (standard input when null) into `input`; false,
// the failure reported, when it cannot be opened.
bool OpenInput(std::optional<Input>& input, const char* name, InputReading reading) {
    try {
        input.emplace(name, reading);
        return true;
    } catch (...) {
        PrintFailure("");
        return false;
    }
}

// One input, named or standard input, to one output: a screen picture
// converted to an image, or with `toPicture` an image made a screen picture.
ExitStatus ConvertOneInput(const Options& options, bool toPicture, bool outputClosed) {
    const bool writesOutput = options.write.format || toPicture || options.outputGiven;
    if (auto refused = RefuseStandardStreams(options, writesOutput, false, outputClosed)) return *refused;

    // Rows read in order come through a large buffer, in few system calls.
    // A format that seeks each row from the bottom up would refill it at
    // every seek, as would to-picture's readers, which seek too.
    const OutputFormat* format = options.write.format;
    const bool inOrder = !toPicture && (!format || !format->seeksRows);
    std::optional<Input> input;
    if (!OpenInput(input, options.inputName, inOrder ? InputReading::InOrder : InputReading::Default))
        return ExitFailure;
    if (toPicture)
        return ConvertImageToPicture(input->stream(), input->label(), options.outputName,
                                     ToPictureSettingsOf(options));
    // One picture: its writer may use every processor.
    ConvertSettings settings = ConvertSettingsOf(options);
    settings.write.threads = UsableProcessors();
    return ConvertPictureToImage(input->stream(), input->label(), options.outputName, settings);
}

// With no type letter, the output's name chooses the format by its
// extension, as the format's batch outputs are named.
ExitStatus RunConvert(const Options& options, bool outputClosed) {
    if (options.write.format || !options.outputName) return ConvertOneInput(options, false, outputClosed);
    Options named = options;
    named.write.format = FindOutputFormatForName(options.outputName);
    return ConvertOneInput(named, false, outputClosed);
}

ExitStatus RunToPicture(const Options& options, bool outputClosed) {
    return ConvertOneInput(options, true, outputClosed);
}

ExitStatus RunPipe(const Options& options, bool) {
    // The input is always standard input, whatever names follow.
    PipeSettings settings{.messages = options.messages, .write = options.write, .care = options.care};
    settings.write.threads = UsableProcessors();
    if (!options.within) return RunPipeMode(stdin, settings);
    // Opened once: every request's name is then taken beneath this folder,
    // wherever its name comes to lead meanwhile.
    const int within = open(options.within, O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (within < 0) {
        PrintMessage(SystemError(std::string("--within ") + options.within, errno));
        return ExitFailure;
    }
    settings.care.within = within;
    settings.care.withinName = options.within;
    const ExitStatus status = RunPipeMode(stdin, settings);
    close(within);
    return status;
}

ExitStatus RunBatchCommand(const Options& options, bool outputClosed) {
    if (options.names.empty() && !options.listFile)
        return UsageError(options.program + ": --batch needs at least one input name, or --files-from");
    if (options.nullSeparated && !options.listFile)
        return UsageError(options.program + ": --null goes with --files-from");
    if (!options.rules.empty() && !options.recursive)
        return UsageError(options.program + ": --include and --exclude go with --recursive");
    // A walk would make every file of the tree a dump: the rules say which are.
    const bool toPicture = options.given & GivenToPicture;
    if (options.recursive && options.input.dumpGiven && !toPicture &&
        std::none_of(options.rules.begin(), options.rules.end(), [](const NameRule& r) { return r.include; }))
        return UsageError(options.program + ": -m with --recursive needs --include to name the dumps");
    const bool reportOnOutput = options.reportFile && std::string(options.reportFile) == "-";
    if (reportOnOutput && outputClosed) {
        PrintMessage(OutputClosed);
        return ExitFailure;
    }
    BatchSettings s;
    s.names = options.names;
    s.listFile = options.listFile;
    s.nullSeparated = options.nullSeparated;
    s.recursive = options.recursive;
    s.rules = options.rules;
    s.reportFile = options.reportFile;
    s.care = options.care;
    s.version = SoftwareText;  // as --version names it, and the PNG's Software text
    s.outputFolder = options.outputFolder;
    s.jobs = options.jobs;
    s.update = options.update;
    s.messages = options.messages;
    s.toPicture = toPicture;
    s.conversion = ConvertSettingsOf(options);
    s.making = ToPictureSettingsOf(options);
    s.program = options.program;
    return RunBatch(s);
}

// --info and --show always write on standard output.
ExitStatus RunInfoCommand(const Options& options, bool outputClosed) {
    if (auto refused = RefuseStandardStreams(options, false, true, outputClosed)) return *refused;
    // A "-" after the first name reads standard input too.
    for (const char* name : options.names)
        if (std::strcmp(name, "-") == 0 && isatty(STDIN_FILENO))
            return UsageError(options.program + ": - names standard input, which is a terminal");
    return RunInfo(InfoSettings{options.names, options.input});
}

ExitStatus RunShowCommand(const Options& options, bool outputClosed) {
    if (auto refused = RefuseStandardStreams(options, false, true, outputClosed)) return *refused;
    return RunShow(ShowSettings{options.inputName, options.input, options.messages.quiet, options.showWidth});
}

// --thumbnail writes a PNG file, on standard output unless it is named.
ExitStatus RunThumbnailCommand(const Options& options, bool outputClosed) {
    if (auto refused = RefuseStandardStreams(options, true, false, outputClosed)) return *refused;
    std::optional<Input> input;
    if (!OpenInput(input, options.inputName, InputReading::InOrder)) return ExitFailure;
    ThumbnailSettings s;
    s.size = options.thumbnailSize;
    s.input = options.input;
    s.messages = options.messages;
    s.noText = options.write.noText;
    return ConvertPictureToThumbnail(input->stream(), input->label(), options.outputName, s);
}

std::string LacksTypeLetter() { return "--batch needs a type letter: one of " + OutputFormatOptions(); }

constexpr char AloneText[] =
    "--info, --show and converting (-#, --batch, --to-picture or a type option) exclude one another";

constexpr Command CommandTable[] = {
    {.name = "convert",
     .usage = "[OPTION]... [INFILE [OUTFILE]]",
     .chosenBy = GivenType,
     .names = Names::AtMostTwo,
     .namesText = "more than two names (input and output) given",
     .run = RunConvert},
    {.name = "pipe",
     .usage = "-# [OPTION]...",
     .chosenBy = GivenPipe,
     .takes = GivenType,
     .options = GivenWithin,
     .optionsAlone = "--within goes with -#",
     .names = Names::Ignored,
     .run = RunPipe},
    {.name = "batch",
     .usage = "TYPE --batch [OPTION]... PICTURE...  (or --files-from=FILE)",
     .chosenBy = GivenBatch,
     .takes = GivenType | GivenToPicture,
     .refusals = {{GivenPipe, "-# and --batch cannot be used together"}},
     .options = GivenJobs,
     .optionsAlone = "--jobs, --update, --null, --include, --exclude, --report, --no-clobber and "
                     "--preserve need --batch, --dir or --files-from",
     .needs = GivenType | GivenToPicture,
     .lacking = LacksTypeLetter,
     .names = Names::Any,
     .run = RunBatchCommand},
    {.name = "info",
     .usage = "--info [-m N] [NAME]...",
     .chosenBy = GivenInfo,
     .refusals = {{AnyOtherCommand, AloneText}},
     .names = Names::Any,
     .run = RunInfoCommand},
    {.name = "show",
     .usage = "--show [-m N] [--width N] [--quiet] [NAME]",
     .chosenBy = GivenShow,
     .refusals = {{AnyOtherCommand, AloneText}},
     .options = GivenWidth,
     .optionsAlone = "--width goes with --show",
     .names = Names::AtMostOne,
     .namesText = "--show takes one name",
     .run = RunShowCommand},
    {.name = "thumbnail",
     .usage = "--thumbnail SIZE [-m N] [OPTION]... [INFILE [OUTFILE]]",
     .chosenBy = GivenThumbnail,
     .refusals = {{AnyOtherCommand, "--thumbnail writes a PNG thumbnail and goes with no other command"}},
     .names = Names::AtMostTwo,
     .namesText = "more than two names (input and output) given",
     .run = RunThumbnailCommand},
    {.name = "to-picture",
     .usage = "--to-picture [-m N] [--nearest] [--fit WxH | --size WxH] [--dither[=METHOD]] [OPTION]... [INFILE [OUTFILE]]",
     .chosenBy = GivenToPicture,
     .refusals = {{GivenType, "--to-picture writes a screen picture and takes no output format"},
                  {GivenPipe, "--to-picture does not work in pipe mode (-#)"}},
     .options = GivenNearest,
     .optionsAlone = "--nearest works only with --to-picture",
     .names = Names::AtMostTwo,
     .namesText = "more than two names (input and output) given",
     .run = RunToPicture},
};

constexpr size_t CommandCount = std::size(CommandTable);

// Whether `a` and `b`, both given, go together: one takes the other.
constexpr bool GoTogether(const Command& a, const Command& b) {
    return (a.takes & b.chosenBy) || (b.takes & a.chosenBy);
}

// The refusal `refusing` has for `other`, or null.
constexpr const Refusal* RefusalFor(const Command& refusing, const Command& other) {
    for (const Refusal& r : refusing.refusals)
        if (r.text && (r.commands & other.chosenBy)) return &r;
    return nullptr;
}

// A command goes alone when it refuses every other.
constexpr bool Alone(const Command& c) {
    return std::any_of(std::begin(c.refusals), std::end(c.refusals),
                       [](const Refusal& r) { return r.text && r.commands == AnyOtherCommand; });
}

// Every two commands that do not go together have a message for it, and
// each command has a message for each check it makes.
constexpr bool EveryFaultHasItsMessage() {
    for (const Command& a : CommandTable) {
        if ((a.options && !a.optionsAlone) || (a.needs && !a.lacking)) return false;
        const bool counted = a.names == Names::AtMostOne || a.names == Names::AtMostTwo ||
                             a.names == Names::AtLeastOne;
        if (counted && !a.namesText) return false;
        for (const Command& b : CommandTable)
            if (&a != &b && !GoTogether(a, b) && !RefusalFor(a, b) && !RefusalFor(b, a)) return false;
    }
    return true;
}
static_assert(EveryFaultHasItsMessage(), "every refused command line has its message");

constexpr int CheckingRank(const Command& c) { return Alone(c) ? 0 : c.takes ? 2 : 1; }

constexpr std::array<const Command*, CommandCount> CheckingOrder() {
    std::array<const Command*, CommandCount> order{};
    size_t n = 0;
    for (int rank = 0; rank <= 2; rank++)
        for (const Command& c : CommandTable)
            if (CheckingRank(c) == rank) order[n++] = &c;
    return order;
}

constexpr std::array<const Command*, CommandCount> CheckingOrderTable = CheckingOrder();

}  // namespace

std::span<const Command> Commands() { return CommandTable; }

std::string FindCommandFault(unsigned given) {
    for (const Command* c : CheckingOrderTable) {
        const bool chosen = given & c->chosenBy;
        if (!chosen) {
            if (given & c->options) return c->optionsAlone;
            continue;
        }
        // In the order of its refusals, then of the table: the first
        // command chosen beside it that it refuses and that does not take it.
        for (const Refusal& r : c->refusals) {
            if (!r.text) continue;
            for (const Command& other : CommandTable)
                if (&other != c && (given & other.chosenBy) && (r.commands & other.chosenBy) &&
                    !GoTogether(*c, other))
                    return r.text;
        }
        if (c->needs && !(given & c->needs)) return c->lacking();
    }
    return "";
}

const Command& ChosenCommand(unsigned given) {
    for (const Command& c : CommandTable) {
        if (!(given & c.chosenBy)) continue;
        bool takesTheOthers = true;
        for (const Command& other : CommandTable)
            if (&other != &c && (given & other.chosenBy) && !(c.takes & other.chosenBy))
                takesTheOthers = false;
        if (takesTheOthers) return c;
    }
    return CommandTable[0];
}
