#include "io/request_input.h"

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>

namespace {

void ClosePeek(RequestInput& input) {
    for (int& end : input.peek)
        if (end >= 0) close(end), end = -1;
    input.peekable = false;
}

}  // namespace

RequestInput::~RequestInput() { ClosePeek(*this); }

size_t PeekRequestInput(RequestInput& input, char* bytes, size_t limit) {
    if (!input.peekable || input.seen > 0) return 0;
    if (input.peek[0] < 0 && pipe2(input.peek, O_CLOEXEC) != 0) {
        ClosePeek(input);
        return 0;
    }
    if (limit > MaxSeen) limit = MaxSeen;
    // tee copies at most `limit` bytes, and only as many as it copied are
    // read back into `bytes`: never more than the caller's `limit`.
    ssize_t copied;
    do copied = tee(fileno(input.in), input.peek[1], limit, SPLICE_F_NONBLOCK);
    while (copied < 0 && errno == EINTR);
    // EAGAIN: nothing waiting yet. Any other failure: not a pipe.
    if (copied < 0 && errno != EAGAIN) ClosePeek(input);
    if (copied <= 0) return 0;
    // The private pipe is emptied every time, so that it only ever holds
    // the latest copy.
    size_t got = 0;
    while (got < size_t(copied)) {
        ssize_t n = read(input.peek[0], bytes + got, size_t(copied) - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ClosePeek(input);
            return 0;
        }
        got += size_t(n);
    }
    return got;
}

size_t ReadRequestBytes(RequestInput& input, char* buffer, size_t size) {
    size_t got = 0;
    if (input.seen > 0 && size > 0) {
        // readv stores at most input.seen bytes here, at most MaxSeen, and
        // at most `size` into `buffer`.
        char seen[MaxSeen];
        iovec parts[] = {{seen, input.seen}, {buffer, size}};
        ssize_t n;
        do n = readv(fileno(input.in), parts, 2);
        while (n < 0 && errno == EINTR);
        // Anything short of the seen bytes is taken again through `in`,
        // whose flags then tell of an end or a failure.
        if (n > ssize_t(input.seen)) {
            got = size_t(n) - input.seen;
            input.seen = 0;
        } else if (n > 0) {
            input.seen -= size_t(n);
        }
    }
    if (!TakeSeenBytes(input)) return 0;
    if (got < size) got += std::fread(buffer + got, 1, size - got, input.in);
    return got;
}

bool TakeSeenBytes(RequestInput& input) {
    char seen[MaxSeen];  // fread stores input.seen bytes, at most MaxSeen
    size_t n = input.seen;
    input.seen = 0;
    return n == 0 || std::fread(seen, 1, n, input.in) == n;
}
