// libkavlo's public interface over arbitrary bytes, as a program that links
// the library calls it: only <kavlo.h>. The first bytes choose what is done,
// the rest is the picture:
//
//   byte 0   bits 0-1: the headerless mode: KAVLO_MODE_AUTO, 0, 2 or 8
//            bits 2-3: a second opening beside the one from memory: none; a
//                      read callback that gives the bytes in pieces; a FILE*
//                      over a regular in-memory file, opened a few bytes in;
//                      a read callback that fails part way
//            bits 4-7: the seed of the pieces' sizes, of where the failing
//                      callback fails (so many sixteenths of the way) and
//                      of the FILE*'s offset
//   byte 1   bits 0-3 and bits 4-7: a format each to encode as, their value
//            modulo 9 (1 PCX ... 8 TIFF without compression; 0 none)
//   byte 2   bit 0: encode as KAVLO_FORMAT_PICTURE too;  bit 1: no_text
//            bit 2: the encoding options of an older caller (struct_size
//                   covering no_text alone)
//            bits 3-4: kavlo_info of an older caller too: none, one that
//                   ends after colours, after file_bytes, after missing_bytes
//            bits 5-6: the layout the rows are read in beside the indices
//                   (indices, RGB, RGBA, stored), which the second opening
//                   reads too
//            bit 7: the second opening first encodes, else first reads its
//                   rows
//   byte 3   a write callback that fails after this many kilobytes less one
//            (0: none), the last encoding of the picture opened from memory
//   byte 4   kavlo_make: bits 0-1 its mode (AUTO, 0, 2, 8); bit 2 nearest;
//            bits 3-4 the image: indices as the bytes give them, indices
//            within the palette, RGB, RGBA; bit 5 every channel 0 or 255;
//            bit 6 columns in equal pairs; bit 7 the picture alone, with
//            no kavlo_make; else kavlo_make alone, the picture's bytes
//            only its image's
//   byte 5   the image's width less one (1 to 256)
//   byte 6   bits 0-2 its height less one (1 to 8: a made picture's rows
//            are made one at a time, alike, so more only repeat them); bit
//            3 unused; bits 4-7 the padding past each row (the stride)
//   byte 7   its palette's size less one (1 to 256)
//   byte 8   bits 0-3: the format the second opening encodes, 1 + this
//            modulo 9; bits 4-5: the ways each encoding is made again after
//            its callback's (bit 0 a FILE* rather than memory, bit 1 memory
//            once more; after a failure, bit 0 a callback in another
//            context rather than memory, bit 1 both)
//   then     the picture, header and rows, or a headerless dump; the image's
//            palette and pixels are its last bytes, repeated as needed
//
// Each input opens its picture or makes one, reads its rows in the indices
// and the one layout it chooses, and encodes in the two formats it chooses
// (and the screen picture), so that one input runs a few encodings and
// readings, not all of them; the seeds hold every choice.
//
// Every call's status must be one the header declares; a failure must leave
// a message; a context that failed must refuse further work; rows must be
// the same in every layout read, from every opening, and the same again
// after an encoding; two encodings of one context must give the same bytes through
// memory, a callback and a FILE*; and a made picture, written as a screen
// picture and opened again, must give back its rows and encode to the same
// bytes. A broken rule prints what broke and traps.
//
// Every buffer handed to the library is a heap block of exactly the size
// the call is told, so that AddressSanitizer sees a store or a load past it.
#include <kavlo.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "harness.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The harness's own loops over every byte of a row: in the fuzz build,
// without the fuzzer's tracing of each comparison, which tells it nothing
// of the library and cost more than the library's own reading of the row.
// AddressSanitizer still checks their loads and stores.
#if defined(__clang__)
#define UNTRACED __attribute__((no_sanitize("coverage")))
#else
#define UNTRACED
#endif

[[noreturn]] void Broken(const char* rule, const std::string& detail = "") {
    std::fprintf(stderr, "library_fuzz: broken: %s%s%s\n", rule, detail.empty() ? "" : ": ", detail.c_str());
    std::fflush(stderr);
    __builtin_trap();
}

// A rule without a detail takes no std::string: the rules checked for every
// row are many, and an empty string made for each call cost a fifth of the
// target's time.
void Expect(bool holds, const char* rule) {
    if (!holds) Broken(rule);
}

void Expect(bool holds, const char* rule, const std::string& detail) {
    if (!holds) Broken(rule, detail);
}

// Whether all `n` bytes at `p` are `value`: the first is, and each is the
// one before it (one memcmp of the block against itself a byte on).
bool AllAre(const uint8_t* p, size_t n, uint8_t value) {
    return n == 0 || (p[0] == value && std::memcmp(p, p + 1, n - 1) == 0);
}

bool Declared(int status) { return status >= KAVLO_EIMAGE && status <= KAVLO_DONE; }

// A failure's message: one line of text, its control bytes shown as \xHH.
void CheckMessage(const char* message, const std::string& where) {
    Expect(*message != 0, "a failure leaves a message", where);
    for (const char* p = message; *p; p++)
        if (uint8_t(*p) < 0x20 || uint8_t(*p) == 0x7F) Broken("a message shows no control byte", where + ": " + message);
}

// A heap block of exactly `size` bytes (std::vector's may be larger), so
// that a store past its end is caught even when `size` is 0.
struct Block {
    explicit Block(size_t n) : size(n), bytes(static_cast<uint8_t*>(std::malloc(n ? n : 1))) {
        if (!bytes) std::abort();
        std::memset(bytes, 0xA5, n);
    }
    ~Block() { std::free(bytes); }
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    size_t size;
    uint8_t* bytes;
};

// A context and what the rules ask of it: a failure (any error but a
// wrong argument or a call out of order) leaves a message and ends the
// picture's work, which the context then refuses with KAVLO_EFAILED; its
// facts it may still give. A wrong argument changes nothing, not even the
// message.
struct Context {
    kavlo_ctx* ctx = nullptr;
    bool failed = false;
    const char* name = "";

    Context() = default;
    explicit Context(const char* n) : name(n) {}
    ~Context() { kavlo_close(ctx); }
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    enum Kind { Work, Facts };

