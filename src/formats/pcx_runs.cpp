// PCX run coding of one plane row: a run of m (2..63) equal bytes v, or a
// single byte v >= 0xC0, is written as 0xC0 + m, v; any other single byte as
// itself. Runs are as long as they can be: a run ends at the first byte that
// differs from it, or after 63 bytes.
//
// Two coders write the same bytes: a portable one that finds runs eight
// bytes at a time in 64-bit words, and, on x86 processors with SSSE3, one
// that codes sixteen bytes at a time in vector registers without a branch
// per run. Both gather the coded bytes, of any number of lines, in a buffer
// written out in blocks.
#include <bit>
#include <cstring>

#include "formats/pcx_runs.h"
#include "formats/writers.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#define KAVLO_PCX_VECTOR 1
#endif

namespace {

constexpr int MaxRun = 63;

// A step of either coder starts only while PCXMostStep bytes are free at
// the end of the buffer, and stores no further than that:
//   - the portable coder's step is up to 8 single bytes, each at most a
//     count byte and its value (16 bytes), or one run of at most 63 bytes
//     (2 bytes);
//   - the vector coder's step is one piece of 63 inside a long run (2
//     bytes), or one window of 16 bytes. A long run is written out in
//     pieces as it goes, so fewer than 63 bytes of an open run are carried
//     into a window, and its first run is at most 62 + 16 = 78 bytes long.
//     Sixteen single bytes are PutSingles twice: 16 bytes stored from
//     wherever each starts, after at most 16, so 32. Otherwise each lane
//     keeps at most a count byte and its value, and PutKept stores 8 bytes
//     wherever it starts: 3 * 8 kept and 8 stored, 32; or, when PutRun
//     writes a first run of over 63 (4 bytes: two pieces), 4 + 6 (lanes 1
//     to 3) + 8 + 8 kept and 8 stored, 34.
static_assert(sizeof(PCXRuns::bytes) > PCXMostStep, "a buffer that holds a step");

static_assert(std::endian::native == std::endian::little,
              "a run ends at the lowest differing byte of a word read from memory");

// Codes line[i..n) into `p` while `p` has not passed `full`; returns where it
// stopped, always at the start of a run.
int CodeRunsPortable(const uint8_t* line, int i, int n, uint8_t*& p, const uint8_t* full) {
    while (i < n && p <= full) {
        // Bytes that differ from the next one are single: eight compared at
        // a time, from two words a byte apart, while both lie in the line.
        int singles = 0;
        if (i + 9 <= n) {
            uint64_t word, next;
            std::memcpy(&word, line + i, 8);
            std::memcpy(&next, line + i + 1, 8);
            const uint64_t same = word ^ next;
            // The lowest byte of `same` that is 0 marks the first equal pair.
            const uint64_t zero = (same - 0x0101010101010101ull) & ~same & 0x8080808080808080ull;
            singles = zero ? std::countr_zero(zero) / 8 : 8;
        }
        if (singles > 0) {
            for (int k = 0; k < singles; k++) {
                const uint8_t value = line[i + k];
                const int marked = value >= 0xC0;  // it would read as a count byte
                p[0] = 0xC1;
                p[marked] = value;
                p += 1 + marked;
            }
            i += singles;
            continue;
        }
        const uint8_t value = line[i];
        int count = 1;
        if (i + 1 < n && line[i + 1] == value) {
            // A run: compared eight bytes at a time while they lie in the line.
            const int limit = n - i < MaxRun ? n - i : MaxRun;
            const uint64_t pattern = value * 0x0101010101010101ull;
            count = 2;
            while (count + 8 <= limit) {
                uint64_t word;
                std::memcpy(&word, line + i + count, 8);
                const uint64_t differ = word ^ pattern;
                if (differ) {
                    count += std::countr_zero(differ) / 8;
                    break;
                }
                count += 8;
            }
            if (count + 8 > limit)
                while (count < limit && line[i + count] == value) count++;
        }
        i += count;
        // A count byte for a run, and for a single byte that would read as one.
        const int marked = count > 1 || value >= 0xC0;
        p[0] = uint8_t(0xC0 + count);
        p[marked] = value;
        p += 1 + marked;
    }
    return i;
}

#ifdef KAVLO_PCX_VECTOR

// For each 8-bit mask, the byte positions of its set bits in order: the
// shuffle that packs the bytes a mask keeps to the front.
struct PackTable {
    uint64_t entry[256];
};
constexpr PackTable MakePackTable() {
    PackTable table{};
    for (unsigned m = 0; m < 256; m++) {
        int k = 0;
        for (unsigned bit = 0; bit < 8; bit++)
            if (m & (1u << bit)) table.entry[m] |= uint64_t(bit) << (8 * k++);
    }
    return table;
}
constexpr PackTable Pack = MakePackTable();

// For each 8-bit mask, the shuffle that puts 0xC1 (lane 8) before each byte
// the mask marks among 8 single bytes (lanes 0 to 7).
struct ExpandTable {
    uint8_t entry[256][16];
};
constexpr ExpandTable MakeExpandTable() {
    ExpandTable table{};
    for (unsigned m = 0; m < 256; m++) {
        int k = 0;
        for (unsigned bit = 0; bit < 8; bit++) {
            if (m & (1u << bit)) table.entry[m][k++] = 8;
            table.entry[m][k++] = uint8_t(bit);
        }
    }
    return table;
}
constexpr ExpandTable Expand = MakeExpandTable();

// Stores 8 single bytes, the low 8 of `bytes`, each that `high` marks after
// a count byte 0xC1, and moves `p` past them. Stores 16 bytes.
__attribute__((target("ssse3,popcnt"))) inline void PutSingles(uint8_t*& p, __m128i bytes, unsigned high) {
    const __m128i withCount = _mm_unpacklo_epi64(bytes, _mm_set1_epi8(char(0xC1)));
    const __m128i order = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Expand.entry[high]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_shuffle_epi8(withCount, order));
    p += 8 + __builtin_popcount(high);
}

