#include "picture_input.h"

#include <sys/stat.h>

#include <cerrno>

#include "failure.h"

namespace {

int16_t BigEndian16(const uint8_t* p) { return int16_t(uint16_t(p[0] << 8 | p[1])); }

// Bytes of a stored row that `width` pixels occupy in a mode.
long NeededBytes(int width, int colours) {
    long groups = (long(width) + 7) / 8;
    return colours == 2 ? groups : 2 * groups;
}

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
    picture.dumpStream.reset(fmemopen(dump.data(), dump.size(), "rb"));
    if (!picture.dumpStream) throw Failure(SystemError(label, errno));
    picture.rows.stream = picture.dumpStream.get();
}

}  // namespace

std::optional<Picture> ReadPicture(FILE* in, uint8_t headerlessMode, const std::string& label) {
    uint8_t bytes[PictureHeaderSize] = {};
    size_t got = std::fread(bytes, 1, sizeof bytes, in);
    if (got == 0) {
        if (std::ferror(in)) throw Failure(SystemError(label, errno));
        return std::nullopt;
    }

    Picture picture;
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
    } else {
        h.width = DumpWidth;
        h.bytesPerLine = DumpBytesPerLine;
        h.mode = headerlessMode;
        struct stat info;
        if (fstat(fileno(in), &info) == 0 && S_ISREG(info.st_mode) && std::fseek(in, 0, SEEK_SET) == 0) {
            CheckDumpSize(long(info.st_size), label);
            h.height = int16_t((info.st_size + DumpBytesPerLine - 1) / DumpBytesPerLine);
        } else {
            picture.dump.assign(bytes, bytes + got);
            ReadWholeDump(in, picture, label);
            h.height = int16_t((picture.dump.size() + DumpBytesPerLine - 1) / DumpBytesPerLine);
        }
    }
    CheckPicture(picture, label);
    return picture;
}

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