    // Runs `call` and checks the status it returns.
    template <typename Call>
    int Check(Call call, const char* what, Kind kind = Work) {
        const std::string before = kavlo_last_message(ctx);
        const int status = call();
        // Called for each row: the call's name is made only for a rule
        // that breaks, or for a message to look at.
        const auto where = [&] { return std::string(name) + " " + what + " " + std::to_string(status); };
        const auto expect = [&](bool holds, const char* rule) {
            if (!holds) Broken(rule, where());
        };
        expect(Declared(status), "a status the header declares");
        expect(*kavlo_strerror(status) != 0, "every status has a text");
        if (failed) {
            expect(status == KAVLO_EFAILED || (kind == Facts && status == KAVLO_OK),
                   "a failed context refuses all work");
            expect(before == kavlo_last_message(ctx), "a refusal keeps the failure's message");
            return status;
        }
        expect(status != KAVLO_EFAILED, "only a failed context refuses with KAVLO_EFAILED");
        if (status == KAVLO_EINVAL) {
            expect(before == kavlo_last_message(ctx), "a wrong argument changes nothing");
        } else if (status < 0) {
            CheckMessage(kavlo_last_message(ctx), where());
            if (status != KAVLO_ESTATE) failed = true;
        }
        return status;
    }
};

// Checks an open or make call: the context it sets, and the message.
void CheckOpened(Context& c, int status, const char* call) {
    const std::string where = std::string(c.name) + " " + call + " " + std::to_string(status);
    Expect(Declared(status) && status != KAVLO_DONE, "an opening's status is declared", where);
    Expect(*kavlo_strerror(status) != 0, "every status has a text", where);
    if (status == KAVLO_OK) {
        Expect(c.ctx != nullptr, "an open picture has a context", where);
        Expect(*kavlo_last_message(c.ctx) == 0, "nothing has failed yet", where);
        return;
    }
    if (!c.ctx) {
        Expect(status == KAVLO_ENOMEM || status == KAVLO_EINVAL, "only a context that cannot be made is null",
               where);
        return;
    }
    CheckMessage(kavlo_last_message(c.ctx), where);
    c.failed = true;
}

// ---- Inputs ------------------------------------------------------------

// A small generator for the sizes of the pieces a callback gives.
struct Pieces {
    uint32_t state;
    size_t Next(size_t most) {
        state = state * 1103515245u + 12345u;
        // Around the header's 10 bytes and a dump line's 128, one byte at a
        // time, or as much as asked.
        static constexpr size_t sizes[] = {1, 1, 2, 3, 9, 10, 11, 127, 128, 129, 1000, 4096};
        const uint32_t pick = (state >> 16) % 14;
        size_t n = pick < 12 ? sizes[pick] : most;
        return std::max<size_t>(1, std::min(n, most));
    }
};

struct Source {
    const Bytes* bytes;
    size_t position = 0;
    Pieces pieces;
    long failAt = -1;  // the read that reaches this many bytes fails
    bool ended = false;
};

long ReadPieces(void* user, void* buffer, size_t size) {
    auto* s = static_cast<Source*>(user);
    Expect(buffer != nullptr && size > 0, "a read asks for room");
    if (s->failAt >= 0 && long(s->position) >= s->failAt) return -1;
    size_t n = std::min(s->pieces.Next(size), s->bytes->size() - s->position);
    if (s->failAt >= 0) n = std::min(n, size_t(s->failAt) - s->position);
    std::memcpy(buffer, s->bytes->data() + s->position, n);
    s->position += n;
    return long(n);
}

// The library's pictures are bounded tighter than the other targets'
// (harness.h), as each input here reads and encodes its picture a dozen
// times or more: at most LibraryRowBytes stored bytes and LibraryRows rows,
// though never fewer than LibraryMinRows. A picture of more rows only
// repeats what a few rows do in the library's calls (each row is read,
// expanded and counted alike), 4 KiB of rows cross every fuzz-sized buffer
// of the library's streams (64 bytes), its held rows and the writers many
// times, and the widest rows (32767 pixels) still come two at a time, the
// second read from where the first left each buffer. The writers' many
// wide rows and tall pictures are the convert and pipe targets' to reach,
// at harness.h's bounds.
constexpr long LibraryRowBytes = 4096;
constexpr long LibraryRows = 512;
constexpr long LibraryMinRows = 2;

// A picture with a header gets no more rows than the bounds above let
// through: its height (offset 4, big-endian) is lowered in place.
void BoundHeader(Bytes& picture) {
    if (picture.size() < 10 || picture[0] != 0x4A || picture[1] != 0xFC) return;
    const auto field = [&](size_t at) { return int16_t(uint16_t(picture[at] << 8 | picture[at + 1])); };
    const long rows = std::max(std::min(LibraryRowBytes / std::max<long>(field(6), 1), LibraryRows), LibraryMinRows);
    const int16_t height = field(4) > rows ? int16_t(rows) : field(4);
    picture[4] = uint8_t(uint16_t(height) >> 8);
    picture[5] = uint8_t(height);
}

// A picture without a header (a dump, or a file of another format) gets no
// more than LibraryRowBytes: 32 of a dump's lines of 512 pixels, as many
// stored bytes as a header's rows get. Its bytes past those are dropped.
void BoundHeaderless(Bytes& picture) {
    const bool header = picture.size() >= 2 && picture[0] == 0x4A && picture[1] == 0xFC;
    if (!header && picture.size() > size_t(LibraryRowBytes)) picture.resize(size_t(LibraryRowBytes));
}

// A FILE* over a regular file in memory, holding `skip` other bytes and then
// the picture, positioned at the picture.
FILE* RegularFile(const Bytes& picture, size_t skip) {
    const int fd = memfd_create("library_fuzz", 0);
    if (fd < 0) return nullptr;
    FILE* f = fdopen(fd, "w+b");
    if (!f) {
        close(fd);
        return nullptr;
    }
    for (size_t i = 0; i < skip; i++) std::fputc(0x4A, f);
    if (std::fwrite(picture.data(), 1, picture.size(), f) != picture.size() ||
        std::fseek(f, long(skip), SEEK_SET) != 0) {
        std::fclose(f);
        return nullptr;
    }
    return f;
}

// ---- Facts and rows ----------------------------------------------------

constexpr int Layouts[] = {KAVLO_ROW_INDICES, KAVLO_ROW_RGB, KAVLO_ROW_RGBA, KAVLO_ROW_STORED};

