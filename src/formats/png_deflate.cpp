#include "formats/png_deflate.h"

#include <pthread.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "formats/deflate_library.h"
#include "picture/byte_order.h"
#include "picture/failure.h"

namespace {

// What a join adds after a piece's stream: a zero byte when fewer than the
// stored block's 3 header bits are free in the last byte (that byte then
// holds the rest of the header and the padding), and the stored block's LEN
// 0 and NLEN.
constexpr size_t JoinBytes = 1 + 4;

// The zlib header: deflate with a 32 KiB window (CMF 0x78), FLEVEL 2 for
// level 6 and FCHECK making the pair a multiple of 31 (FLG 0x9C).
constexpr uint8_t ZlibHeader[2] = {0x78, 0x9C};

// Where inflate puts the bytes it decodes while it looks for a piece's last
// block; they are not needed. inflate stores at most the room it is given.
constexpr size_t ScratchSize = BufferSize(size_t(1) << 16, 64);

// What inflate allocates for one piece: its state (7 KB in zlib 1.2.13)
// and its 32 KiB window, each rounded up to 16 bytes.
constexpr size_t InflateRoom = 64 * 1024;

// One thread's compressor and rooms, made before the threads start so that
// a failure to allocate them is the caller's. Compressing and joining a
// piece allocates nothing on the threads: zlib allocates from
// `inflateRoom`, so no thread needs a malloc arena of its own (64 MB of
// address space each in glibc).
struct Deflater {
    explicit Deflater(const DeflateLibrary& library)
        : library(library), scratch(AllocZeroed(ScratchSize)), inflateRoom(AllocZeroed(InflateRoom)),
          compressor(library.AllocCompressor(PNGDeflateLevel)) {
        if (!compressor) throw Failure(FailureKind::Library, "libdeflate: cannot allocate a compressor");
    }
    ~Deflater() { library.FreeCompressor(compressor); }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    // zlib's allocator: the next free bytes of inflateRoom, none when it is
    // used up (inflate then fails with Z_MEM_ERROR). Freeing is a no-op;
    // the room is used afresh for each piece.
    static voidpf Allocate(voidpf opaque, uInt items, uInt size) {
        auto* d = static_cast<Deflater*>(opaque);
        const size_t bytes = (size_t(items) * size + 15) / 16 * 16;
        if (bytes > InflateRoom - d->inflateUsed) return Z_NULL;
        void* p = d->inflateRoom.get() + d->inflateUsed;
        d->inflateUsed += bytes;
        return p;
    }
    static void Free(voidpf, voidpf) {}

    const DeflateLibrary& library;
    Block scratch;      // ScratchSize bytes
    Block inflateRoom;  // InflateRoom bytes, inflateUsed of them given out
    size_t inflateUsed = 0;
    libdeflate_compressor* compressor;
};

// The Deflater of the thread that writes pictures, kept from one picture to
// the next: making one allocates libdeflate's compressor (670 KB) and the
// rooms, which cost a small picture more than compressing it. A picture
// takes it out while it writes, so that a picture written meanwhile on the
// same thread (from a progress hook) makes its own, and gives it back when
// it ends; it is freed when its thread ends. Each thread keeps its own, so
// no lock guards it.
thread_local std::unique_ptr<Deflater> KeptDeflater;

// Compresses the `size` bytes at `in` into `out`, which has room for
// DeflateCompressBound(size) + JoinBytes, and returns the bytes stored.
// Unless `last`, the stream is made joinable to the next piece's (see
// png_deflate.h): zlib's inflate, stopping at each block's end (Z_BLOCK),
// tells where the final block starts and how many bits of its last byte
// it leaves free.
size_t DeflatePiece(Deflater& d, const uint8_t* in, size_t size, uint8_t* out, size_t room, bool last) {
    const DeflateLibrary& library = d.library;
    size_t n = library.DeflateCompress(d.compressor, in, size, out, room - JoinBytes);
    if (n == 0) throw Failure(FailureKind::Library, "libdeflate: a piece outgrew its bound");
    if (last) return n;

    z_stream z{};
    z.zalloc = Deflater::Allocate;
    z.zfree = Deflater::Free;
    z.opaque = &d;
    d.inflateUsed = 0;
    if (library.InflateInit2(&z, -15, ZLIB_VERSION, int(sizeof z)) != Z_OK)
        throw Failure(FailureKind::Library, "zlib: cannot start inflating");
    z.next_in = out;
    z.avail_in = uInt(n);
    // Bit offsets from the start of `out`, the least significant bit of a
    // byte first, as deflate packs its bits.
    size_t finalBlock = 0, end = 0;
    int status;
    for (;;) {
        z.next_out = d.scratch.get();
        z.avail_out = uInt(ScratchSize);
        status = library.Inflate(&z, Z_BLOCK);
        if (status != Z_OK) break;
        // data_type: 128 at a block's end, 64 once the final block's header
        // has been read, and the bits of the last byte read not used yet.
        if (!(z.data_type & 128)) continue;
        const size_t bit = 8 * (n - z.avail_in) - size_t(z.data_type & 7);
        if (z.data_type & 64) {
            end = bit;
            break;
        }
        finalBlock = bit;
    }
    library.InflateEnd(&z);
    const unsigned finalBit = 1u << (finalBlock % 8);
    if (status != Z_OK || end == 0 || (end + 7) / 8 != n || !(out[finalBlock / 8] & finalBit))
        throw Failure(FailureKind::Library, "zlib: a piece libdeflate made does not inflate to its final block's end");

    out[finalBlock / 8] = uint8_t(out[finalBlock / 8] & ~finalBit);
    const size_t unused = 8 * n - end;  // 0 to 7, the last byte's high bits
    out[n - 1] = uint8_t(out[n - 1] & 0xFF >> unused);
    if (unused < 3) out[n++] = 0;
    const uint8_t stored[4] = {0x00, 0x00, 0xFF, 0xFF};  // LEN 0, NLEN
    std::memcpy(out + n, stored, sizeof stored);
    return n + sizeof stored;
}

// One piece: filled by the writer's thread, compressed by one of the
// threads, written by the writer's thread, in that order.
struct Piece {
    // pieceSize bytes of filtered rows, inSize of them filled; Add stores
    // at most the room left, and a full piece is handed on first.
    Block in;
    size_t inSize = 0;
    // outRoom bytes: libdeflate's bound for pieceSize bytes, which it never
    // passes (it stores nothing past the room it is given), and JoinBytes,
    // the most the join appends.
    Block out;
    size_t outSize = 0;
    bool last = false;    // the stream's last piece: its final block stays final
    bool done = false;    // compressed, or failed, and not yet written
    std::string failure;  // why it could not be compressed; empty when it was
    FailureKind failureKind = FailureKind::Library;
};

}  // namespace

