#include "picture_input.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "failure.h"
#include "signatures.h"

namespace {

int16_t BigEndian16(const uint8_t* p) { return int16_t(uint16_t(p[0] << 8 | p[1])); }

// Bytes of a stored row that `width` pixels occupy in a mode.
long NeededBytes(int width, int colours) {
    long groups = (long(width) + 7) / 8;
    return colours == 2 ? groups : 2 * groups;
}

// A read-only stream over bytes in memory that, like a file, can be sought
// past its end, where reads then find nothing. (fmemopen refuses such seeks.)
// It keeps the vector's buffer, which survives moves of the vector itself.
struct HeldBytes {
    const uint8_t* data;
    off64_t size;
    off64_t position;
};

ssize_t ReadHeld(void* cookie, char* buffer, size_t size) {
    auto* held = static_cast<HeldBytes*>(cookie);
    if (held->position >= held->size) return 0;
    size_t n = std::min(size, size_t(held->size - held->position));
    std::memcpy(buffer, held->data + held->position, n);
    held->position += off64_t(n);
    return ssize_t(n);
}

int SeekHeld(void* cookie, off64_t* offset, int whence) {
    auto* held = static_cast<HeldBytes*>(cookie);
    off64_t base = whence == SEEK_SET ? 0
                   : whence == SEEK_CUR ? held->position
                                        : held->size;
    if (*offset < -base) return -1;
    held->position = base + *offset;
    *offset = held->position;
    return 0;
}

int CloseHeld(void* cookie) {
    delete static_cast<HeldBytes*>(cookie);
    return 0;
}

FILE* OpenHeldRows(const std::vector<uint8_t>& bytes) {
    cookie_io_functions_t io{ReadHeld, nullptr, SeekHeld, CloseHeld};
    auto* held = new HeldBytes{bytes.data(), off64_t(bytes.size()), 0};
    FILE* stream = fopencookie(held, "rb", io);
    if (!stream) delete held;
    return stream;
}

ssize_t ReadAheadRows(void* cookie, char* buffer, size_t size) {
    auto* ahead = static_cast<RowsAhead*>(cookie);
    size_t n = std::min(size, size_t(ahead->remaining));
    if (n == 0) return 0;
    size_t got = std::fread(buffer, 1, n, ahead->source);
    ahead->taken += long(got);
    ahead->remaining -= long(got);
    if (got == 0 && std::ferror(ahead->source)) return -1;
    return ssize_t(got);
}

// Large enough that a small picture arrives with one read.
constexpr size_t AheadBufferSize = 1 << 16;

void CheckDumpSize(long size, const std::string& label) {
    if (size > MaxDumpLines * DumpBytesPerLine)
        throw Failure(label + ": headerless dump is longer than " + std::to_string(MaxDumpLines) +
                      " lines of " + std::to_string(DumpBytesPerLine) + " bytes");
}

// Reads the rest of a non-repositionable input into `picture.dump`, which
// already holds the bytes read for the header check.
void ReadWholeDump(FILE* in, Picture& picture, const std::string& label) {
    constexpr size_t Limit = size_t(MaxDumpLines) * DumpBytesPerLine;
    std::vector<uint8_t>& dump = picture.dump;
    while (dump.size() <= Limit) {
        size_t have = dump.size();
        dump.resize(have + 65536);
        size_t got = std::fread(dump.data() + have, 1, 65536, in);
        dump.resize(have + got);
        if (got == 0) break;
    }
    if (std::ferror(in)) throw Failure(SystemError(label, errno));
    CheckDumpSize(long(dump.size()), label);
    picture.dumpStream.reset(OpenHeldRows(dump));
    if (!picture.dumpStream) throw Failure(SystemError(label, errno));
    picture.rows.stream = picture.dumpStream.get();
}

// Refuses a headerless input that is a file of another format, unless the
// user has said it is a dump.
void CheckNotOtherFormat(const uint8_t* bytes, size_t got, std::optional<uint64_t> fileSize,
                         bool dumpGiven) {
    if (dumpGiven) return;
    const char* name = RecogniseFormat({bytes, got}, fileSize);
    if (!name) return;
    // "an ELF file", "a PNG file"
    const char* article = std::strchr("AEIOU", name[0]) ? "an " : "a ";
    throw Failure(std::string("input: is ") + article + name + " file, not a screen picture");
}

// Reads the first bytes of a picture into `bytes`, after the `taken` ones
// already read, and, when they begin with the magic, takes the header fields
// from them. Returns how many bytes there are: 0 means there is no picture.
size_t ReadHeaderBytes(FILE* in, uint8_t (&bytes)[PictureHeaderSize], Picture& picture,
                       const std::string& label, std::string_view taken = {}) {
    size_t got = std::min(taken.size(), sizeof bytes);
    std::copy_n(taken.begin(), got, bytes);
    got += std::fread(bytes + got, 1, sizeof bytes - got, in);
    if (got == 0) {
        if (std::ferror(in)) throw Failure(SystemError(label, errno));
        return 0;
    }
    picture.rows.stream = in;
    PictureHeader& h = picture.header;
    h.magic = uint16_t(bytes[0] << 8 | bytes[1]);

    // A short input that could still be the start of a header is not
    // guessed at: its fields are unknown.
    bool couldBeHeader = bytes[0] == 0x4A && (got == 1 || bytes[1] == 0xFC);
    if (got < sizeof bytes && couldBeHeader)
        throw Failure(label + ": incomplete header (" + std::to_string(got) + " of " +
                      std::to_string(PictureHeaderSize) + " bytes)");

    if (h.magic == PictureMagic) {
        picture.hasHeader = true;
        h.width = BigEndian16(bytes + 2);
        h.height = BigEndian16(bytes + 4);
        h.bytesPerLine = BigEndian16(bytes + 6);
        h.mode = bytes[8];
        h.spare = bytes[9];
    }
    return got;
}

}  // namespace