struct Facts {
    kavlo_info info{};
    uint8_t palette[KAVLO_MAX_COLOURS * 3] = {};
    int colours = 0;
};

// The facts of an open picture, and the rules that tie them together.
bool GetFacts(Context& c, Facts& f) {
    f.info.struct_size = sizeof f.info;
    if (c.Check([&] { return kavlo_get_info(c.ctx, &f.info); }, "get_info", Context::Facts) != KAVLO_OK) return false;
    if (c.Check([&] { return kavlo_get_palette(c.ctx, f.palette, &f.colours); }, "get_palette", Context::Facts) !=
        KAVLO_OK)
        return false;
    const kavlo_info& i = f.info;
    const std::string what = std::string(c.name) + " " + std::to_string(i.width) + "x" + std::to_string(i.height) +
                             " (" + std::to_string(i.bytes_per_line) + ") mode " + std::to_string(i.mode);
    Expect(i.struct_size == sizeof i, "struct_size is the caller's", what);
    Expect(i.has_header == 0 || i.has_header == 1, "has_header is 0 or 1", what);
    Expect(i.width >= 0 && i.height >= 0 && i.bytes_per_line >= 0, "sizes are not negative", what);
    Expect((i.mode == 0 && i.colours == 4) || (i.mode == 2 && i.colours == 2) || (i.mode == 8 && i.colours == 8),
           "the mode's colours", what);
    Expect(f.colours == i.colours, "the palette has the mode's colours", what);
    Expect(i.picture_bytes == int64_t(i.height) * i.bytes_per_line, "picture_bytes", what);
    Expect(i.has_header || (i.width == 512 && i.bytes_per_line == 128), "a dump's lines", what);
    const size_t sizes[] = {size_t(i.width), 3 * size_t(i.width), 4 * size_t(i.width), size_t(i.bytes_per_line)};
    // A failed context has no rows, though one may still tell its facts.
    for (int k = 0; k < 4; k++)
        Expect(kavlo_row_size(c.ctx, Layouts[k]) == (c.failed ? 0 : sizes[k]), "kavlo_row_size", what);
    Expect(kavlo_row_size(c.ctx, 0) == 0 && kavlo_row_size(c.ctx, 5) == 0, "no size for an unknown layout", what);
    return true;
}

// The facts through a kavlo_info of an older caller: a heap block of only
// `size` bytes, of which the library may fill only what `size` covers.
void CheckOlderInfo(Context& c, const Facts& full, int variant) {
    static constexpr size_t sizes[] = {offsetof(kavlo_info, picture_bytes), offsetof(kavlo_info, missing_bytes),
                                       offsetof(kavlo_info, pixels_changed)};
    const size_t size = sizes[variant];
    Block block(size);
    size_t structSize = size;
    std::memcpy(block.bytes, &structSize, sizeof structSize);
    const auto older = reinterpret_cast<kavlo_info*>(block.bytes);
    if (c.Check([&] { return kavlo_get_info(c.ctx, older); }, "get_info (older)", Context::Facts) != KAVLO_OK) return;
    kavlo_info got{};
    std::memcpy(&got, block.bytes, size);
    Expect(got.struct_size == size, "an older struct_size stays");
    Expect(std::memcmp(reinterpret_cast<const uint8_t*>(&got) + sizeof(size_t),
                       reinterpret_cast<const uint8_t*>(&full.info) + sizeof(size_t), size - sizeof(size_t)) == 0,
           "an older caller gets the same facts", std::to_string(size));
}

// All rows of a picture in the indices and in the layout `second` (the
// indices again when it is 0): the layouts an input reads.
struct Rows {
    explicit Rows(int second) : second(second) {}
    bool Read(int k) const { return k == 0 || k == second; }
    int second;
    std::vector<Bytes> layout[4];
    int end[4] = {0, 0, 0, 0};  // the status after the last row
};

// Reads one row of `size` bytes in `layout` into `block`, which the
// caller made of exactly `size` bytes and `extra` more past the row, and
// uses for each row (filled afresh here): the bytes past the row must stay
// as they were.
int ReadRow(Context& c, int layout, Block& block, size_t size, Bytes& row) {
    std::memset(block.bytes, 0xA5, block.size);
    const int status = c.Check([&] { return kavlo_read_row(c.ctx, layout, block.bytes, block.size); }, "read_row");
    const size_t stored = status == KAVLO_OK ? size : 0;
    Expect(AllAre(block.bytes + stored, block.size - stored, 0xA5),
           "a row stores only its own bytes, and none after the last row");
    if (status == KAVLO_OK) row.assign(block.bytes, block.bytes + size);
    return status;
}

// Reads every row of `c` in `layout`, and the status after the last.
// `probe`: first asks with a block one byte too small, which must be
// refused without using up the row.
bool ReadAllRows(Context& c, const Facts& f, int k, Rows& rows, bool probe) {
    const size_t size = kavlo_row_size(c.ctx, Layouts[k]);
    if (probe && size > 0) {
        Block small(size - 1);
        Expect(c.Check([&] { return kavlo_read_row(c.ctx, Layouts[k], small.bytes, small.size); },
                       "read_row (small)") == KAVLO_EINVAL,
               "a block smaller than kavlo_row_size is refused");
        Expect(AllAre(small.bytes, small.size, 0xA5), "a refused row stores nothing");
        Expect(c.Check([&] { return kavlo_read_row(c.ctx, 0, small.bytes, small.size); }, "read_row (layout 0)") ==
                   KAVLO_EINVAL,
               "an unknown layout is refused");
    }
    rows.layout[k].clear();
    Block block(size + (k == 2 ? 3 : 0));
    for (int y = 0; y <= f.info.height; y++) {
        Bytes row;
        const int status = ReadRow(c, Layouts[k], block, size, row);
        if (status != KAVLO_OK) {
            rows.end[k] = status;
            return status == KAVLO_DONE || status == KAVLO_ETRUNCATED;
        }
        Expect(y < f.info.height, "no row past the height");
        rows.layout[k].push_back(std::move(row));
    }
    Broken("a status after the last row");
}

// Whether every index in the row is below `colours`.
UNTRACED bool IndicesBelow(const Bytes& indices, int colours) {
    uint8_t most = 0;
    for (const uint8_t v : indices) most = std::max(most, v);
    return indices.empty() || most < colours;
}

