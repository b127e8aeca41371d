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
    const OutputFormat* format = FindOutputFormat(settings.typeLetter);
    if (!format) {
        PrintSizeLine(picture, settings.quiet);
        if (!outputName && !settings.outputGiven) return;
        throw Failure("no output format chosen: give one of " + OutputFormatOptions() +
                      ", or an output name ending in one of " + OutputFormatExtensions());
    }
    if (std::string refusal = SizeRefusal(*format, picture.header, inputLabel); !refusal.empty())
        throw Failure(refusal);
    // Rows that go out bottom first are sought in the input. Rows from an
    // input that cannot be repositioned (a pipe) are read into memory first;
    // so are they in pipe mode, where the input is a stream of requests and
    // must end up just past this picture.
    HeldRows held;
    if (format->seeksRows &&
        (settings.fromRequests || std::fseek(picture.rows.stream, 0, SEEK_CUR) != 0))
        picture.rows.stream = HoldRows(held, picture.rows.stream, size_t(RowBytes(picture)), inputLabel);

    OutputFile output;
    output.care = settings.care;
    output.pipeTexts = settings.fromRequests;
    OpenOutput(output, outputName, regularInput);
    PrintSizeLine(picture, settings.quiet);
    if (format->notice && !settings.quiet) std::fputs(format->notice, stderr);
    // A failure leaves the output to its destructor, which removes what was
    // written: only part of a picture.
    WriteSettings writer;
    writer.identification = settings.noText ? nullptr : IdentificationText;
    writer.outputName = outputName;
    writer.outputIsFile = outputName != nullptr;
    writer.variant = settings.subLetter;
    writer.threads = settings.writerThreads;
    if (settings.progress) writer.progress = PrintProgress;
    writer.warning = PrintLibraryWarning;
    if (!settings.fromRequests) writer.warningUser = &output.name;
    // Pipe mode's front ends read the libraries' lines as they word them.
    if (settings.fromRequests) format->write(output.stream, picture, writer);
    else WriteNamingOutput(format->write, output.stream, picture, writer, output.name);
    // Pipe mode's input is the stream of requests: its times are no picture's.
    if (regularInput && !settings.fromRequests) {
        if (settings.preserve) SetOutputTimes(output, regularInput->st_atim, regularInput->st_mtim);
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
        std::optional<Picture> picture =
            ReadPicture(in, settings.headerlessMode, settings.dumpGiven, inputLabel, dump);
        if (!picture) throw Failure(NoPictureText(inputLabel));
        converting = true;
        struct stat input;
        PictureToImage(RegularInput(in, input), *picture, inputLabel, outputName, settings);
        status = ExitSuccess;
    } catch (...) {
        PrintFailure("");
    }
    if (converting && settings.progress) std::fputc('\n', stderr);
    return status;
}
