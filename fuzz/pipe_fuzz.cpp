// Pipe mode fed an arbitrary request stream. Byte 0 bit 0 gives -v; bit 1
// reads the stream from memory rather than from a pipe, where requests are
// looked at in place before they are read. The rest is standard input:
// request lines and pictures.
//
// The request lines name the output files, so the stream could write
// anywhere on the machine. While RunPipeMode runs, every output name maps to
// one of a few files in the scratch folder (TestHookMapOutputName); a
// name too long for the system stays too long, so that failure is still
// reached. Each picture header's height is bounded (TestHookReviewRequestHeader) as
// convert_fuzz bounds its picture's.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

#include "commands/pipe.h"
#include "harness.h"
#include "io/output.h"
#include "picture/picture.h"

namespace {

std::string Confined(const std::string& name) {
    if (name.size() > 255) return ScratchFolder() + "/" + std::string(256, 'n');
    return ScratchFolder() + "/f" + std::to_string(std::hash<std::string>{}(name) % 8);
}

void BoundHeight(PictureHeader& header) { header.height = BoundedHeight(header.height, header.bytesPerLine); }

FILE* InMemory(const uint8_t* data, size_t size) {
    // A zero-byte buffer is refused; an empty file stands in for it.
    return size > 0 ? fmemopen(const_cast<uint8_t*>(data), size, "rb") : std::fopen("/dev/null", "rb");
}

// A pipe holding the bytes, its writing end closed; in memory when they do
// not fit.
FILE* ThroughAPipe(const uint8_t* data, size_t size) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return nullptr;
    if (size > size_t(fcntl(ends[1], F_GETPIPE_SZ)) || write(ends[1], data, size) != ssize_t(size)) {
        close(ends[0]);
        close(ends[1]);
        return InMemory(data, size);
    }
    close(ends[1]);
    FILE* in = fdopen(ends[0], "rb");
    if (!in) close(ends[0]);
    return in;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    PipeSettings settings;
    settings.messages.progress = data[0] & 1;
    FILE* in = data[0] & 2 ? InMemory(data + 1, size - 1) : ThroughAPipe(data + 1, size - 1);
    if (!in) return 0;
    std::setvbuf(in, nullptr, _IONBF, 0);  // as standard input in pipe mode
    TestHookMapOutputName = Confined;
    TestHookReviewRequestHeader = BoundHeight;
    RunPipeMode(in, settings);
    TestHookMapOutputName = nullptr;
    TestHookReviewRequestHeader = nullptr;
    std::fclose(in);
    return 0;
}