// The row of `step` bytes a pixel (3: RGB, 4: RGBA with alpha 255) that the
// palette makes of `indices`, into `out`. Every index is below the colours.
UNTRACED void ColourRow(const Facts& f, const Bytes& indices, int step, Bytes& out) {
    out.resize(indices.size() * step);
    uint8_t* p = out.data();
    for (const uint8_t v : indices) {
        std::memcpy(p, f.palette + 3 * v, 3);
        if (step == 4) p[3] = 255;
        p += step;
    }
}

// Where two rows of `step` bytes a pixel first differ, for a broken rule.
std::string FirstDifference(const Bytes& got, const Bytes& expected, int step) {
    if (got.size() != expected.size())
        return std::to_string(got.size()) + " bytes for " + std::to_string(expected.size());
    const size_t at = size_t(std::mismatch(got.begin(), got.end(), expected.begin()).first - got.begin());
    return "pixel " + std::to_string(at / step) + " byte " + std::to_string(at % step);
}

// The rules between a picture's layouts: an RGB row is the palette's
// colours of the indices, RGBA the same with 255, every index below the
// colours; and the rows end as the facts say. Each row is checked whole,
// against the row the indices and the palette make.
void CheckLayouts(const Facts& f, const Rows& rows) {
    const int expectedEnd = f.info.has_header && f.info.missing_bytes > 0 ? KAVLO_ETRUNCATED : KAVLO_DONE;
    for (int k = 0; k < 4; k++) {
        if (!rows.Read(k)) continue;
        Expect(rows.layout[k].size() == size_t(f.info.height), "every row is read");
        Expect(rows.end[k] == expectedEnd, "the rows end as missing_bytes says",
               std::to_string(rows.end[k]) + " after " + std::to_string(f.info.missing_bytes) + " missing");
    }
    Bytes rgb, rgba;
    for (int y = 0; y < f.info.height; y++) {
        const Bytes& indices = rows.layout[0][y];
        Expect(indices.size() == size_t(f.info.width), "an index row is the width");
        if (!IndicesBelow(indices, f.colours))
            Broken("an index below the colours", "row " + std::to_string(y));
        if (rows.second == 1) {
            ColourRow(f, indices, 3, rgb);
            if (rows.layout[1][y] != rgb)
                Broken("RGB is the palette's colour of the index",
                       "row " + std::to_string(y) + " " + FirstDifference(rows.layout[1][y], rgb, 3));
        } else if (rows.second == 2) {
            ColourRow(f, indices, 4, rgba);
            if (rows.layout[2][y] != rgba)
                Broken("RGBA is the palette's colour, alpha 255",
                       "row " + std::to_string(y) + " " + FirstDifference(rows.layout[2][y], rgba, 4));
        }
    }
}

// Reads the layouts `rows` asks for of one picture: through one context
// each, rows taken in step, as `open` makes them.
bool ReadEveryLayout(const std::function<int(kavlo_ctx**)>& open, const Facts& f, Rows& rows) {
    for (int k = 0; k < 4; k++) {
        if (!rows.Read(k)) continue;
        Context c("layout");
        CheckOpened(c, open(&c.ctx), "open");
        if (c.failed) return false;
        if (!ReadAllRows(c, f, k, rows, k == 0)) return false;
    }
    CheckLayouts(f, rows);
    return true;
}

// Reads the first `count` rows of `c` (fewer when it has fewer) in
// `layout`, and checks them against `rows`: an encoding that follows must
// start from the first row all the same.
void ReadSomeRows(Context& c, const Rows& rows, int k, int count) {
    const size_t size = kavlo_row_size(c.ctx, Layouts[k]);
    Block block(size);
    for (int y = 0; y < count && size_t(y) < rows.layout[k].size(); y++) {
        Bytes row;
        if (ReadRow(c, Layouts[k], block, size, row) != KAVLO_OK) return;
        Expect(row == rows.layout[k][y], "a context's rows are its layout's rows");
    }
}

// ---- Encodings ---------------------------------------------------------

struct Progress {
    int height = 0, done = 0;
    bool bad = false;
};

void CountRow(void* user, int rowsDone, int height) {
    auto* p = static_cast<Progress*>(user);
    if (rowsDone != p->done + 1 || height != p->height) p->bad = true;
    p->done = rowsDone;
}

void TakeWarning(void*, const char* line) {
    Expect(line != nullptr && *line != 0 && std::strchr(line, '\n') == nullptr, "a warning is one line");
}

struct Written {
    Bytes bytes;
    size_t failAfter = SIZE_MAX;  // a write that would pass this many bytes fails
};

int WriteBytes(void* user, const void* data, size_t size) {
    auto* w = static_cast<Written*>(user);
    if (w->bytes.size() + size > w->failAfter) return 1;
    Expect(size == 0 || data != nullptr, "written bytes are there");
    const auto* p = static_cast<const uint8_t*>(data);
    w->bytes.insert(w->bytes.end(), p, p + size);
    return 0;
}

// The encoding options as the input chose: a whole struct with callbacks
// that check themselves, or an older caller's that ends after no_text, in
// a heap block of just that size.
struct Options {
    Options(bool noText, bool older) {
        kavlo_encode_options_init(&whole);
        Expect(whole.struct_size == sizeof whole && whole.no_text == 0 && !whole.progress && !whole.warning,
               "kavlo_encode_options_init's defaults");
        whole.no_text = noText;
        whole.progress = CountRow;
        whole.warning = TakeWarning;
        whole.user = &progress;
        if (older) {
            const size_t size = offsetof(kavlo_encode_options, no_text) + sizeof(int);
            block = std::make_unique<Block>(size);
            kavlo_encode_options o = whole;
            o.struct_size = size;
            std::memcpy(block->bytes, &o, size);
        }
    }
    // After an encoding that succeeded: a call for each row, in order.
    void CheckProgress() const {
        if (block) return;  // the older caller's options have no callbacks
        Expect(!progress.bad, "progress counts every row once, in order");
        Expect(progress.done == progress.height, "progress reaches the height",
               std::to_string(progress.done) + " of " + std::to_string(progress.height));
    }
    const kavlo_encode_options* Get(int height) {
        progress = Progress{height, 0, false};
        return block ? reinterpret_cast<const kavlo_encode_options*>(block->bytes) : &whole;
    }
    kavlo_encode_options whole;
    std::unique_ptr<Block> block;
    Progress progress;
};

