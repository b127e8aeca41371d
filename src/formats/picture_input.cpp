#include "formats/picture_input.h"

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cerrno>
#include <cstring>

#include "formats/signatures.h"
#include "picture/failure.h"
#include "picture/pack_row.h"

namespace {

// The kind of a refusal of what has been read from `in`: a read that failed
// on the way, after the bytes looked at, is the failure rather than what
// those bytes were.
FailureKind RefusalKind(FILE* in) { return std::ferror(in) ? FailureKind::Read : FailureKind::Refused; }

void CheckDumpSize(FILE* in, long size, const std::string& label) {
    if (size > MaxDumpLines * DumpBytesPerLine)
        throw Failure(RefusalKind(in), label + ": headerless dump is longer than " + std::to_string(MaxDumpLines) +
                      " lines of " + std::to_string(DumpBytesPerLine) + " bytes");
}

// Reads the rest of a non-repositionable input into `dump`, which already
// holds the bytes read for the header check, and points the rows at it. One
// byte more than the longest dump tells that the input is too long.
void ReadWholeDump(FILE* in, Picture& picture, HeldRows& dump, const std::string& label) {
    constexpr size_t Limit = size_t(MaxDumpLines) * DumpBytesPerLine;
    picture.rows.stream = HoldRows(dump, in, Limit + 1, label);
    CheckDumpSize(in, long(dump.bytes.size()), label);
}

// Refuses a headerless input that is a file of another format, unless the
// user has said it is a dump.
void CheckNotOtherFormat(FILE* in, const uint8_t* bytes, size_t got, std::optional<uint64_t> fileSize,
                         bool dumpGiven, const std::string& label) {
    if (dumpGiven) return;
    const char* name = RecogniseFormat({bytes, got}, fileSize);
    if (!name) return;
    throw Failure(RefusalKind(in), label + ": is " + FormatArticle(name) + name + " file, not a screen picture");
}

// Reads the first bytes of a picture into `bytes`, after the `taken` ones
// already read, and, when they begin with the magic, takes the header fields
// from them. Returns how many bytes there are: 0 means there is no picture.
// Fewer bytes than a header that agree with the magic are refused, unless
// `incompleteRefused` is false: they are then no header, as other bytes are.
// `bytes` is the header, its size the format's; at most that much is copied
// and read into it. Pipe mode's `taken`, the bytes read past a request
// line's newline, is never longer: its reads stop at the header's end.
size_t ReadHeaderBytes(FILE* in, uint8_t (&bytes)[PictureHeaderSize], Picture& picture,
                       const std::string& label, std::string_view taken = {}, bool incompleteRefused = true) {
    size_t got = std::min(taken.size(), sizeof bytes);
    std::copy_n(taken.begin(), got, bytes);
    got += std::fread(bytes + got, 1, sizeof bytes - got, in);
    if (got == 0) {
        if (std::ferror(in)) throw Failure(FailureKind::Read, SystemError(label, errno));
        return 0;
    }
    picture.rows.stream = in;
    // A short input that could still be the start of a header is not
    // guessed at: its fields are unknown.
    if (incompleteRefused && IsIncompleteHeader(bytes, got))
        throw Failure(RefusalKind(in), label + ": incomplete header (" + std::to_string(got) + " of " +
                      std::to_string(PictureHeaderSize) + " bytes)");
    if (std::optional<PictureHeader> header = ParsePictureHeader(bytes, got)) {
        picture.hasHeader = true;
        picture.header = *header;
    }
    return got;
}

}  // namespace