// Stores the bytes of the low 8 of `bytes` that `keep` marks, in order, and
// moves `p` past them. Stores 8 bytes whatever it keeps.
__attribute__((target("ssse3,popcnt"))) inline void PutKept(uint8_t*& p, __m128i bytes, unsigned keep) {
    const __m128i order = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&Pack.entry[keep]));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_shuffle_epi8(bytes, order));
    p += __builtin_popcount(keep);
}

// A run of `count` equal bytes, in pieces of at most 63: 2 bytes a piece.
inline void PutRun(uint8_t*& p, uint8_t value, int count) {
    for (; count >= MaxRun; count -= MaxRun) {
        p[0] = 0xC0 + MaxRun;
        p[1] = value;
        p += 2;
    }
    if (count == 0) return;
    const int marked = count > 1 || value >= 0xC0;
    p[0] = uint8_t(0xC0 + count);
    p[marked] = value;
    p += 1 + marked;
}

// Codes every run of a window of 16 bytes, `bytes`, that ends inside it:
// each run's first byte gives a count byte and its value, and the bytes a
// run does not write are packed out. `same` marks the lanes equal to the
// next byte, `ends` (its complement as a mask) those that end a run, of
// which there is at least one; `open` counts the bytes of the run that lane
// 0 continues from earlier windows. Lanes past `lanes` write nothing.
__attribute__((target("ssse3,popcnt"))) inline void CodeWindowRuns(uint8_t*& p, __m128i bytes, __m128i same,
                                                                  unsigned ends, int open, int lanes) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i countBase = _mm_set1_epi8(char(0xC0));
    // 255 - lane number, so that later lanes weigh less.
    const __m128i lastFirst = _mm_setr_epi8(-1, -2, -3, -4, -5, -6, -7, -8, -9, -10, -11, -12, -13, -14, -15, -16);
    const __m128i lane = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);

    // Lanes that end a run hold 255 - lane, others 0; the largest of them
    // at or after lane j names the end of the run through j.
    __m128i end = _mm_andnot_si128(same, lastFirst);
    end = _mm_max_epu8(end, _mm_srli_si128(end, 1));
    end = _mm_max_epu8(end, _mm_srli_si128(end, 2));
    end = _mm_max_epu8(end, _mm_srli_si128(end, 4));
    end = _mm_max_epu8(end, _mm_srli_si128(end, 8));
    // The length from lane j to that end, 1 + (255 - end) - j mod 256; the
    // first run's also counts its bytes in earlier windows.
    const int first = open + std::countr_zero(ends) + 1;
    const __m128i length =
        _mm_add_epi8(_mm_sub_epi8(_mm_sub_epi8(zero, end), lane), _mm_cvtsi32_si128(first > MaxRun ? 0 : open));
    const __m128i ended = _mm_xor_si128(_mm_cmpeq_epi8(end, zero), _mm_cmpeq_epi8(zero, zero));
    // Lane 0 starts a run, and so does every lane after a run's end.
    const __m128i starts = _mm_cmpeq_epi8(_mm_slli_si128(same, 1), zero);
    const __m128i keepValue = _mm_and_si128(starts, ended);
    // A value from 0xC0 up needs a count byte even alone.
    const __m128i high = _mm_cmpeq_epi8(_mm_max_epu8(bytes, countBase), bytes);
    const __m128i plain = _mm_andnot_si128(high, _mm_cmpeq_epi8(length, _mm_set1_epi8(1)));
    const __m128i keepCount = _mm_andnot_si128(plain, keepValue);
    const __m128i counts = _mm_add_epi8(length, countBase);

    const __m128i low = _mm_unpacklo_epi8(counts, bytes);
    const __m128i highHalf = _mm_unpackhi_epi8(counts, bytes);
    // Two bits a lane: its count byte and its value.
    uint64_t keep = unsigned(_mm_movemask_epi8(_mm_unpacklo_epi8(keepCount, keepValue))) |
                    uint64_t(unsigned(_mm_movemask_epi8(_mm_unpackhi_epi8(keepCount, keepValue)))) << 16;
    keep &= (uint64_t(1) << (2 * lanes)) - 1;
    if (first > MaxRun) {  // a long first run goes out in pieces
        PutRun(p, uint8_t(_mm_cvtsi128_si32(bytes)), first);
        keep &= ~uint64_t(3);
    }
    PutKept(p, low, unsigned(keep) & 0xFF);
    PutKept(p, _mm_srli_si128(low, 8), unsigned(keep >> 8) & 0xFF);
    PutKept(p, highHalf, unsigned(keep >> 16) & 0xFF);
    PutKept(p, _mm_srli_si128(highHalf, 8), unsigned(keep >> 24) & 0xFF);
}