struct Encoded {
    int status = 0;
    Bytes bytes;
};

Encoded EncodeMemory(Context& c, int format, Options& options, int height) {
    void* data = reinterpret_cast<void*>(1);
    size_t size = 1;
    Encoded e;
    const kavlo_encode_options* o = options.Get(height);
    e.status = c.Check([&] { return kavlo_encode_memory(c.ctx, format, o, &data, &size); }, "encode_memory");
    // A picture cut short is written whole and given with its failure.
    if (e.status == KAVLO_OK || e.status == KAVLO_ETRUNCATED) {
        Expect(data != nullptr || size == 0, "encoded bytes are there");
        e.bytes.assign(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
        if (e.status == KAVLO_OK) options.CheckProgress();
    } else {
        Expect(data == nullptr && size == 0, "a failed encoding gives no bytes");
    }
    kavlo_free(data);
    return e;
}

Encoded EncodeCallback(Context& c, int format, Options& options, int height, size_t failAfter = SIZE_MAX) {
    Written w;
    w.failAfter = failAfter;
    Encoded e;
    const kavlo_encode_options* o = options.Get(height);
    e.status = c.Check([&] { return kavlo_encode_callback(c.ctx, format, o, WriteBytes, &w); }, "encode_callback");
    e.bytes = std::move(w.bytes);
    if (e.status == KAVLO_OK) options.CheckProgress();
    return e;
}

Encoded EncodeFile(Context& c, int format, Options& options, int height) {
    char* data = nullptr;
    size_t size = 0;
    FILE* f = open_memstream(&data, &size);
    if (!f) return {KAVLO_EWRITE, {}};
    Encoded e;
    const kavlo_encode_options* o = options.Get(height);
    e.status = c.Check([&] { return kavlo_encode_file(c.ctx, format, o, f); }, "encode_file");
    std::fclose(f);
    e.bytes.assign(data, data + size);
    std::free(data);
    return e;
}

// A function that opens a context of the same picture again.
using Opener = std::function<int(kavlo_ctx**)>;

// Encodes the picture in `format` through a callback, the bytes it returns
// (those written before a failure too). The same context encoded again, in
// memory or through a FILE*, and in memory once more, as `ways` (byte 8's
// bits 4-5) chooses, must give the same status and bytes; after a failure,
// which ends the context, another context of the picture must fail alike,
// with the same bytes, through a callback or in memory or both.
Encoded EncodeEveryWay(Context& c, const Opener& open, int format, Options& options, int height, int ways) {
    const std::string what = std::string(c.name) + " format " + std::to_string(format);
    const Encoded first = EncodeCallback(c, format, options, height);
    const bool file = ways & 1, twice = ways & 2;
    if (c.failed) {
        if (file || twice) {
            Context again("again");
            CheckOpened(again, open(&again.ctx), "open");
            Expect(!again.failed, "a picture opens again", kavlo_last_message(again.ctx));
            const Encoded called = EncodeCallback(again, format, options, height);
            Expect(called.status == first.status && called.bytes == first.bytes, "an encoding fails alike again",
                   what);
        }
        if (!file || twice) {
            Context inMemory("again");
            CheckOpened(inMemory, open(&inMemory.ctx), "open");
            const Encoded memory = EncodeMemory(inMemory, format, options, height);
            Expect(memory.status == first.status, "an encoding fails alike in memory", what);
            Expect(first.status != KAVLO_ETRUNCATED || memory.bytes == first.bytes,
                   "memory gets the whole file of a picture cut short, as a callback does", what);
        }
        return first;
    }
    if (file) {
        const Encoded filed = EncodeFile(c, format, options, height);
        Expect(filed.status == first.status && filed.bytes == first.bytes, "a FILE* gets the bytes a callback gets",
               what);
    } else {
        const Encoded memory = EncodeMemory(c, format, options, height);
        Expect(memory.status == first.status && memory.bytes == first.bytes, "memory gets the bytes a callback gets",
               what);
    }
    if (twice) {
        const Encoded again = EncodeMemory(c, format, options, height);
        Expect(again.status == first.status && again.bytes == first.bytes, "encoding twice gives the same bytes",
               what);
    }
    return first;
}

// A screen picture written from a picture of facts `f` and rows `rows`,
// opened into `w`: it has the same size and mode, its whole rows, and gives
// back the layouts of `rows` (the stored rows only when `stored`: the bytes
// past the width in a stored row may differ).
void CheckWritten(const Bytes& written, const Facts& f, const Rows& rows, bool stored, Context& w) {
    const Opener openWritten = [&](kavlo_ctx** ctx) {
        return kavlo_open_memory(written.data(), written.size(), KAVLO_MODE_AUTO, ctx);
    };
    CheckOpened(w, openWritten(&w.ctx), "open (written)");
    Expect(!w.failed, "a written picture opens", kavlo_last_message(w.ctx));
    Facts g;
    if (!GetFacts(w, g)) Broken("a written picture has facts");
    const kavlo_info &a = f.info, &b = g.info;
    Expect(b.has_header == 1 && b.width == a.width && b.height == a.height && b.mode == a.mode &&
               b.bytes_per_line == a.bytes_per_line && b.missing_bytes == 0 &&
               b.file_bytes == int64_t(written.size()) && b.file_bytes == 10 + b.picture_bytes,
           "a written picture has the facts of its picture, and its whole rows");
    Rows again(rows.second);
    if (!ReadEveryLayout(openWritten, g, again)) Broken("a written picture's rows are read");
    for (int k = 0; k < 4; k++)
        if (rows.Read(k) && (k != 3 || stored))
            Expect(again.layout[k] == rows.layout[k], "a written picture gives back the rows", std::to_string(k));
}

// Whether the input chose `format` (1 to 9): one of byte 1's two, or the
// screen picture by byte 2's bit 0.
bool Chosen(const uint8_t* opts, int format) {
    if (format == KAVLO_FORMAT_PICTURE) return opts[2] & 1;
    return format == (opts[1] & 15) % 9 || format == (opts[1] >> 4) % 9;
}

// The layout, beside the indices, that the input reads its rows in.
int SecondLayout(const uint8_t* opts) { return opts[2] >> 5 & 3; }

// The ways an encoding is made again (EncodeEveryWay).
int Ways(const uint8_t* opts) { return opts[8] >> 4 & 3; }

// ---- The way back --------------------------------------------------------

struct Image {
    kavlo_image image{};
    std::unique_ptr<Block> pixels, palette;
    std::vector<uint32_t> colour;  // each pixel's colour, 0xRRGGBB, row by row
    std::vector<int> index;        // an indexed image's indices
};

uint8_t Channel(uint8_t b, bool corners) { return corners ? (b & 1 ? 255 : 0) : b; }

// The image the option bytes describe, its bytes taken from `tail`.
void MakeImage(const uint8_t* opts, const uint8_t* tail, size_t tailSize, Image& m) {
    const int kind = opts[4] >> 3 & 3;
    const bool corners = opts[4] & 32, pairs = opts[4] & 64;
    const int width = 1 + opts[5], height = 1 + (opts[6] & 7), padding = opts[6] >> 4;
    const int paletteSize = 1 + opts[7];
    const int bytesPerPixel = kind < 2 ? 1 : kind == 2 ? 3 : 4;
    // The bytes the image takes: the last ones, or all of them repeated.
    const size_t columns = pairs ? size_t(width + 1) / 2 : size_t(width);
    const size_t needed = (kind < 2 ? size_t(paletteSize) * 3 : 0) + columns * height * bytesPerPixel;
    size_t next = tailSize > needed ? tailSize - needed : 0;
    const auto take = [&] { return tailSize ? tail[next++ % tailSize] : uint8_t(0); };

    m.image.struct_size = sizeof m.image;
    m.image.width = width;
    m.image.height = height;
    m.image.layout = kind < 2 ? KAVLO_ROW_INDICES : kind == 2 ? KAVLO_ROW_RGB : KAVLO_ROW_RGBA;
    m.image.stride = size_t(width) * bytesPerPixel + padding;
    if (kind < 2) {
        m.palette = std::make_unique<Block>(size_t(paletteSize) * 3);
        for (size_t k = 0; k < m.palette->size; k++) m.palette->bytes[k] = Channel(take(), corners);
        m.image.palette = m.palette->bytes;
        m.image.palette_size = paletteSize;
    }
    m.pixels = std::make_unique<Block>(m.image.stride * (height - 1) + size_t(width) * bytesPerPixel);
    for (int y = 0; y < height; y++) {
        uint8_t* row = m.pixels->bytes + m.image.stride * y;
        for (int x = 0; x < width; x++) {
            uint8_t* p = row + x * bytesPerPixel;
            if (pairs && x % 2 == 1) {
                std::memcpy(p, p - bytesPerPixel, bytesPerPixel);
            } else if (kind < 2) {
                p[0] = kind == 0 ? take() : uint8_t(take() % paletteSize);
            } else {
                for (int b = 0; b < bytesPerPixel; b++) p[b] = Channel(take(), corners && b < 3);
            }
            if (kind < 2) {
                m.index.push_back(p[0]);
                const uint8_t* c = p[0] < paletteSize ? m.palette->bytes + 3 * p[0] : nullptr;
                m.colour.push_back(c ? uint32_t(c[0] << 16 | c[1] << 8 | c[2]) : 0xFFFFFFFF);
            } else {
                m.colour.push_back(uint32_t(p[0] << 16 | p[1] << 8 | p[2]));
            }
        }
    }
    m.image.pixels = m.pixels->bytes;
}

UNTRACED uint32_t PaletteColour(const Facts& f, int v) {
    return uint32_t(f.palette[3 * v] << 16 | f.palette[3 * v + 1] << 8 | f.palette[3 * v + 2]);
}

UNTRACED long Distance(uint32_t a, uint32_t b) {
    long d = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const long e = long(a >> shift & 255) - long(b >> shift & 255);
        d += e * e;
    }
    return d;
}

