#include "commands/pipe.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>

#include "commands/convert.h"
#include "formats/output_formats.h"
#include "formats/picture_input.h"
#include "io/request_input.h"
#include "io/row_sources.h"
#include "picture/buffer_sizes.h"

void (*TestHookReviewRequestHeader)(PictureHeader& header) = nullptr;

namespace {

// The longest request line, its newline included.
constexpr size_t MaxRequestLine = 511;

// A line seen whole in the pipe is left there with its header, as bytes
// seen, which are taken into request_input.cpp's buffer of MaxSeen.
static_assert(MaxRequestLine + PictureHeaderSize <= MaxSeen, "the bytes seen of a request fit their buffer");

// What messages about a request's picture call it; the request's own prefix
// names its output file.
const std::string PictureLabel = "picture";

struct RequestLine {
    std::string bytes;      // as read, with the newline when there is one
    bool complete = false;  // ends with a newline
    std::string after;      // bytes read past the newline: the start of the header
};

// Each read of a request line asks for at most this many bytes. Should the
// newline be the first of them, the rest are the picture's header, which is
// read whole next in any case: so no byte past the header is ever taken.
constexpr size_t LineRead = 1 + PictureHeaderSize;

// Reads bytes through the next newline from the unbuffered input, appending
// to `line` those before it and the newline itself, until `line` holds
// `limit` bytes. Bytes read past the newline go to `after`. Returns whether
// the newline was found.
bool ReadThroughNewline(FILE* in, std::string& line, size_t limit, std::string& after) {
    // Each read stores at most LineRead bytes, and `after` gets those past
    // the newline, at most LineRead - 1: the header, no more. The size is
    // what keeps a read from passing the header, so it is the same in every
    // build.
    char chunk[LineRead];
    while (line.size() < limit) {
        size_t got = std::fread(chunk, 1, std::min(LineRead, limit - line.size()), in);
        if (got == 0) return false;
        const char* newline = static_cast<const char*>(std::memchr(chunk, '\n', got));
        if (newline) {
            line.append(chunk, size_t(newline - chunk) + 1);
            after.assign(newline + 1, size_t(chunk + got - newline - 1));
            return true;
        }
        line.append(chunk, got);
    }
    return false;
}

// Reads a request line, at most MaxRequestLine bytes. Returns false at the
// end of input before any byte. A line already waiting whole in the pipe,
// with the header after it, is taken by the next read along with the first
// rows; one whose header is still to come is read with it in one read; one
// not all there yet is read in pieces, each of which may end in the header.
bool ReadRequestLine(RequestInput& input, RequestLine& line) {
    // The bytes seen of a request that read no rows.
    if (!TakeSeenBytes(input)) return false;
    // The longest line and its header: a peek copies at most sizeof waiting.
    char waiting[MaxRequestLine + PictureHeaderSize];
    size_t seen = PeekRequestInput(input, waiting, sizeof waiting);
    if (const void* newline = std::memchr(waiting, '\n', std::min(seen, MaxRequestLine))) {
        // At most MaxRequestLine: the newline is among the first that many.
        size_t length = size_t(static_cast<const char*>(newline) - waiting) + 1;
        if (seen >= length + PictureHeaderSize) {
            line.bytes.assign(waiting, length);
            line.after.assign(waiting + length, PictureHeaderSize);
            line.complete = true;
            input.seen = length + PictureHeaderSize;
            return true;
        }
        char bytes[MaxRequestLine + PictureHeaderSize];  // fread stores length + header, at most this
        size_t got = std::fread(bytes, 1, length + PictureHeaderSize, input.in);
        // The line's bytes were waiting, and only this process takes any.
        if (got >= length) {
            line.bytes.assign(bytes, length);
            line.after.assign(bytes + length, got - length);
            line.complete = true;
            return true;
        }
        line.bytes.assign(bytes, got);
    }
    line.complete = ReadThroughNewline(input.in, line.bytes, MaxRequestLine, line.after);
    return !line.bytes.empty();
}

// Drops the rest of a line that is too long, however long it is.
void DropThroughNewline(FILE* in, RequestLine& line) {
    std::string dropped;
    while (!ReadThroughNewline(in, dropped, MaxRequestLine, line.after) && !dropped.empty())
        dropped.clear();
}

// Reads and drops n bytes, or as many as the input still holds.
void SkipBytes(RequestInput& input, long n) {
    // Each read stores at most sizeof buffer and asks for no byte past the
    // n: the size only decides how many reads it takes.
    char buffer[BufferSize(65536, 64)];
    while (n > 0) {
        size_t got = ReadRequestBytes(input, buffer, size_t(std::min<long>(n, long(sizeof buffer))));
        if (got == 0) return;
        n -= long(got);
    }
}

std::string Hex(unsigned char byte) {
    char hex[8];  // "0xFF" and its NUL at most
    std::snprintf(hex, sizeof hex, "0x%02X", byte);
    return hex;
}

std::string ShowLetter(char letter) {
    auto c = static_cast<unsigned char>(letter);
    if (std::isprint(c)) return std::string("'") + letter + "'";
    return Hex(c);
}

bool IsControl(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }

// Refuses, before anything is opened, a request that no writer can serve,
// and a name no front end means: a control byte would cut the name (NUL) or
// hide in it, and a CR before the newline is a CR LF line end.
void CheckRequest(const RequestLine& line, const std::string& name, const ConvertSettings& request) {
    if (!line.complete)
        throw Failure(FailureKind::Argument, "request line has no newline within " + std::to_string(MaxRequestLine) + " bytes");
    if (name.empty()) throw Failure(FailureKind::Argument, "output: the request line names no file");
    if (name.back() == '\r')
        throw Failure(FailureKind::Argument, "output: the name ends with a carriage return: the front end sends CR LF line ends, "
                      "and a request line ends with LF alone");
    for (char c : name)
        if (IsControl(static_cast<unsigned char>(c)))
            throw Failure(FailureKind::Argument, "output: the name holds the control byte " + Hex(static_cast<unsigned char>(c)));
    if (!request.write.format)
        throw Failure(FailureKind::Argument, "type letter " + ShowLetter(line.bytes[0]) + " names no format");
}

enum class Outcome {
    Converted,
    Failed,      // reported; the stream is still in step
    EndOfInput,  // no further request
    StreamLost,  // reported; where the next request begins is unknown
};

Outcome ServeRequest(RequestInput& input, const struct stat* regularInput, const PipeSettings& settings) {
    FILE* in = input.in;
    RequestLine line;
    if (!ReadRequestLine(input, line)) return Outcome::EndOfInput;
    if (line.bytes.size() == MaxRequestLine && !line.complete) DropThroughNewline(in, line);

    ConvertSettings request;
    request.messages = settings.messages;
    request.write = settings.write;
    request.write.format = FindOutputFormat(line.bytes[0], line.bytes.size() > 1 ? line.bytes[1] : 0);
    request.care = settings.care;
    request.fromRequests = true;
    size_t nameEnd = line.bytes.size() - (line.complete ? 1 : 0);
    const std::string name = nameEnd > 2 ? line.bytes.substr(2, nameEnd - 2) : "";
    const std::string prefix = "request \"" + name + "\": ";

    std::optional<Picture> picture;
    try {
        picture = ReadPictureHeader(in, PictureLabel, line.after);
    } catch (...) {
        PrintFailure(prefix);
        return Outcome::StreamLost;
    }
    if (!picture) return Outcome::EndOfInput;  // a line with no picture after it is dropped
    if (picture->hasHeader && TestHookReviewRequestHeader) TestHookReviewRequestHeader(picture->header);
    const PictureHeader& h = picture->header;
    if (!picture->hasHeader || h.height < 0 || h.bytesPerLine < 0) {
        std::string fault = !picture->hasHeader ? "picture has no header"
                            : h.height < 0 ? NegativeFieldText(PictureLabel, "height", h.height)
                                           : NegativeFieldText(PictureLabel, "bytesPerLine", h.bytesPerLine);
        PrintMessage(prefix + fault + ": its end cannot be found, so the run stops");
        return Outcome::StreamLost;
    }

    // As outside pipe mode, with -v a conversion that got past the checks
    // ends with a newline, after any message.
    bool converting = false, converted = false;
    RowsAhead ahead;
    try {
        picture->rows.stream = OpenRowsAhead(ahead, input, RowBytes(*picture), PictureLabel);
        CheckRequest(line, name, request);
        CheckPicture(*picture, PictureLabel, CommandLineWords);
        converting = true;
        PictureToImage(regularInput, *picture, PictureLabel, name.c_str(), request);
        converted = true;
    } catch (...) {
        PrintFailure(prefix);
    }
    if (converting && settings.messages.progress) std::fputc('\n', stderr);
    // Whatever became of the request, the next one starts after these rows.
    SkipBytes(input, RowBytes(*picture) - RowBytesTaken(ahead));
    return converted ? Outcome::Converted : Outcome::Failed;
}

}  // namespace

bool WritePipeFormatTable() {
    const std::string& table = PipeFormatTable();
    ssize_t written = write(STDOUT_FILENO, table.data(), table.size());
    if (written >= 0 && written < ssize_t(table.size())) errno = EIO;
    return written == ssize_t(table.size());
}

ExitStatus RunPipeMode(FILE* in, const PipeSettings& settings) {
    ExitStatus status = ExitSuccess;
    // The input stays the same stream for the whole run.
    struct stat info;
    const struct stat* regularInput = RegularInput(in, info);
    RequestInput input(in);
    Outcome outcome;
    while ((outcome = ServeRequest(input, regularInput, settings)) != Outcome::EndOfInput) {
        if (outcome == Outcome::StreamLost) break;
        if (outcome == Outcome::Failed) status = ExitFailure;
    }
    // Whoever reads the input next finds it just past the last header read.
    TakeSeenBytes(input);
    if (outcome == Outcome::StreamLost) return ExitFailure;
    if (std::ferror(in)) {
        PrintMessage(SystemError("standard input", errno ? errno : EIO));
        return ExitFailure;
    }
    return status;
}
