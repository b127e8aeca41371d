#include "commands/info.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "commands/convert.h"
#include "commands/json.h"
#include "commands/setting_words.h"
#include "io/input.h"
#include "formats/picture_input.h"
#include "picture/buffer_sizes.h"

namespace {

// The size of the whole input in bytes. A regular file tells it; the rest of
// a stream is counted, as nothing else can say how long it is.
long InputBytes(FILE* in, const HeldRows& dump, const std::string& label) {
    if (dump.stream) return long(dump.bytes.size());  // a dump from a pipe, read whole already
    struct stat info;
    if (fstat(fileno(in), &info) == 0 && S_ISREG(info.st_mode)) return long(info.st_size);
    long count = PictureHeaderSize;
    // Each fread stores at most sizeof buffer; the size only decides how
    // many reads the count takes.
    char buffer[BufferSize(1 << 14, 64)];
    while (size_t got = std::fread(buffer, 1, sizeof buffer, in)) count += long(got);
    if (std::ferror(in)) throw Failure(FailureKind::Read, SystemError(label, errno));
    return count;
}

std::string Field(const char* key, long value) {
    return std::string(",\"") + key + "\":" + std::to_string(value);
}

// The JSON fields after `name`: the picture's, or the converter's refusal.
struct Facts {
    std::string fields;
    bool refused = false;
};

Facts ReadFacts(const char* name, const InfoSettings& settings) {
    try {
        // "-" is standard input, as on the rest of the command line.
        const Input input(name && std::strcmp(name, "-") != 0 ? name : nullptr, InputReading::HeaderOnly);
        FILE* in = input.stream();
        const std::string& label = input.label();
        HeldRows dump;
        const std::optional<Picture> picture = OpenPicture(in, settings.input, label, dump, CommandLineWords);
        const PictureHeader& h = picture->header;
        const long pictureBytes = RowBytes(*picture);
        const long fileBytes = InputBytes(in, dump, label);
        const long rowBytes = fileBytes - (picture->hasHeader ? PictureHeaderSize : 0);
        return {std::string(",\"header\":") + (picture->hasHeader ? "true" : "false") +
                Field("width", h.width) + Field("height", h.height) +
                Field("bytesPerLine", h.bytesPerLine) + Field("mode", h.mode) +
                Field("colours", picture->mode->colours) + Field("pictureBytes", pictureBytes) +
                Field("fileBytes", fileBytes) +
                Field("missing", std::max(0L, pictureBytes - rowBytes))};
    } catch (...) {
        // As a conversion prints it, control bytes shown as \xHH, but
        // without the name the line's "name" holds already.
        std::string error = FailureText();
        const std::string prefix = (name && std::strcmp(name, "-") != 0 ? name : "standard input") + std::string(": ");
        if (error.compare(0, prefix.size(), prefix) == 0) error.erase(0, prefix.size());
        return {",\"error\":" + JSONString(ShownLine(error)), true};
    }
}

}  // namespace

ExitStatus RunInfo(const InfoSettings& settings) {
    std::vector<const char*> names = settings.names;
    if (names.empty()) names.push_back(nullptr);  // standard input
    ExitStatus status = ExitSuccess;
    for (const char* name : names) {
        const Facts facts = ReadFacts(name, settings);
        if (facts.refused) status = ExitFailure;
        const std::string line =
            "{\"name\":" + (name ? JSONString(name) : "null") + facts.fields + "}\n";
        // A reader that has gone (`| head`) ends the run at once.
        if (std::fwrite(line.data(), 1, line.size(), stdout) != line.size()) break;
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        PrintMessage(SystemError("standard output", errno ? errno : EIO));
        return ExitFailure;
    }
    return status;
}