struct PNGData::State {
    State(FILE* out, int threads, size_t pieceSize, size_t size)
        : out(out), library(LoadDeflateLibrary()), pieceSize(pieceSize) {
        // A small picture, of one piece or a few, starts no thread it
        // cannot keep busy.
        const size_t pieceCount = std::max<size_t>(1, (size + pieceSize - 1) / pieceSize);
        const int count = int(std::min(size_t(std::clamp(threads, 1, MaxThreads)), pieceCount));
        // The first is this thread's kept one, which stays this thread's:
        // the threads end before the picture gives it back.
        deflaters.push_back(KeptDeflater ? std::move(KeptDeflater) : std::make_unique<Deflater>(library));
        for (int i = 1; i < count; i++) deflaters.emplace_back(std::make_unique<Deflater>(library));
        // Beside one piece on each thread, one that waits to be written
        // and one being filled. All is allocated before a thread starts,
        // so that nothing throws once one runs.
        pieces.resize(count == 1 ? 1 : size_t(count) + 2);
        outRoom = library.DeflateCompressBound(deflaters[0]->compressor, pieceSize) + JoinBytes;
        for (Piece& p : pieces) {
            p.in = AllocZeroed(pieceSize);
            p.out = AllocZeroed(outRoom);
        }
        // A thread that cannot be started leaves its share to the others,
        // or to this thread: the bytes are the same. The threads touch no
        // piece before one is queued.
        if (count > 1)
            for (auto& d : deflaters)
                if (!StartThread(*d)) break;
        pieces.resize(threads_.empty() ? 1 : threads_.size() + 2);
    }

    ~State() {
        {
            std::lock_guard lock(mutex);
            stop = true;
        }
        queued.notify_all();
        for (pthread_t t : threads_) pthread_join(t, nullptr);
        if (!KeptDeflater) KeptDeflater = std::move(deflaters.front());
    }

    // A thread's stack: DeflatePiece, libdeflate and inflate keep their
    // large state in the Deflater, so a few pages would do; the default
    // (8 MB) would be most of a small machine's address space limit.
    static constexpr size_t StackSize = 256 * 1024;

    // Starts a thread compressing with `d`; false when it cannot start.
    bool StartThread(Deflater& d) {
        struct Start {
            State* state;
            Deflater* deflater;
        };
        pthread_attr_t attributes;
        if (pthread_attr_init(&attributes) != 0) return false;
        pthread_attr_setstacksize(&attributes, StackSize);
        auto start = std::make_unique<Start>(Start{this, &d});
        pthread_t thread;
        const int started = pthread_create(
            &thread, &attributes,
            [](void* argument) -> void* {
                std::unique_ptr<Start> start(static_cast<Start*>(argument));
                start->state->Work(*start->deflater);
                return nullptr;
            },
            start.get());
        pthread_attr_destroy(&attributes);
        if (started != 0) return false;
        start.release();  // the thread's now
        threads_.push_back(thread);
        return true;
    }

    Piece& Filling() { return pieces[filled % pieces.size()]; }

