#include "convert.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <memory>
#include <new>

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

// Whether `name` is the regular file that `out` writes, not a device, a pipe
// or a link to one: a file that a failed conversion may remove.
bool IsOwnFile(FILE* out, const char* name) {
    struct stat opened, named;
    return fstat(fileno(out), &opened) == 0 && S_ISREG(opened.st_mode) && lstat(name, &named) == 0 &&
           S_ISREG(named.st_mode) && opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

void PrintSizeLine(const Picture& picture) {
    const PictureHeader& h = picture.header;
    std::fprintf(stderr, "Size %d x %d (%d), %d\n", h.width, h.height, h.bytesPerLine,
                 picture.mode->colours);
}

// The TIFF compression code a -T sub-letter chooses: p PackBits, n none,
// anything else (none given too) LZW.
uint16_t TIFFCompression(char subLetter) {
    switch (Fold(subLetter)) {
        case 'p': return 32773;
        case 'n': return 1;
        default: return 5;
    }
}

// `out` is null for TIFF to a named file, which libtiff creates itself.
void CallWriter(char typeLetter, FILE* out, Picture& picture, const char* outputName,
                char subLetter) {
    const PictureHeader& h = picture.header;
    const ColourMode& m = *picture.mode;
    switch (Fold(typeLetter)) {
        case 'x':
            WritePCX(out, picture.rows, h.width, h.height, h.bytesPerLine, m.red, m.green, m.blue,
                     m.colours, IdentificationText, m.expand);
            break;
        case 'p':
            WritePNG(out, picture.rows, h.width, h.height, h.bytesPerLine, m.red, m.green, m.blue,
                     m.colours, m.expand);
            break;
        case 't':
            WriteTIFF(outputName, picture.rows, h.width, h.height, h.bytesPerLine, m.red, m.green,
                      m.blue, m.colours, TIFFCompression(subLetter), IdentificationText,
                      m.expand);
            break;
        case 'g':
            // WriteGIF's -1 is the stream's error indicator, which
            // CloseOutput then reports as the one failure of the conversion.
            PrintGIFNotice();
            WriteGIF(out, picture.rows, h.width, h.height, h.bytesPerLine, m.red, m.green, m.blue,
                     m.colours, IdentificationText, m.expand);
            break;
        case 's':
            WriteEPS(out, picture.rows, h.width, h.height, h.bytesPerLine, m.red, m.green, m.blue,
                     m.colours, m.expand);
            break;
        case 'b':
            WriteBMP(out, picture.rows, h.width, h.height, h.bytesPerLine, m.red, m.green, m.blue,
                     m.colours, m.expand);
            break;
        default:
            break;  // ScanOptions and the pipe mode's request check leave no other letter here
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

}  // namespace

void ConvertPicture(FILE* in, Picture& picture, const std::string& inputLabel,
                    const char* outputName, const Options& options) {
    if (options.typeLetter == 0) {
        PrintSizeLine(picture);
        if (!outputName) return;
        throw Failure("no output format chosen: give one of -x -b -g -p -s -t -T");
    }
    CheckNotInput(in, outputName);
    // BMP rows go out bottom first and are sought in the input. Rows from an
    // input that cannot be repositioned (a pipe) are read into memory first;
    // so are they in pipe mode, where the input is a stream of requests and
    // must end up just past this picture.
    if (Fold(options.typeLetter) == 'b' &&
        (options.pipeMode || std::fseek(picture.rows.stream, 0, SEEK_CUR) != 0))
        HoldRowsInMemory(picture, inputLabel);

    // The buffer must be given: with none, the C library picks its own small
    // one whatever size is asked for. It outlives the stream, closed below.
    std::unique_ptr<char[]> outputBuffer(new char[OutputBufferSize]);
    FILE* out = outputName ? std::fopen(outputName, "wb") : stdout;
    if (!out) throw Failure(SystemError("output", errno));
    std::setvbuf(out, outputBuffer.get(), _IOFBF, OutputBufferSize);

    const bool removable = outputName && IsOwnFile(out, outputName);

    PrintSizeLine(picture);
    try {
        if (Fold(options.typeLetter) == 't' && outputName) {
            FILE* created = out;
            out = nullptr;
            CloseOutput(created, outputName);  // created or emptied; libtiff reopens it by name
        }
        try {
            CallWriter(options.typeLetter, out, picture, outputName, options.subLetter);
        } catch (...) {
            if (out) std::fclose(out);
            throw;
        }
        if (out) CloseOutput(out, outputName);
    } catch (...) {
        // What was written is only part of a picture: no file is better.
        if (removable) std::remove(outputName);
        throw;
    }

    if (picture.rows.readError) throw Failure(SystemError(inputLabel, picture.rows.readError));
    if (picture.hasHeader && picture.rows.missing > 0)
        throw Failure(inputLabel + ": input ends " + std::to_string(picture.rows.missing) +
                      " bytes before the end of the picture");
}

bool IsTypeLetter(char typeLetter) {
    switch (Fold(typeLetter)) {
        case 'x': case 'b': case 'g': case 'p': case 's': case 't': return true;
        default: return false;
    }
}

void PrintFailure(const std::string& prefix) {
    try {
        throw;
    } catch (const Failure& failure) {
        std::fprintf(stderr, "%s%s\n", prefix.c_str(), failure.what());
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "%sout of memory\n", prefix.c_str());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s%s\n", prefix.c_str(), error.what());
    }
}

ExitStatus ConvertInput(FILE* in, const std::string& inputLabel, const char* outputName,
                        const Options& options) {
    // With -v every conversion that got past the picture check ends with a
    // newline, after any message, so the last progress line stays readable.
    bool converting = false;
    ExitStatus status = ExitFailure;
    try {
        std::optional<Picture> picture = ReadPicture(in, options.headerlessMode, inputLabel);
        if (!picture) return ExitSuccess;  // an empty input holds no picture
        converting = true;
        ConvertPicture(in, *picture, inputLabel, outputName, options);
        status = ExitSuccess;
    } catch (...) {
        PrintFailure("");
    }
    if (converting && ProgressChar != 0) std::fputc('\n', stderr);
    return status;
}
