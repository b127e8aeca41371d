// SHA-256 digests of files, for a batch's report: nettle's, which Debian
// builds to choose the processor's SHA instructions at run time. nettle is
// loaded when the first digest is taken.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct FileDigest {
    uint8_t sha256[32];
    uint64_t bytes = 0;  // how many bytes it covers
    // The digest as 64 lower-case hexadecimal digits, as sha256sum prints it.
    std::string Hex() const;
};

// Loads nettle now, so that a run that will take digests can say at its
// start that it cannot. Throws Failure with the system loader's message.
void LoadDigests();

// The digest of the n bytes at `bytes`.
void DigestBytes(const void* bytes, size_t n, FileDigest& digest);

// The digest of everything in the open file `fd`, read from its first byte
// with pread, so the file's position is left as it is. Returns 0, or the
// error of a read that failed.
int DigestFile(int fd, FileDigest& digest);
