// One whole conversion of arbitrary bytes. The input's first bytes choose
// the options, the rest is the picture:
//
//   byte 0   format: an index into FuzzFormatLetters(), or past its end none
//   byte 1   sub-letter (the -T argument's first character)
//   byte 2   -m: the mode of a headerless dump
//   byte 3   bit 0: -v;  bit 1: the picture is read from a stream that,
//            like a pipe, can neither report its size nor be repositioned,
//            rather than from a file;  bit 2: the writer may use 3 threads,
//            as a single conversion on a machine of 3 processors (the PNG
//            writer's pieces are a few dozen bytes in this build)
//   then     the picture, header and rows, or a headerless dump
//
// The output is a file in the scratch folder.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "commands/convert.h"
#include "harness.h"
#include "picture/header.h"

namespace {

// A read-only stream over the picture's bytes, with no seek: as a pipe.
struct PipeBytes {
    const std::vector<uint8_t>* bytes;
    size_t position;
};

ssize_t ReadPipeBytes(void* cookie, char* buffer, size_t size) {
    auto* pipe = static_cast<PipeBytes*>(cookie);
    size_t n = std::min(size, pipe->bytes->size() - pipe->position);
    if (n == 0) return 0;
    std::memcpy(buffer, pipe->bytes->data() + pipe->position, n);
    pipe->position += n;
    return ssize_t(n);
}

// A picture with a header gets no more rows than MaxFuzzedRowBytes hold.
void BoundHeader(std::vector<uint8_t>& picture) {
    std::optional<PictureHeader> header = ParsePictureHeader(picture.data(), picture.size());
    if (!header) return;
    header->height = BoundedHeight(header->height, header->bytesPerLine);
    const std::array<uint8_t, PictureHeaderSize> bytes = PictureHeaderBytes(*header);
    std::copy(bytes.begin(), bytes.end(), picture.begin());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    ConvertSettings settings;
    const std::string& letters = FuzzFormatLetters();
    size_t format = data[0] % (letters.size() + 1);
    settings.write.format = format < letters.size() ? FindOutputFormat(letters[format], char(data[1])) : nullptr;
    settings.input.headerlessMode = data[2];
    settings.messages.progress = data[3] & 1;
    bool fromPipe = data[3] & 2;
    settings.write.threads = data[3] & 4 ? 3 : 1;
    std::vector<uint8_t> picture(data + 4, data + size);
    BoundHeader(picture);

    const std::string inName = ScratchFolder() + "/in";
    const std::string outName = ScratchFolder() + "/out";
    FILE* in;
    PipeBytes pipe{&picture, 0};
    if (fromPipe) {
        in = fopencookie(&pipe, "rb", cookie_io_functions_t{ReadPipeBytes, nullptr, nullptr, nullptr});
    } else {
        FILE* file = std::fopen(inName.c_str(), "wb");
        if (!file) return 0;
        std::fwrite(picture.data(), 1, picture.size(), file);
        std::fclose(file);
        in = std::fopen(inName.c_str(), "rb");
    }
    if (!in) return 0;
    ConvertPictureToImage(in, "input", settings.write.format ? outName.c_str() : nullptr, settings);
    std::fclose(in);
    return 0;
}
