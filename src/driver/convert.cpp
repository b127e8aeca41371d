#include "convert.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>

#include "picture_input.h"
#include "texts.h"
#include "writers.h"

namespace {

char Fold(char letter) { return char(std::tolower(static_cast<unsigned char>(letter))); }

// Large output writes: fewer system calls for pictures of many megabytes.
constexpr size_t OutputBufferSize = 1 << 20;

// Refuses an output that is the input file itself: opening it for writing
// would empty the picture before it is read.
void CheckNotInput(FILE* in, const char* outputName) {
    struct stat input, output;
    if (fstat(fileno(in), &input) != 0 || !S_ISREG(input.st_mode)) return;
    int found = outputName ? stat(outputName, &output) : fstat(STDOUT_FILENO, &output);
    if (found == 0 && input.st_dev == output.st_dev && input.st_ino == output.st_ino)
        throw Failure("output: is the same file as the input");
}

void PrintSizeLine(const Picture& picture) {
    const PictureHeader& h = picture.header;
    std::fprintf(stderr, "Size %d x %d (%d), %d\n", h.width, h.height, h.bytesPerLine,
                 picture.mode->colours);
}

void CallWriter(char typeLetter, FILE* out, Picture& picture) {
    const PictureHeader& h = picture.header;
    const ColourMode& m = *picture.mode;
    switch (Fold(typeLetter)) {
        case 'x':
            WritePCX(out, picture.rows, h.width, h.height, h.bytesPerLine, m.red, m.green, m.blue,
                     m.colours, IdentificationText, m.expand);
            break;
        case 'b':
            WriteBMP(out, picture.rows, h.width, h.height, h.bytesPerLine, m.red, m.green, m.blue,
                     m.colours, m.expand);
            break;
        default:
            break;  // ScanOptions and PendingFormat leave no other letter here
    }
}

// Flushes and closes the output, turning a failed write into a Failure.
void CloseOutput(FILE* out, const char* outputName) {
    bool failed = std::fflush(out) != 0 || std::ferror(out);
    int error = errno;
    if (std::fclose(out) != 0 && !failed) {
        failed = true;
        error = errno;
    }
    if (failed)
        throw Failure(SystemError(outputName ? outputName : "standard output", error ? error : EIO));
}

ExitStatus Convert(FILE* in, Picture& picture, const std::string& inputLabel,
                   const char* outputName, const Options& options) {
    if (options.typeLetter == 0) {
        PrintSizeLine(picture);
        if (!outputName) return ExitSuccess;
        throw Failure("no output format chosen: give one of -x -b -g -p -s -t -T");
    }
    CheckNotInput(in, outputName);
    // BMP rows go out bottom first and are sought in the input; rows from an
    // input that cannot be repositioned (a pipe) are read into memory first.
    if (Fold(options.typeLetter) == 'b' && std::fseek(picture.rows.stream, 0, SEEK_CUR) != 0)
        HoldRowsInMemory(picture, inputLabel);

    FILE* out = outputName ? std::fopen(outputName, "wb") : stdout;
    if (!out) throw Failure(SystemError("output", errno));
    std::setvbuf(out, nullptr, _IOFBF, OutputBufferSize);

    PrintSizeLine(picture);
    try {
        CallWriter(options.typeLetter, out, picture);
    } catch (...) {
        std::fclose(out);
        throw;
    }
    CloseOutput(out, outputName);

    if (picture.rows.readError) throw Failure(SystemError(inputLabel, picture.rows.readError));
    if (picture.hasHeader && picture.rows.missing > 0)
        throw Failure(inputLabel + ": input ends " + std::to_string(picture.rows.missing) +
                      " bytes before the end of the picture");
    return ExitSuccess;
}

}  // namespace

const char* PendingFormat(char typeLetter) {
    switch (Fold(typeLetter)) {
        case 'g': return "GIF";
        case 'p': return "PNG";
        case 's': return "EPS";
        case 't': return "TIFF";
        default: return nullptr;
    }
}

ExitStatus ConvertPicture(FILE* in, const std::string& inputLabel, const char* outputName,
                          const Options& options) {
    // With -v every conversion that got past the picture check ends with a
    // newline, after any message, so the last progress line stays readable.
    bool converting = false;
    ExitStatus status = ExitFailure;
    try {
        std::optional<Picture> picture = ReadPicture(in, options.headerlessMode, inputLabel);
        if (!picture) return ExitSuccess;  // an empty input holds no picture
        converting = true;
        status = Convert(in, *picture, inputLabel, outputName, options);
    } catch (const Failure& failure) {
        std::fprintf(stderr, "%s\n", failure.what());
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "out of memory\n");
    }
    if (converting && ProgressChar != 0) std::fputc('\n', stderr);
    return status;
}
