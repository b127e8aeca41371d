#include "io/digest.h"

#include <nettle/sha2.h>
#include <unistd.h>

#include <cerrno>

#include "formats/shared_library.h"
#include "picture/buffer_sizes.h"

namespace {

// nettle's SHA-256, loaded when the first digest is asked for: only a
// batch with a report takes digests, and every other run would pay for
// loading and binding the library at its start.
struct NettleLibrary {
    decltype(&::nettle_sha256_init) Init;
    decltype(&::nettle_sha256_update) Update;
    decltype(&::nettle_sha256_digest) Digest;
};

NettleLibrary Load() {
    // The soname of the nettle the program was compiled against.
    void* library = OpenSharedLibrary(KAVLO_LIBNETTLE_SONAME);
    NettleLibrary nettle;
    FindFunction(library, nettle.Init, "nettle_sha256_init");
    FindFunction(library, nettle.Update, "nettle_sha256_update");
    FindFunction(library, nettle.Digest, "nettle_sha256_digest");
    return nettle;
}

const NettleLibrary& Nettle() {
    static const NettleLibrary nettle = Load();
    return nettle;
}

}  // namespace

void LoadDigests() { Nettle(); }

std::string FileDigest::Hex() const {
    static const char Digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(2 * sizeof sha256);
    // High half first: 0x3a gives "3a".
    for (uint8_t b : sha256) hex.append({Digits[b >> 4], Digits[b & 15]});
    return hex;
}

void DigestBytes(const void* bytes, size_t n, FileDigest& digest) {
    const NettleLibrary& nettle = Nettle();
    sha256_ctx context;
    nettle.Init(&context);
    nettle.Update(&context, n, static_cast<const uint8_t*>(bytes));
    nettle.Digest(&context, sizeof digest.sha256, digest.sha256);
    digest.bytes = n;
}

int DigestFile(int fd, FileDigest& digest) {
    const NettleLibrary& nettle = Nettle();
    sha256_ctx context;
    nettle.Init(&context);
    // Each pread stores at most sizeof block; the size only decides how many
    // reads the file takes.
    uint8_t block[BufferSize(1 << 16, 64)];
    digest.bytes = 0;
    for (;;) {
        ssize_t got = pread(fd, block, sizeof block, off_t(digest.bytes));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return errno;
        if (got == 0) break;
        nettle.Update(&context, size_t(got), block);
        digest.bytes += uint64_t(got);
    }
    nettle.Digest(&context, sizeof digest.sha256, digest.sha256);
    return 0;
}