// Each pixel of a made picture is its image's colour or, with `nearest`,
// the nearest of the mode's: the pixels that moved, which pixels_changed
// must count.
UNTRACED long CountMoved(const Image& m, const Facts& f, const Rows& rows, bool nearest) {
    long changed = 0;
    const int width = f.info.width;
    for (int y = 0; y < f.info.height; y++) {
        const uint32_t* own = m.colour.data() + size_t(y) * width;
        const uint8_t* indices = rows.layout[0][y].data();
        for (int x = 0; x < width; x++) {
            const uint32_t now = PaletteColour(f, indices[x]);
            if (own[x] == now) continue;
            changed++;
            Expect(nearest, "without nearest every pixel keeps its colour");
            long best = Distance(own[x], PaletteColour(f, 0));
            for (int v = 1; v < f.colours; v++) best = std::min(best, Distance(own[x], PaletteColour(f, v)));
            Expect(Distance(own[x], now) == best, "a moved pixel takes the nearest colour");
        }
    }
    return changed;
}

// kavlo_make over the image, and the rules its picture keeps.
void CheckMake(const uint8_t* opts, const uint8_t* tail, size_t tailSize, bool noText) {
    Image m;
    MakeImage(opts, tail, tailSize, m);
    static constexpr int modes[] = {KAVLO_MODE_AUTO, 0, 2, 8};
    kavlo_make_options options;
    kavlo_make_options_init(&options);
    Expect(options.struct_size == sizeof options && options.mode == KAVLO_MODE_AUTO && options.nearest == 0,
           "kavlo_make_options_init's defaults");
    options.mode = modes[opts[4] & 3];
    options.nearest = opts[4] & 4 ? 1 : 0;
    const bool corners = opts[4] & 32, pairs = opts[4] & 64;
    const bool indicesAsGiven = (opts[4] >> 3 & 3) == 0;

    Context made("made");
    const int status = kavlo_make(&m.image, &options, &made.ctx);
    CheckOpened(made, status, "make");
    Expect(status == KAVLO_OK || status == KAVLO_EIMAGE || status == KAVLO_ENOMEM, "kavlo_make's statuses",
           std::to_string(status));
    // Colours at the 8 corners in equal pairs fit the 8 colours.
    if (corners && pairs && !indicesAsGiven && (options.mode == KAVLO_MODE_AUTO || options.mode == 8))
        Expect(status == KAVLO_OK, "an image of the 8 colours in pairs is made", kavlo_last_message(made.ctx));
    if (status != KAVLO_OK) return;

    Facts f;
    if (!GetFacts(made, f)) return;
    const kavlo_info& i = f.info;
    Expect(i.has_header == 1 && i.width == m.image.width && i.height == m.image.height, "a made picture's size");
    if (options.mode != KAVLO_MODE_AUTO) Expect(i.mode == options.mode, "a made picture has the mode asked for");
    Expect(i.missing_bytes == 0, "a made picture misses nothing");

    Rows rows(SecondLayout(opts));
    const Opener openMade = [&](kavlo_ctx** ctx) { return kavlo_make(&m.image, &options, ctx); };
    if (!ReadEveryLayout(openMade, f, rows)) Broken("a made picture's rows are read");

    const long changed = CountMoved(m, f, rows, options.nearest);
    Expect(changed == i.pixels_changed, "pixels_changed counts the moved pixels",
           std::to_string(changed) + " moved, " + std::to_string(i.pixels_changed) + " counted");
    // An indexed image whose palette begins with the mode's keeps its indices.
    if (!m.index.empty() && m.image.palette_size >= f.colours &&
        std::memcmp(m.image.palette, f.palette, size_t(f.colours) * 3) == 0 &&
        std::all_of(m.index.begin(), m.index.end(), [&](int v) { return v < f.colours; }))
        for (int y = 0; y < i.height; y++) {
            const auto given = m.index.begin() + ptrdiff_t(y) * i.width;
            const Bytes& row = rows.layout[0][y];
            if (!std::equal(row.begin(), row.end(), given, given + i.width))
                Broken("the indices are kept", "row " + std::to_string(y));
        }

    // Written as a screen picture and opened again: the same picture.
    Options encodeOptions(noText, false);
    ReadSomeRows(made, rows, rows.second, opts[0] >> 4);
    const Encoded written = EncodeEveryWay(made, openMade, KAVLO_FORMAT_PICTURE, encodeOptions, i.height, Ways(opts));
    Expect(written.status == KAVLO_OK, "a made picture is written", kavlo_last_message(made.ctx));
    Context reopened("reopened");
    CheckWritten(written.bytes, f, rows, true, reopened);
    // Both encode to the same bytes in each chosen format.
    for (int format = 1; format <= 8; format++) {
        if (!Chosen(opts, format)) continue;
        const Encoded a = EncodeCallback(made, format, encodeOptions, i.height);
        const Encoded b = EncodeCallback(reopened, format, encodeOptions, i.height);
        Expect(a.status == b.status && a.bytes == b.bytes, "a made and a written picture encode alike",
               std::to_string(format));
    }
}