std::optional<Picture> ReadPicture(FILE* in, const InputChoice& choice, const std::string& label, HeldRows& dump,
                                   const SettingWords& words, std::optional<InputSpan> span) {
    uint8_t bytes[PictureHeaderSize] = {};
    Picture picture;
    size_t got = ReadHeaderBytes(in, bytes, picture, label);
    if (got == 0) return std::nullopt;

    if (!picture.hasHeader) {
        const bool dumpGiven = choice.dumpGiven;
        const uint8_t headerlessMode = choice.headerlessMode;
        struct stat info;
        if (span && std::fseek(in, span->start, SEEK_SET) == 0) {
            CheckNotOtherFormat(in, bytes, got, span->size, dumpGiven, label);
            CheckDumpSize(in, long(std::min<uint64_t>(span->size, uint64_t(LONG_MAX))), label);
            picture.header = DumpHeader(span->size, headerlessMode);
        } else if (fstat(fileno(in), &info) == 0 && S_ISREG(info.st_mode) && std::fseek(in, 0, SEEK_SET) == 0) {
            CheckNotOtherFormat(in, bytes, got, uint64_t(info.st_size), dumpGiven, label);
            CheckDumpSize(in, long(info.st_size), label);
            picture.header = DumpHeader(uint64_t(info.st_size), headerlessMode);
        } else {
            // Without the size only BMP goes unknown, and it is looked for
            // again once the whole input has been read.
            CheckNotOtherFormat(in, bytes, got, std::nullopt, dumpGiven, label);
            dump.bytes.assign(bytes, bytes + got);
            ReadWholeDump(in, picture, dump, label);
            CheckNotOtherFormat(in, bytes, got, dump.bytes.size(), dumpGiven, label);
            picture.header = DumpHeader(dump.bytes.size(), headerlessMode);
        }
    }
    CheckPicture(picture, label, words);
    return picture;
}

Picture OpenPicture(FILE* in, const InputChoice& choice, const std::string& label, HeldRows& dump,
                    const SettingWords& words, std::optional<InputSpan> span) {
    std::optional<Picture> picture = ReadPicture(in, choice, label, dump, words, span);
    if (!picture) throw Failure(FailureKind::NoPicture, NoPictureText(label));
    return *picture;
}

std::string LackingHeader(const uint8_t* bytes, size_t got, std::optional<uint64_t> fileSize) {
    if (got == 0) return "an empty file";
    if (ParsePictureHeader(bytes, got)) return "";
    if (const char* name = RecogniseFormat({bytes, got}, fileSize))
        return FormatArticle(name) + std::string(name) + " file, not a screen picture";
    return "no picture header";
}

std::optional<Picture> ReadPictureWithHeader(FILE* in, const std::string& label, const SettingWords& words,
                                             std::string& lacking) {
    // The header's bytes also tell the other formats whose signatures fit
    // in them, which names the file in `lacking`; the rest (WebP, whose
    // signature is 12 bytes) are said to have no picture header.
    uint8_t bytes[PictureHeaderSize] = {};
    Picture picture;
    const size_t got = ReadHeaderBytes(in, bytes, picture, label, {}, false);
    if (!picture.hasHeader) {
        // BMP is known by its size as well.
        struct stat info;
        const bool sized = got > 0 && fstat(fileno(in), &info) == 0 && S_ISREG(info.st_mode);
        lacking = LackingHeader(bytes, got, sized ? std::optional<uint64_t>(uint64_t(info.st_size)) : std::nullopt);
        return std::nullopt;
    }
    CheckPicture(picture, label, words);
    return picture;
}

void CheckRowsRead(const Picture& picture, const std::string& label) {
    if (picture.rows.readError) throw Failure(FailureKind::Read, SystemError(label, picture.rows.readError));
    if (picture.hasHeader && picture.rows.missing > 0)
        throw Failure(FailureKind::Truncated, label + ": input ends " + std::to_string(picture.rows.missing) +
                      " bytes before the end of the picture");
}

std::optional<Picture> ReadPictureHeader(FILE* in, const std::string& label, std::string_view taken) {
    uint8_t bytes[PictureHeaderSize] = {};
    Picture picture;
    if (ReadHeaderBytes(in, bytes, picture, label, taken) == 0) return std::nullopt;
    return picture;
}