// Sixteen bytes a window, while 17 lie in the line (the 17th tells whether
// the 16th ends its run); then the last 1 to 16 bytes as one window more.
// The run still open at the end of a window is carried into the next as a
// count, so that where a window starts does not wait on the one before; a
// long run writes out each piece of 63 as soon as it is whole, so the count
// carried into a window is always below 63.
__attribute__((target("ssse3,popcnt"))) int CodeRunsVector(const uint8_t* line, int i, int n, uint8_t*& p,
                                                          const uint8_t* full) {
    int open = 0;  // bytes of the run that lane 0 continues, from earlier windows; below 63
    for (; i + 17 <= n && p <= full; i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + i));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + i + 1));
        const __m128i same = _mm_cmpeq_epi8(bytes, next);  // lane j equals lane j + 1
        const unsigned ends = ~unsigned(_mm_movemask_epi8(same)) & 0xFFFF;
        if (ends == 0) {  // one run through the window
            open += 16;
            if (open < 48) continue;
            // A long run: on through each next window whose 16 bytes after
            // its first are the same again, while there is room for the
            // pieces of 63 it completes on the way. The run goes on past
            // every byte counted in `open`, so a whole piece is final.
            const uint8_t value = line[i];
            const __m128i pattern = _mm_set1_epi8(char(value));
            for (;;) {
                if (open >= MaxRun) {
                    p[0] = 0xC0 + MaxRun;
                    p[1] = value;
                    p += 2;
                    open -= MaxRun;
                }
                if (i + 33 > n || p > full) break;
                const __m128i more = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + i + 17));
                if (_mm_movemask_epi8(_mm_cmpeq_epi8(more, pattern)) != 0xFFFF) break;
                i += 16;
                open += 16;
            }
            continue;
        }
        if (ends == 0xFFFF && open == 0) {  // sixteen single bytes
            const __m128i high = _mm_cmpeq_epi8(_mm_max_epu8(bytes, _mm_set1_epi8(char(0xC0))), bytes);
            const unsigned highMask = unsigned(_mm_movemask_epi8(high));
            PutSingles(p, bytes, highMask & 0xFF);
            PutSingles(p, _mm_srli_si128(bytes, 8), highMask >> 8);
            continue;
        }
        CodeWindowRuns(p, bytes, same, ends, open, 16);
        // The bytes after the last run's end are still open.
        open = std::countl_zero(ends) - 16;
    }
    if (i < n && i + 17 > n && p <= full) {
        // The last 1 to 16 bytes, moved down to lane 0 from the line's last
        // 16 (or copied, from a shorter line); the last of them ends its run.
        const int rest = n - i;
        const __m128i lane = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
        __m128i bytes;
        if (n >= 16) {
            const __m128i from = _mm_add_epi8(lane, _mm_set1_epi8(char(16 - rest)));
            const __m128i order = _mm_or_si128(from, _mm_cmpgt_epi8(from, _mm_set1_epi8(15)));  // past: zero
            bytes = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(line + n - 16)), order);
        } else {
            uint8_t last[16] = {};  // rest is 1 to 16: the loop above ends when fewer than 17 are left
            std::memcpy(last, line + i, size_t(rest));
            bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(last));
        }
        const __m128i before = _mm_cmpgt_epi8(_mm_set1_epi8(char(rest - 1)), lane);
        const __m128i same = _mm_and_si128(_mm_cmpeq_epi8(bytes, _mm_srli_si128(bytes, 1)), before);
        CodeWindowRuns(p, bytes, same, ~unsigned(_mm_movemask_epi8(same)) & 0xFFFF, open, rest);
        return n;
    }
    // Out of room: the next call starts at the open run.
    return i - open;
}