// ---- The picture from the input ----------------------------------------

// What the picture opened from memory gave: its facts, its rows, and each
// format's encoding through a callback (status 1: not encoded yet).
struct FromMemory {
    const Bytes& picture;
    int mode;
    Facts facts;
    Rows rows;
    Encoded encoded[10];

    int Open(kavlo_ctx** ctx) const { return kavlo_open_memory(picture.data(), picture.size(), mode, ctx); }

    // The encoding in `format`, made now in a context of its own if it was
    // not made yet.
    const Encoded& Encoding(int format, Options& options) {
        if (encoded[format].status == 1) {
            Context c("memory (again)");
            CheckOpened(c, Open(&c.ctx), "open");
            Expect(!c.failed, "a picture opens from memory again");
            encoded[format] = EncodeCallback(c, format, options, facts.info.height);
        }
        return encoded[format];
    }
};

// A second opening of the picture: a stream or a FILE*, compared with the
// one from memory. A FILE* over a regular file is read as often as memory
// is; a stream's rows may be read once, by kavlo_read_row or an encoding,
// unless the context held them (a dump, or rows a writer seeks), and a
// second reading is then refused or gives the same again.
void CheckSecondOpening(const uint8_t* opts, FromMemory& memory) {
    const Bytes& picture = memory.picture;
    const int opener = opts[0] >> 2 & 3;
    const uint32_t seed = opts[0] >> 4;
    Source source{&picture, 0, Pieces{seed * 2654435761u + 1}, -1, false};
    const bool failing = opener == 3, regular = opener == 2;
    if (failing) source.failAt = long(seed * picture.size() / 16);  // a sixteenth of the way for each
    FILE* file = nullptr;
    if (regular && !(file = RegularFile(picture, seed % 3))) return;
    struct Closer {
        FILE* file;
        ~Closer() {
            if (file) std::fclose(file);
        }
    } closer{file};
    Context c(regular ? "file" : "stream");  // closed before the file
    CheckOpened(c,
                regular ? kavlo_open_file(file, memory.mode, &c.ctx)
                        : kavlo_open_stream(ReadPieces, &source, memory.mode, &c.ctx),
                "open");
    Expect(failing || !c.failed, "a picture that opens from memory opens from a stream or a FILE*",
           kavlo_last_message(c.ctx));
    if (c.failed) return;

    Facts g;
    if (!GetFacts(c, g)) return;
    const kavlo_info &a = memory.facts.info, &b = g.info;
    Expect(a.has_header == b.has_header && a.width == b.width && a.height == b.height &&
               a.bytes_per_line == b.bytes_per_line && a.mode == b.mode,
           "every opening gives the same facts");
    if (regular)
        Expect(b.file_bytes == a.file_bytes && b.missing_bytes == a.missing_bytes, "a regular FILE* knows its size");

    const int format = 1 + (opts[8] & 15) % 9;
    Options options(opts[2] & 2, false);
    const int k = SecondLayout(opts);
    const bool rowsFirst = !(opts[2] >> 7);
    // Each returns the status the rows ended with: KAVLO_DONE, or a failure.
    const auto readRows = [&](bool again) {
        std::vector<Bytes> got;
        const size_t size = kavlo_row_size(c.ctx, Layouts[k]);
        int end = KAVLO_OK;
        Block block(size);
        for (int y = 0; y <= b.height && end == KAVLO_OK; y++) {
            Bytes row;
            end = ReadRow(c, Layouts[k], block, size, row);
            if (end == KAVLO_OK) got.push_back(std::move(row));
        }
        // A stream's second reading is refused, or ends at once when its
        // first was kavlo_read_row's own, which ended.
        if (failing || (again && !regular && got.empty() && (end == KAVLO_ESTATE || (rowsFirst && end == KAVLO_DONE))))
            return end;
        Expect(got == memory.rows.layout[k] && end == memory.rows.end[k], "every opening gives the same rows",
               std::string(c.name) + (again ? " again" : ""));
        return end;
    };
    const auto encode = [&](bool again) {
        const Encoded e = EncodeCallback(c, format, options, b.height);
        if (failing || (again && !regular && e.status == KAVLO_ESTATE && e.bytes.empty())) return e.status;
        const Encoded& expected = memory.Encoding(format, options);
        Expect(e.status == expected.status && e.bytes == expected.bytes, "every opening encodes alike",
               std::string(c.name) + " format " + std::to_string(format) + (again ? " again" : "") + ": " +
                   std::to_string(e.status) + " " + std::to_string(expected.status));
        return e.status;
    };
    // The rows or an encoding first, then both again.
    const int end = rowsFirst ? readRows(false) : encode(false);
    if (!failing && (end == KAVLO_DONE || end == KAVLO_OK || end == KAVLO_ETRUNCATED)) {
        kavlo_info after{};
        after.struct_size = sizeof after;
        if (c.Check([&] { return kavlo_get_info(c.ctx, &after); }, "get_info (after)", Context::Facts) == KAVLO_OK)
            Expect(after.missing_bytes == a.missing_bytes, "every opening knows what it missed once it is read",
                   std::to_string(after.missing_bytes) + " for " + std::to_string(a.missing_bytes));
    }
    if (c.failed) return;
    encode(true);
    if (c.failed) return;
    readRows(true);
}

