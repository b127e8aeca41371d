#include "cli/run.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <optional>
#include <string>

#include "cli/help.h"
#include "cli/options.h"
#include "cli/texts.h"
#include "commands/batch.h"
#include "commands/convert.h"
#include "commands/info.h"
#include "commands/pipe.h"
#include "commands/show.h"
#include "commands/to_picture.h"
#include "formats/output_formats.h"
#include "io/input.h"
#include "io/temporaries.h"
#include "picture/picture.h"

namespace {

constexpr int PipeSize = 1 << 20;  // the most a pipe may hold without privileges

constexpr char OutputClosed[] = "standard output is closed";

// Opens a standard descriptor that is closed at start on /dev/null, before
// any file is opened, so that no file takes its number: the input would
// become standard output, or an output file standard error. Returns whether
// standard output was closed.
bool OpenClosedStandardDescriptors() {
    bool outputClosed = false;
    // In order: open() takes the lowest free number, the one being filled.
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        if (fd == STDOUT_FILENO) outputClosed = true;
        if (open("/dev/null", O_RDWR) != fd) break;  // no /dev/null: nothing to be done
    }
    return outputClosed;
}

// The settings of each command, from the command line.

ConvertSettings ConvertSettingsOf(const Options& o) {
    ConvertSettings s;
    s.typeLetter = o.typeLetter;
    s.subLetter = o.subLetter;
    s.headerlessMode = o.headerlessMode;
    s.dumpGiven = o.dumpGiven;
    s.progress = o.progress;
    s.quiet = o.quiet;
    s.noText = o.noText;
    return s;
}

ToPictureSettings ToPictureSettingsOf(const Options& o) {
    ToPictureSettings s;
    s.headerlessMode = o.headerlessMode;
    s.dumpGiven = o.dumpGiven;
    s.nearest = o.nearest;
    s.progress = o.progress;
    s.quiet = o.quiet;
    return s;
}

BatchSettings BatchSettingsOf(const Options& o) {
    BatchSettings s;
    s.names = o.batchNames;
    s.outputFolder = o.outputFolder;
    s.jobs = o.jobs;
    s.update = o.update;
    s.progress = o.progress;
    s.quiet = o.quiet;
    s.toPicture = o.toPicture;
    s.conversion = ConvertSettingsOf(o);
    s.making = ToPictureSettingsOf(o);
    s.program = o.program;
    return s;
}

ExitStatus UsageError(const std::string& message) {
    PrintMessage(message);
    std::fputs(UsageLine, stderr);
    return ExitUsage;
}

// Writes `text` on standard output, where a reader asked for it (--help,
// --version): a failed write is a failure, not a silent exit 0.
ExitStatus PrintOnOutput(const std::string& text, bool outputClosed) {
    if (outputClosed) {
        PrintMessage(OutputClosed);
        return ExitFailure;
    }
    std::fputs(text.c_str(), stdout);
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        PrintMessage(SystemError("standard output", errno ? errno : EIO));
        return ExitFailure;
    }
    return ExitSuccess;
}

}  // namespace

int RealMain(int argc, char** argv) {
    const bool outputClosed = OpenClosedStandardDescriptors();
    // A closed pipe on the output, or a file grown past the size limit, must
    // show up as a failed write, not kill the program before it can say so.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    RemoveTemporariesOnSignals();

    Options options = ScanOptions(argc, argv);
    // Each -# makes both standard streams unbuffered and writes the format
    // table. Scanning itself prints nothing, so doing that here, before the
    // scan's own outcome, keeps the order the front end sees. A pipe on
    // standard input is made to hold 1 MB where the system lets it (else it
    // stays as it is): the front end then writes many requests ahead without
    // waiting, while each read still takes no byte beyond the current step.
    if (options.pipeMode) {
        if (outputClosed) {
            PrintMessage(OutputClosed);
            return ExitFailure;
        }
        std::setvbuf(stdin, nullptr, _IONBF, 0);
        fcntl(STDIN_FILENO, F_SETPIPE_SZ, PipeSize);
        std::setvbuf(stdout, nullptr, _IONBF, 0);
        for (int i = 0; i < options.pipeMode; i++) {
            if (!WritePipeFormatTable()) {
                PrintMessage(SystemError("standard output", errno));
                return ExitFailure;
            }
        }
    }
    switch (options.stop) {
        case Stop::Usage: std::fputs(UsageLine, stderr); return ExitSuccess;
        case Stop::Version: std::fputs(VersionLine, stderr); return ExitSuccess;
        case Stop::Help: return PrintOnOutput(HelpText(), outputClosed);
        case Stop::VersionOut: return PrintOnOutput(VersionLine, outputClosed);
        case Stop::UsageError: return UsageError(options.error);
        case Stop::None: break;
    }
    if (options.batch) return RunBatch(BatchSettingsOf(options));
    if (options.pipeMode) {
        // The input is always standard input, whatever names follow.
        return RunPipeMode(stdin, PipeSettings{options.progress, options.quiet, options.noText});
    }
    // Neither wait for a picture typed at a terminal nor fill one with binary.
    if (!options.inputName && isatty(STDIN_FILENO))
        return UsageError(options.program + ": no input name and standard input is a terminal");
    const bool writesOutput = options.typeLetter || options.toPicture;
    if (writesOutput && !options.outputName && isatty(STDOUT_FILENO))
        return UsageError(options.program +
                          ": standard output is a terminal; name an output file or redirect it");
    // --info and --show always write on standard output.
    const bool inspects = options.info || options.show;
    if (outputClosed && (inspects || (writesOutput && !options.outputName))) {
        PrintMessage(OutputClosed);
        return ExitFailure;
    }
    if (inspects)
        return options.info ? RunInfo(InfoSettings{options.infoNames, options.headerlessMode, options.dumpGiven})
                            : RunShow(ShowSettings{options.inputName, options.headerlessMode, options.dumpGiven,
                                                   options.quiet, options.showWidth});

    // Rows read in order come through a large buffer, in few system calls.
    // A format that seeks each row from the bottom up would refill it at
    // every seek, as would to-picture's readers, which seek too.
    const OutputFormat* format = FindOutputFormat(options.typeLetter);
    const bool inOrder = !options.toPicture && (!format || !format->seeksRows);
    std::optional<Input> input;
    try {
        input.emplace(options.inputName, inOrder ? InputReading::InOrder : InputReading::Default);
    } catch (...) {
        PrintFailure("");
        return ExitFailure;
    }
    if (options.toPicture)
        return ConvertImageToPicture(input->stream(), input->label(), options.outputName, ToPictureSettingsOf(options));
    return ConvertPictureToImage(input->stream(), input->label(), options.outputName, ConvertSettingsOf(options));
}
