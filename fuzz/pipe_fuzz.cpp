// Pipe mode fed an arbitrary request stream. Byte 0 bit 0 gives -v; bit 1
// reads the stream from memory rather than from a pipe, where requests are
// looked at in place before they are read. The rest is standard input:
// request lines and pictures.
//
// The request lines name the output files, so the stream could write
// anywhere on the machine. While RunPipeMode runs, every output name maps to
// one of a few files in the scratch folder (TestHookMapOutputName); a
// name too long for the system stays too long, so that failure is still
// reached. Each picture header's height is bounded (TestHookReviewRequestHeader),
// tighter than convert_fuzz bounds its picture's (below).
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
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

// A stream holds many requests, each converting its picture: at most
// PipeRowBytes stored bytes a picture, and at least PipeMinRows rows.
// Pipe mode's own work is the stream: its request lines, each picture's
// bytes read in step whole or cut short, the names and the outputs; more
// rows only repeat what two do there, and 8 KiB of rows cross the input's
// fuzz-sized buffer many times. The writers' tall pictures and their many
// widest rows (harness.h's bounds) are the convert target's to reach.
constexpr long PipeRowBytes = 8192;
constexpr long PipeMinRows = 2;

// The requests a stream gets served: as many as the every-format seeds
// hold (each format in each mode). A stream of more (the fuzzer grows
// streams of a hundred tiny pictures) repeats what those do; the header
// after the last is given a negative height, which ends the run as such a
// header does in any stream, so the rest is not served.
constexpr int PipeRequests = 24;
int requestsServed = 0;

void BoundHeight(PictureHeader& header) {
    if (++requestsServed > PipeRequests) {
        header.height = -1;
        return;
    }
    const long rows = std::max(PipeRowBytes / std::max<long>(header.bytesPerLine, 1), PipeMinRows);
    if (header.height > rows) header.height = int16_t(rows);
}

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
    requestsServed = 0;
    RunPipeMode(in, settings);
    TestHookMapOutputName = nullptr;
    TestHookReviewRequestHeader = nullptr;
    std::fclose(in);
    return 0;
}
