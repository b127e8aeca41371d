/*
 * Turns the stream it is given into one that can be sought, then chooses a reader by the first
 * bytes. MakeSeekable goes first and fills in the stream and its length; RecogniseInput reads from
 * that stream, hands the length to the signature test and rewinds, so the reader starts at byte 0.
 * The stream is either the caller's own or the temporary that `copy` owns.
 */
#include "formats/image_input.h"

#include <algorithm>
#include <cerrno>

#include "formats/signatures.h"
#include "picture/buffer_sizes.h"
#include "picture/failure.h"
#include "picture/header.h"

void MakeSeekable(FILE* in, const std::string& label, SeekableInput& input, bool fromPosition) {
    struct stat& info = input.info;
    const int fd = fileno(in);
    // A stream with no descriptor, such as one from fopencookie, gives -1 here and is copied;
    // `info` is then left unset.
    input.regular = fd >= 0 && fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    // With `fromPosition`, a file of 500 bytes standing at 100 fails this test and its last 400
    // are copied, so offset 0 is still the image's first byte.
    if (input.regular && (!fromPosition || std::ftell(in) == 0) && std::fseek(in, 0, SEEK_SET) == 0) {
        input.stream = in;
        input.size = uint64_t(info.st_size);
        return;
    }
    input.copy.reset(std::tmpfile());
    if (!input.copy) throw Failure(FailureKind::Write, SystemError("temporary file for " + label, errno));
    // fread stores at most the buffer's size and fwrite takes what it got:
    // any size copies the same bytes, a larger one in fewer calls.
    char buffer[BufferSize(1 << 16, 16)];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, in)) > 0) {
        if (std::fwrite(buffer, 1, got, input.copy.get()) != got)
            throw Failure(FailureKind::Write, SystemError("temporary file for " + label, errno));
        input.size += got;
    }
    if (std::ferror(in)) throw Failure(FailureKind::Read, SystemError(label, errno));
    // fwrite may only have filled the stream's buffer, so a full disk can first show at this
    // flush.
    if (std::fflush(input.copy.get()) != 0 || std::fseek(input.copy.get(), 0, SEEK_SET) != 0)
        throw Failure(FailureKind::Write, SystemError("temporary file for " + label, errno));
    input.stream = input.copy.get();
}

const InputFormat& RecogniseInput(const SeekableInput& input, const std::string& label, const SettingWords& words) {
    // fread stores at most its size; only the `got` bytes are looked at.
    uint8_t start[std::max(SignatureLength, InputTestLength)];
    const size_t got = std::fread(start, 1, sizeof start, input.stream);
    // Tested before the count, so that a failed read is not reported as an empty file.
    if (std::ferror(input.stream)) throw Failure(FailureKind::Read, SystemError(label, errno));
    if (std::fseek(input.stream, 0, SEEK_SET) != 0) throw Failure(FailureKind::Read, SystemError(label, errno));
    if (got == 0) throw Failure(FailureKind::NoPicture, label + ": is empty");
    if (HasPictureMagic(start, got))
        throw Failure(FailureKind::Image, label + ": is a screen picture already");
    const char* name = RecogniseFormat({start, got}, input.size);
    if (const InputFormat* format = FindInputFormat(name)) return *format;
    // The looser tests run only when the signature table named nothing, so they cannot override a
    // format it knows.
    if (!name)
        for (const InputFormat& format : InputFormats())
            if (format.beginsAs && format.beginsAs({start, got})) return format;
    if (name) {
        throw Failure(FailureKind::Image, label + ": is " + FormatArticle(name) + name + " file; " + words.readsImages +
                      " " + InputFormatList("and"));
    }
    throw Failure(FailureKind::Image, label + ": is not a " + InputFormatList("or") + " file");
}
