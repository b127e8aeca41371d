/*
 * Hashes a file block by block until a read returns nothing, and spells the finished digest as
 * hexadecimal text.
 */
#include "io/digest.h"

#include <nettle/sha2.h>
#include <unistd.h>

#include <cerrno>

#include "picture/buffer_sizes.h"

std::string FileDigest::Hex() const {
    static const char Digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(2 * sizeof sha256);
    // High half first: 0x3a gives "3a".
    for (uint8_t b : sha256) hex.append({Digits[b >> 4], Digits[b & 15]});
    return hex;
}

int DigestFile(int fd, FileDigest& digest) {
    sha256_ctx context;
    sha256_init(&context);
    // Each pread stores at most sizeof block; the size only decides how many
    // reads the file takes.
    uint8_t block[BufferSize(1 << 16, 64)];
    digest.bytes = 0;
    for (;;) {
        // The count so far is also the next offset, so a short read leaves no gap.
        ssize_t got = pread(fd, block, sizeof block, off_t(digest.bytes));
        if (got < 0 && errno == EINTR) continue;
        // The digest bytes stay unset here; only the count has changed.
        if (got < 0) return errno;
        if (got == 0) break;
        sha256_update(&context, size_t(got), block);
        digest.bytes += uint64_t(got);
    }
    sha256_digest(&context, sizeof digest.sha256, digest.sha256);
    return 0;
}
