#include "convert.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <new>

#include "formats.h"
#include "picture_input.h"
#include "texts.h"

namespace {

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

void CheckNotPicture(const char* outputName) {
    if (!outputName) return;
    // Not blocking on a FIFO, and not reading anything but a regular file;
    // an output that cannot be read is left for its open to report.
    int fd = open(outputName, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    struct stat info;
    uint8_t magic[2];
    bool picture = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
                   read(fd, magic, sizeof magic) == ssize_t(sizeof magic) &&
                   (magic[0] << 8 | magic[1]) == PictureMagic;
    close(fd);
    if (picture)
        throw Failure(std::string("output: ") + outputName + " holds a screen picture; not overwritten");
}

void ConvertPicture(FILE* in, Picture& picture, const std::string& inputLabel,
                    const char* outputName, const Options& options) {
    const Format* format = FindFormat(options.typeLetter);
    if (!format) {
        PrintSizeLine(picture);
        if (!outputName) return;
        throw Failure("no output format chosen: give one of " + FormatOptions());
    }
    CheckNotInput(in, outputName);
    CheckNotPicture(outputName);
    // Rows that go out bottom first are sought in the input. Rows from an
    // input that cannot be repositioned (a pipe) are read into memory first;
    // so are they in pipe mode, where the input is a stream of requests and
    // must end up just past this picture.
    if (format->seeksRows &&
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
        if (format->opensByName && outputName) {
            FILE* created = out;
            out = nullptr;
            CloseOutput(created, outputName);  // created or emptied; the library reopens it by name
        }
        if (format->notice) format->notice();
        try {
            format->write(WriteTarget{out, outputName, options.subLetter, IdentificationText}, picture);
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
        std::optional<Picture> picture = ReadPicture(in, options.headerlessMode, options.dumpGiven, inputLabel);
        if (!picture) throw Failure("input: holds no picture");
        converting = true;
        ConvertPicture(in, *picture, inputLabel, outputName, options);
        status = ExitSuccess;
    } catch (...) {
        PrintFailure("");
    }
    if (converting && ProgressChar != 0) std::fputc('\n', stderr);
    return status;
}
