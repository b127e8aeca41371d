#include "commands/convert.h"

#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "formats/output_formats.h"
#include "io/output.h"
#include "formats/picture_input.h"

namespace {

// The progress hook with -v: "done/height" and a carriage return after each
// row, so each line overwrites the one before.
void PrintProgress(void* /*user*/, int done, int height) {
    std::fprintf(stderr, "%d/%d\r", done, height);
    std::fflush(stderr);
}

// The warning hook: a library's warning line after the name of the output
// it is about, `user` (a std::string), as one message; with no name (pipe
// mode, whose front ends read the line as the library words it) the line
// alone.
void PrintLibraryWarning(void* user, const char* line) {
    if (user) PrintMessage(*static_cast<const std::string*>(user) + ": " + line);
    else std::fprintf(stderr, "%s\n", line);
}

}  // namespace

void PrintSizeLine(const Picture& picture, bool quiet) {
    if (quiet) return;
    const PictureHeader& h = picture.header;
    std::fprintf(stderr, "Size %d x %d (%d), %d\n", h.width, h.height, h.bytesPerLine,
                 picture.mode->colours);
}

int UsableProcessors() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set);
    return std::max(1, int(std::thread::hardware_concurrency()));
}

const struct stat* RegularInput(FILE* in, struct stat& info) {
    return fstat(fileno(in), &info) == 0 && S_ISREG(info.st_mode) ? &info : nullptr;
}

void PictureToImage(const struct stat* regularInput, Picture& picture, const std::string& inputLabel,
                    const char* outputName, const ConvertSettings& settings, OutputFacts* facts) {
    const OutputFormat* format = settings.write.format;
    if (!format) {
        PrintSizeLine(picture, settings.messages.quiet);
        if (!outputName && !settings.outputGiven) return;
        throw Failure(FailureKind::Argument, "no output format chosen: give one of " + OutputFormatOptions() +
                      ", or an output name ending in one of " + OutputFormatExtensions());
    }
    // Rows that go out bottom first are sought in the input. Rows from an
    // input that cannot be repositioned (a pipe) are read into memory first;
    // so are they in pipe mode, where the input is a stream of requests and
    // must end up just past this picture.
    HeldRows held;
    // Only such a format asks: a seek, even by nothing, drops what the
    // input's buffer holds, and the rows would be read again.
    const bool rowsSeekable =
        !format->seeksRows || (!settings.fromRequests && std::fseek(picture.rows.stream, 0, SEEK_CUR) == 0);
    PrepareEncoding(picture, *format, inputLabel, held, rowsSeekable);

    OutputFile output;
    output.care = settings.care;
    output.pipeTexts = settings.fromRequests;
    OpenOutput(output, outputName, regularInput);
    PrintSizeLine(picture, settings.messages.quiet);
    if (format->notice && !settings.messages.quiet) std::fputs(format->notice, stderr);
    // A failure leaves the output to its destructor, which removes what was
    // written: only part of a picture.
    WriteHooks hooks;
    if (settings.messages.progress) hooks.progress = PrintProgress;
    hooks.warning = PrintLibraryWarning;
    if (!settings.fromRequests) hooks.warningUser = &output.name;
    // Pipe mode's front ends read the libraries' lines as they word them.
    EncodePicture(output.stream, picture, settings.write, hooks, outputName, output.seekable,
                  settings.fromRequests ? nullptr : &output.name);
    // Pipe mode's input is the stream of requests: its times are no picture's.
    if (regularInput && !settings.fromRequests) {
        if (settings.care.preserve) SetOutputTimes(output, regularInput->st_atim, regularInput->st_mtim);
        if (picture.rows.readError || (picture.hasHeader && picture.rows.missing > 0))
            MarkOutputIncomplete(output, *regularInput);
    }
    FinishOutput(output);
    if (output.kept) {  // a file came to the name meanwhile, and stays
        if (facts) facts->kept = true;
        return;
    }
    if (facts) {
        facts->written = true;
        facts->digest = output.digest;
    }

    CheckRowsRead(picture, inputLabel);
}

ExitStatus ConvertPictureToImage(FILE* in, const std::string& inputLabel, const char* outputName,
                                 const ConvertSettings& settings) {
    // With -v every conversion that got past the picture check ends with a
    // newline, after any message, so the last progress line stays readable.
    bool converting = false;
    ExitStatus status = ExitFailure;
    try {
        HeldRows dump;
        Picture picture = OpenPicture(in, settings.input, inputLabel, dump, CommandLineWords);
        converting = true;
        struct stat input;
        PictureToImage(RegularInput(in, input), picture, inputLabel, outputName, settings);
        status = ExitSuccess;
    } catch (...) {
        status = PrintFailure("");
    }
    if (converting && settings.messages.progress) std::fputc('\n', stderr);
    return status;
}