#endif

using RunCoder = int (*)(const uint8_t* line, int i, int n, uint8_t*& p, const uint8_t* full);

void PutLine(RunCoder code, PCXRuns& runs, const uint8_t* line, int n) {
    uint8_t* const full = runs.bytes + sizeof runs.bytes - PCXMostStep;
    for (int i = 0; i < n;) {
        uint8_t* p = runs.bytes + runs.used;
        i = code(line, i, n, p, full);
        runs.used = size_t(p - runs.bytes);
        if (p > full) PCXFlushRuns(runs);
    }
}

RunCoder BestRunCoder() {
#ifdef KAVLO_PCX_VECTOR
    // Asked once, when the first PCX is written: each question to the
    // processor takes microseconds on a virtual machine, too long to ask
    // at every start as __builtin_cpu_supports does.
    unsigned a, b, c, d;
    if (__get_cpuid(1, &a, &b, &c, &d) && (c & bit_SSSE3) && (c & bit_POPCNT)) return CodeRunsVector;
#endif
    return CodeRunsPortable;
}

}  // namespace

void PCXPutLine(PCXRuns& runs, const uint8_t* line, int n) {
    static const RunCoder code = BestRunCoder();
    PutLine(code, runs, line, n);
}

void PCXPutLinePortable(PCXRuns& runs, const uint8_t* line, int n) { PutLine(CodeRunsPortable, runs, line, n); }

void PCXFlushRuns(PCXRuns& runs) {
    std::fwrite(runs.bytes, 1, runs.used, runs.out);
    runs.used = 0;
}

void PCXEncodeLine(FILE* out, const uint8_t* line, int n) {
    PCXRuns runs(out);
    PCXPutLine(runs, line, n);
    PCXFlushRuns(runs);
}