    // Hands the piece being filled on to be compressed, and makes the next
    // one ready to fill.
    void HandOn(bool isLast) {
        Piece& p = Filling();
        p.last = isLast;
        if (threads_.empty()) {
            p.outSize = DeflatePiece(*deflaters[0], p.in.get(), p.inSize, p.out.get(), outRoom, isLast);
            filled++;
            Write(p);
            return;
        }
        {
            std::lock_guard lock(mutex);
            queue.push_back(filled);
        }
        queued.notify_one();
        filled++;
        // The next piece's place is free once the piece before it there
        // is written.
        if (filled >= pieces.size()) WriteUntil(filled - pieces.size() + 1);
    }

    // Writes the pieces in order until `count` of them are written.
    void WriteUntil(size_t count) {
        while (written < count && error == 0) {
            Piece& p = pieces[written % pieces.size()];
            {
                std::unique_lock lock(mutex);
                compressed.wait(lock, [&] { return p.done; });
            }
            if (!p.failure.empty()) throw Failure(p.failureKind, p.failure);
            Write(p);
        }
    }

    // Writes the piece's IDAT chunk, and makes its place free.
    void Write(Piece& p) {
        const bool first = written == 0;
        uint8_t head[8 + sizeof ZlibHeader];  // the length, "IDAT" and, in the first chunk, the zlib header
        const size_t headSize = 8 + (first ? sizeof ZlibHeader : 0);
        uint8_t tail[8];  // the Adler-32 in the last chunk, then the chunk's CRC
        const size_t adlerSize = p.last ? 4 : 0;
        PutBig32(head, uint32_t(headSize - 8 + p.outSize + adlerSize));
        std::memcpy(head + 4, "IDAT", 4);
        if (first) std::memcpy(head + 8, ZlibHeader, sizeof ZlibHeader);
        if (p.last) PutBig32(tail, adler);
        uint32_t crc = library.CRC32(0, head + 4, headSize - 4);
        crc = library.CRC32(crc, p.out.get(), p.outSize);
        crc = library.CRC32(crc, tail, adlerSize);
        PutBig32(tail + adlerSize, crc);
        std::fwrite(head, 1, headSize, out);
        std::fwrite(p.out.get(), 1, p.outSize, out);
        std::fwrite(tail, 1, adlerSize + 4, out);
        if (std::ferror(out)) error = errno ? errno : EIO;
        p.inSize = 0;
        p.done = false;
        written++;
    }

    // A thread's loop: compresses the pieces queued, in turn, until stopped.
    void Work(Deflater& d) {
        std::unique_lock lock(mutex);
        for (;;) {
            queued.wait(lock, [&] { return stop || !queue.empty(); });
            if (stop) return;
            Piece& p = pieces[queue.front() % pieces.size()];
            queue.pop_front();
            lock.unlock();
            // Nothing else touches the piece until it is done.
            std::string failure;
            FailureKind kind = FailureKind::Library;
            try {
                p.outSize = DeflatePiece(d, p.in.get(), p.inSize, p.out.get(), outRoom, p.last);
            } catch (...) {
                failure = FailureText();
                kind = FailureKindOf();
                if (failure.empty()) failure = "libdeflate: a piece could not be compressed";
            }
            lock.lock();
            p.failure = std::move(failure);
            p.failureKind = kind;
            p.done = true;
            compressed.notify_all();
        }
    }

    FILE* out;
    const DeflateLibrary& library;
    size_t pieceSize;
    size_t outRoom = 0;   // each piece's out
    uint32_t adler = 1;   // the Adler-32 of the bytes added so far
    int error = 0;        // errno of the first failed write, 0 while none failed
    std::vector<Piece> pieces;  // piece k is pieces[k % size]
    size_t filled = 0;    // pieces handed on; the one being filled is number `filled`
    size_t written = 0;   // pieces written, all of the first ones
    std::vector<std::unique_ptr<Deflater>> deflaters;  // one for each thread

    std::mutex mutex;  // guards queue, stop and each piece's done and failure
    std::condition_variable queued, compressed;
    std::deque<size_t> queue;  // the numbers of the pieces to compress, in order
    bool stop = false;
    std::vector<pthread_t> threads_;  // none when the writer's thread compresses
};

PNGData::PNGData(FILE* out, int threads, size_t pieceSize, size_t size)
    : state_(std::make_unique<State>(out, threads, pieceSize, size)) {}

PNGData::~PNGData() = default;

void PNGData::Add(const uint8_t* bytes, size_t n) {
    State& s = *state_;
    if (s.error) return;
    s.adler = s.library.Adler32(s.adler, bytes, n);
    while (n > 0 && s.error == 0) {
        if (s.Filling().inSize == s.pieceSize) s.HandOn(false);
        Piece& p = s.Filling();
        const size_t take = std::min(n, s.pieceSize - p.inSize);
        std::memcpy(p.in.get() + p.inSize, bytes, take);
        p.inSize += take;
        bytes += take;
        n -= take;
    }
}

void PNGData::Finish() {
    State& s = *state_;
    if (s.error) return;
    s.HandOn(true);
    s.WriteUntil(s.filled);
}

int PNGData::WriteError() const { return state_->error; }