std::optional<Picture> ReadPicture(FILE* in, uint8_t headerlessMode, bool dumpGiven,
                                   const std::string& label) {
    uint8_t bytes[PictureHeaderSize] = {};
    Picture picture;
    size_t got = ReadHeaderBytes(in, bytes, picture, label);
    if (got == 0) return std::nullopt;

    if (!picture.hasHeader) {
        PictureHeader& h = picture.header;
        h.width = DumpWidth;
        h.bytesPerLine = DumpBytesPerLine;
        h.mode = headerlessMode;
        struct stat info;
        if (fstat(fileno(in), &info) == 0 && S_ISREG(info.st_mode) && std::fseek(in, 0, SEEK_SET) == 0) {
            CheckNotOtherFormat(bytes, got, uint64_t(info.st_size), dumpGiven);
            CheckDumpSize(long(info.st_size), label);
            h.height = int16_t((info.st_size + DumpBytesPerLine - 1) / DumpBytesPerLine);
        } else {
            // Without the size only BMP goes unknown, and it is looked for
            // again once the whole input has been read.
            CheckNotOtherFormat(bytes, got, std::nullopt, dumpGiven);
            picture.dump.assign(bytes, bytes + got);
            ReadWholeDump(in, picture, label);
            CheckNotOtherFormat(bytes, got, picture.dump.size(), dumpGiven);
            h.height = int16_t((picture.dump.size() + DumpBytesPerLine - 1) / DumpBytesPerLine);
        }
    }
    CheckPicture(picture, label);
    return picture;
}

std::optional<Picture> ReadPictureHeader(FILE* in, const std::string& label, std::string_view taken) {
    uint8_t bytes[PictureHeaderSize] = {};
    Picture picture;
    if (ReadHeaderBytes(in, bytes, picture, label, taken) == 0) return std::nullopt;
    return picture;
}

void HoldRowsInMemory(Picture& picture, const std::string& label) {
    if (picture.dumpStream) return;
    FILE* in = picture.rows.stream;
    size_t size = size_t(picture.header.height) * size_t(picture.header.bytesPerLine);
    // Grown as the bytes arrive, so a header that claims more than the input
    // holds costs no more memory than the input.
    std::vector<uint8_t>& rows = picture.dump;
    while (rows.size() < size) {
        size_t have = rows.size();
        size_t chunk = std::min(size - have, size_t(1) << 20);
        rows.resize(have + chunk);
        size_t got = std::fread(rows.data() + have, 1, chunk, in);
        rows.resize(have + got);
        if (got < chunk) break;
    }
    if (std::ferror(in)) throw Failure(SystemError(label, errno));
    picture.dumpStream.reset(OpenHeldRows(rows));
    if (!picture.dumpStream) throw Failure(SystemError(label, errno));
    picture.rows.stream = picture.dumpStream.get();
}

void ReadRowsAhead(Picture& picture, FILE* in, const std::string& label) {
    const PictureHeader& h = picture.header;
    picture.ahead.reset(new RowsAhead{in, long(h.height) * h.bytesPerLine});
    picture.aheadBuffer.reset(new char[AheadBufferSize]);
    cookie_io_functions_t io{ReadAheadRows, nullptr, nullptr, nullptr};
    picture.aheadStream.reset(fopencookie(picture.ahead.get(), "rb", io));
    if (!picture.aheadStream) throw Failure(SystemError(label, errno));
    std::setvbuf(picture.aheadStream.get(), picture.aheadBuffer.get(), _IOFBF, AheadBufferSize);
    picture.rows.stream = picture.aheadStream.get();
}

long RowBytesTaken(const Picture& picture) { return picture.ahead ? picture.ahead->taken : 0; }

void CheckPicture(Picture& picture, const std::string& label) {
    const PictureHeader& h = picture.header;
    picture.mode = FindColourMode(h.mode);
    if (!picture.mode)
        throw Failure(label + ": colour mode " + std::to_string(h.mode) +
                      (picture.hasHeader ? "" : " (from -m)") + " is not 0, 2 or 8");
    const struct {
        const char* name;
        int value;
    } sizes[] = {{"width", h.width}, {"height", h.height}, {"bytesPerLine", h.bytesPerLine}};
    for (const auto& field : sizes)
        if (field.value < 0)
            throw Failure(label + ": header " + field.name + " " + std::to_string(field.value) +
                          " is negative");
    long needed = NeededBytes(h.width, picture.mode->colours);
    if (needed > h.bytesPerLine)
        throw Failure(label + ": header width " + std::to_string(h.width) + " needs " +
                      std::to_string(needed) + " bytes per line in " +
                      std::to_string(picture.mode->colours) + " colours, but bytesPerLine is " +
                      std::to_string(h.bytesPerLine));
}
