#include "cli/run.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>

#include "cli/command_table.h"
#include "cli/help.h"
#include "cli/options.h"
#include "cli/texts.h"
#include "commands/pipe.h"
#include "io/temporaries.h"

namespace {

constexpr int PipeSize = 1 << 20;  // the most a pipe may hold without privileges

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

ExitStatus UsageError(const std::string& message) {
    PrintMessage(message);
    std::fputs(UsageLine, stderr);
    return ExitUsage;
}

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
        case Stop::VersionOut: return PrintOnOutput(VersionText, outputClosed);
        case Stop::UsageError: return UsageError(options.error);
        case Stop::None: break;
    }
    return options.command->run(options, outputClosed);
}
