// The PNG's image data: the filtered rows as one zlib stream in IDAT chunks,
// compressed by libdeflate in pieces of a fixed size, on as many threads as
// the writer may use.
//
// libdeflate compresses a whole buffer into a raw deflate stream whose last
// block is marked final and which ends on a byte. Every piece but the last
// is made joinable as zlib's Z_SYNC_FLUSH would leave it: its last block's
// final bit is cleared, and an empty stored block (3 zero bits, zero bits to
// the byte, then 00 00 FF FF) brings the next piece's first block to a byte.
// The pieces' size, never the number of threads, decides where they end, so
// the bytes are the same however many threads make them.
//
// Each piece is one IDAT chunk: the first starts with the zlib header, the
// last ends with the big-endian Adler-32 of all the filtered bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "formats/writers.h"
#include "picture/buffer_sizes.h"

// The filtered bytes libdeflate compresses at once: large enough that the
// pieces' joins and the back references they cannot make cost a fifth of a
// percent of the file (0.1 % at 1 MiB), small enough that with 16 threads
// the pieces in flight and the compressors (670 KB each) stay under 20 MB,
// within the 40 MB of address space a large picture is tested in. The fuzz
// build makes pieces of a few dozen bytes, so that rows cross their ends.
inline constexpr size_t PNGPieceSize = BufferSize(size_t(1) << 18, 61);

// The compression level: zlib's default, which the writer has always used.
inline constexpr int PNGDeflateLevel = 6;

// The IDAT chunks of one picture, written to `out` as their pieces fill.
class PNGData {
public:
    // The threads one picture's pieces are compressed on, at most; each
    // needs a compressor and two pieces in flight, a piece in and its
    // compression out. The first compressor is the calling thread's, kept
    // for its next picture until the thread ends.
    static constexpr int MaxThreads = 16;

    // `threads` below 2 compresses each piece on the calling thread as it
    // fills; more start that many threads (at most MaxThreads, and no more
    // than the pieces of the `size` bytes that will be added).
    PNGData(FILE* out, int threads, size_t pieceSize, size_t size);
    ~PNGData();  // stops the threads; what was not written is dropped
    PNGData(const PNGData&) = delete;
    PNGData& operator=(const PNGData&) = delete;

    // Appends filtered bytes, in the stream's order.
    void Add(const uint8_t* bytes, size_t n);
    // Compresses and writes the rest, with the Adler-32 at the end.
    void Finish();
    // The errno of the first write to `out` that failed, 0 while none did;
    // after a failure nothing more is compressed or written, and the
    // stream's error indicator stays set for the caller.
    int WriteError() const;

    struct State;

private:
    std::unique_ptr<State> state_;
};

// WritePNG with pieces of `pieceSize` bytes: the tests make them a few
// bytes, so that pieces end both at a row's edge and inside a row.
void WritePNGInPieces(FILE* out, Picture& picture, const WriteSettings& settings, size_t pieceSize);