void CheckPicture(const uint8_t* opts, const Bytes& picture) {
    static constexpr int modes[] = {KAVLO_MODE_AUTO, 0, 2, 8};
    FromMemory memory{picture, modes[opts[0] & 3], {}, Rows(SecondLayout(opts)), {}};
    for (Encoded& e : memory.encoded) e.status = 1;
    const Opener openMemory = [&](kavlo_ctx** ctx) { return memory.Open(ctx); };
    Context c("memory");
    CheckOpened(c, openMemory(&c.ctx), "open");
    Facts& f = memory.facts;
    if (c.failed) {
        // Whatever else the failed context is asked, it refuses; only a
        // dump refused for want of a mode still tells its facts.
        if (GetFacts(c, f))
            Expect(!f.info.has_header && memory.mode == KAVLO_MODE_AUTO,
                   "a failed opening tells facts only of a dump without a mode");
        Expect(kavlo_row_size(c.ctx, KAVLO_ROW_INDICES) == 0, "a failed context has no rows");
        return;
    }
    if (!GetFacts(c, f)) return;
    Expect(f.info.file_bytes == int64_t(picture.size()), "memory knows its size");
    Expect(f.info.missing_bytes >= 0 && f.info.pixels_changed == 0, "memory knows what is missing");
    if (opts[2] >> 3 & 3) CheckOlderInfo(c, f, (opts[2] >> 3 & 3) - 1);
    Rows& rows = memory.rows;
    if (!ReadEveryLayout(openMemory, f, rows)) Broken("rows of a picture that opened are read");

    // Each chosen format, from the one context while it works and from
    // contexts of their own after it has failed (a picture cut short fails
    // each encoding once it is written).
    Options options(opts[2] & 2, opts[2] & 4);
    const int height = f.info.height;
    const auto chosen = [&](int format) { return Chosen(opts, format); };
    // Some rows read first, which the encodings must not mind.
    ReadSomeRows(c, rows, rows.second, opts[0] >> 4);
    bool encodedHere = false;
    for (int format = 1; format <= 9; format++) {
        if (!chosen(format)) continue;
        if (!c.failed) {
            memory.encoded[format] = EncodeEveryWay(c, openMemory, format, options, height, Ways(opts));
            encodedHere = true;
        } else {
            Context own("memory (own)");
            CheckOpened(own, openMemory(&own.ctx), "open");
            memory.encoded[format] = EncodeEveryWay(own, openMemory, format, options, height, Ways(opts));
        }
    }
    // After an encoding, the rows start again from the first.
    if (encodedHere && !c.failed) {
        const int k = rows.second;
        Rows again(k);
        if (ReadAllRows(c, f, k, again, false))
            Expect(again.layout[k] == rows.layout[k] && again.end[k] == rows.end[k],
                   "rows start again after an encoding");
    }
    // A screen picture written from it, even one cut short, opens again
    // with the same pixels.
    const Encoded& written = memory.encoded[9];
    if (written.status == KAVLO_OK || written.status == KAVLO_ETRUNCATED) {
        Context w("written");
        CheckWritten(written.bytes, f, rows, false, w);
    }
    if (opts[0] >> 2 & 3) CheckSecondOpening(opts, memory);

    // Last, an encoding whose writes fail: the context has failed after it.
    // In the first chosen format, when its file is longer than the point
    // where the writes fail: a shorter one would only be encoded again.
    int format = 1;
    while (format <= 9 && !chosen(format)) format++;
    if (opts[3] && !c.failed && format <= 9) {
        const size_t failAfter = size_t(opts[3] - 1) * 1024;
        const Encoded& whole = memory.encoded[format];
        if (whole.status == KAVLO_OK && whole.bytes.size() > failAfter) {
            const Encoded e = EncodeCallback(c, format, options, height, failAfter);
            Expect(e.status == KAVLO_EWRITE, "a failed write fails the encoding", std::to_string(e.status));
            Written more;
            Expect(kavlo_encode_callback(c.ctx, format, nullptr, WriteBytes, &more) == KAVLO_EFAILED &&
                       more.bytes.empty(),
                   "after a failed write the context refuses");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr size_t OptionBytes = 9;
    if (size < OptionBytes) return 0;
    const uint8_t* opts = data;
    Bytes picture(data + OptionBytes, data + size);
    BoundHeader(picture);
    if (opts[4] & 128) {
        BoundHeaderless(picture);
        CheckPicture(opts, picture);
    } else {
        CheckMake(opts, picture.data(), picture.size(), opts[2] & 2);
    }
    return 0;
}
