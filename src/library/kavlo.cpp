// The C interface of kavlo.h over the picture and the formats: each function
// checks its arguments, runs the same code the command line runs, and turns
// what that code throws into a status and the line the command line would
// print. No exception crosses the interface.
#include <kavlo.h>

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "formats/encoding.h"
#include "formats/held_rows.h"
#include "formats/image_input.h"
#include "formats/image_reader.h"
#include "formats/output_formats.h"
#include "formats/picture_input.h"
#include "library/callback_streams.h"
#include "library/made_picture.h"
#include "library/setting_words.h"
#include "library/status.h"
#include "picture/buffer_sizes.h"
#include "picture/failure.h"

namespace {

// The names the messages give what the library reads and writes; the
// command line names its files instead.
const std::string InputLabel = "input";
const std::string ImageLabel = "image";
constexpr char OutputLabel[] = "output";
const std::string OutputName = OutputLabel;

// A growing struct from the caller: the fields its size covers are copied
// over the defaults, the rest keep them. False when the size does not even
// cover struct_size itself.
template <typename T>
bool TakeStruct(T& into, const T* from) {
    if (!from) return true;
    if (from->struct_size < sizeof from->struct_size) return false;
    std::memcpy(&into, from, std::min(from->struct_size, sizeof into));
    into.struct_size = sizeof into;
    return true;
}

}  // namespace

struct kavlo_ctx {
    std::string message;  // the line of the last failure, as ShownLine shows it
    ImageLimits limits;   // the bounds of an image kavlo_make takes: the defaults
    int failed = 0;       // the status that ended the picture's work, or 0
    bool opened = false;  // the header is read and checked: the facts are known
    std::string name = InputLabel;  // the input's name in messages: its path, or one the caller gave

    // What the context opened to read: the caller's bytes or callback, and
    // the stream over them, which closes before they go.
    ReadCallback reader{};
    // The image file kavlo_open_image_* makes the picture of, which its
    // rows are read from as they are made: before `made`, so that it closes
    // after the reader on it; and the copy kavlo_open_image_memory makes of
    // the caller's bytes.
    std::unique_ptr<FILE, FileCloser> imageBytes;
    SeekableInput image;
    std::unique_ptr<MadePicture> made;
    std::unique_ptr<FILE, FileCloser> file;  // the file kavlo_open_path opened; closes after `own`
    // The buffer of `own`: large enough that rows come in few reads. Only
    // the C library stores into it, never past the size it was given.
    std::unique_ptr<char[]> buffer;
    std::unique_ptr<FILE, FileCloser> own;
    HeldRows dump;  // a dump from an input of unknown length, read whole
    HeldRows held;  // the rows of a stream, held for a writer that seeks them

    Picture picture;
    bool seekable = false;  // the rows' stream can be repositioned to rowsStart
    long rowsStart = 0;
    bool spent = false;     // a stream's rows have been read, and cannot be again
    int64_t fileBytes = -1;
    int64_t missing = -1;   // what the last complete reading of the rows lacked
    int64_t changed = 0;

    // kavlo_read_row's reading: whether one is under way, the rows given,
    // and its buffers, made when the picture opens.
    bool reading = false;
    int rowsRead = 0;
    Block stored, values;

    // Runs `work`; a failure it throws becomes the status of its kind, the
    // message and, unless it is about the call itself, the context's end.
    template <typename Work>
    int Run(Work work) {
        try {
            work();
            return KAVLO_OK;
        } catch (...) {
            int status = StatusOf(FailureKindOf());
            // The line itself needs memory; without it the status alone
            // says what failed, and nothing escapes to the C caller.
            try {
                message = ShownLine(FailureText());
            } catch (...) {
                message.clear();
                status = KAVLO_ENOMEM;
            }
            if (status != KAVLO_EINVAL && status != KAVLO_ESTATE) failed = status;
            return status;
        }
    }

};

namespace {

// The size of a stream's buffer the library makes (a memory, callback or
// file reader, a callback or file writer): rows of a large picture then
// come, and its file goes out, in few calls of the C library.
constexpr size_t StreamBufferSize = BufferSize(1 << 16, 64);

// Makes `stream` the context's own, with the context's buffer; throws when
// it could not be made.
FILE* Own(kavlo_ctx& c, FILE* stream) {
    if (!stream) throw std::bad_alloc();
    c.own.reset(stream);
    c.buffer = std::make_unique<char[]>(StreamBufferSize);
    std::setvbuf(stream, c.buffer.get(), _IOFBF, StreamBufferSize);
    return stream;
}

// A new context for `*ctx`; KAVLO_OK, or the status when none could be made.
int NewContext(kavlo_ctx** ctx) {
    if (!ctx) return KAVLO_EINVAL;
    *ctx = new (std::nothrow) kavlo_ctx;
    return *ctx ? KAVLO_OK : KAVLO_ENOMEM;
}

// After the header: the rows' place and the buffers of kavlo_read_row.
void Opened(kavlo_ctx& c, bool seekable) {
    FILE* rows = c.picture.rows.stream;
    c.seekable = seekable || c.dump.stream;  // a dump held whole is in memory
    if (c.seekable) {
        const off_t start = ftello(rows);
        if (start < 0) throw Failure(FailureKind::Read, SystemError(c.name, errno));
        c.rowsStart = long(start);
    }
    const PictureHeader& h = c.picture.header;
    // ReadStoredRow stores bytesPerLine; an expander at most the width
    // rounded up to 4 (picture.h), within width + 8.
    c.stored = AllocZeroed(size_t(h.bytesPerLine));
    c.values = AllocZeroed(size_t(h.width) + 8);
    if (c.dump.stream) c.fileBytes = int64_t(c.dump.bytes.size());
    c.opened = true;
}

// How an opener reads: the stream it makes (or the caller's), the span of
// the picture when the input tells it, whether the rows' stream can be
// repositioned, and whether they are read from the regular file `in` is
// open on rather than through `in` itself.
struct Opening {
    std::optional<InputSpan> span;
    bool seekable = false;
    bool fromFile = false;
};

// Opens the picture at the start of the stream `input` gives.
template <typename Input>
int OpenPicture(kavlo_ctx& c, Input input, const Opening& opening, int headerlessMode) {
    return c.Run(
        [&] {
            FILE* in = input();
            const bool given = headerlessMode != KAVLO_MODE_AUTO;
            const InputChoice choice{.headerlessMode = given ? uint8_t(headerlessMode) : uint8_t(0), .dumpGiven = given};
            std::optional<Picture> picture = ReadPicture(in, choice, c.name, c.dump, LibraryWords, opening.span);
            if (!picture) throw Failure(FailureKind::NoPicture, NoPictureText(c.name));
            c.picture = *picture;
            if (opening.span) c.fileBytes = int64_t(opening.span->size);
            // A dump is read only in a mode the caller names, as --batch
            // reads one only with -m. Its facts are known all the same, and
            // kavlo_get_info gives them (has_header 0): a caller that reads
            // dumps in a mode of its own when none is named opens it again
            // with that mode.
            if (!picture->hasHeader && !given) {
                if (c.dump.stream) c.fileBytes = int64_t(c.dump.bytes.size());
                c.opened = true;
                throw Failure(FailureKind::Refused, HeaderlessRefusalText(c.name, LibraryWords));
            }
            // The rows of a file come with reads of the library's own size,
            // at a place of its own, whatever buffer the caller's FILE has.
            if (opening.fromFile && c.picture.rows.stream == in) {
                const off_t at = ftello(in);
                if (at < 0) throw Failure(FailureKind::Read, SystemError(c.name, errno));
                c.picture.rows.stream = Own(c, OpenFileReader(fileno(in), at));
            }
            Opened(c, opening.seekable);
        });
}

bool ValidMode(int mode) { return mode == KAVLO_MODE_AUTO || (mode >= 0 && mode <= 255); }

// The status for a call on `c` that works on the rows, or KAVLO_OK.
int Usable(const kavlo_ctx* c) {
    if (!c) return KAVLO_EINVAL;
    if (c->failed || !c->opened) return KAVLO_EFAILED;
    return KAVLO_OK;
}

// A fresh reading of the rows from the first: the stream repositioned, or,
// when it cannot be, taken for good.
void StartRows(kavlo_ctx& c) {
    StoredRows& rows = c.picture.rows;
    if (c.seekable) {
        if (fseeko(rows.stream, off_t(c.rowsStart), SEEK_SET) != 0)
            throw Failure(FailureKind::Read, SystemError(c.name, errno));
    } else {
        if (c.spent) throw Failure(FailureKind::State, c.name + ": its rows have been read already, and it cannot be read again");
        c.spent = true;
    }
    rows.missing = 0;
    rows.readError = 0;
    c.reading = false;
    c.rowsRead = 0;
}

// After a complete reading of the rows: what they lacked, or the failure.
void EndRows(kavlo_ctx& c) {
    c.missing = c.picture.rows.missing;
    CheckRowsRead(c.picture, c.name);
}

size_t RowSize(const kavlo_ctx& c, int layout) {
    const PictureHeader& h = c.picture.header;
    switch (layout) {
        case KAVLO_ROW_INDICES: return size_t(h.width);
        case KAVLO_ROW_RGB: return 3 * size_t(h.width);
        case KAVLO_ROW_RGBA: return 4 * size_t(h.width);
        case KAVLO_ROW_STORED: return size_t(h.bytesPerLine);
        default: return 0;
    }
}

// The format rows carry kavlo.h's codes.
static_assert(CodePCX == KAVLO_FORMAT_PCX && CodeBMP == KAVLO_FORMAT_BMP && CodeGIF == KAVLO_FORMAT_GIF &&
              CodePNG == KAVLO_FORMAT_PNG && CodeEPS == KAVLO_FORMAT_EPS && CodeTIFFLZW == KAVLO_FORMAT_TIFF_LZW &&
              CodeTIFFPackBits == KAVLO_FORMAT_TIFF_PACKBITS && CodeTIFFNone == KAVLO_FORMAT_TIFF_NONE &&
              CodePicture == KAVLO_FORMAT_PICTURE);

// The extensions kavlo_format_get gives a row, space-separated: those that
// choose it when an output is named, or for a row no name chooses but a
// type letter writes (a variant), none; the screen picture its own. Kept
// for good, one text for each list, so the pointers handed out stay valid.
const char* ExtensionsOf(const OutputFormat& f) {
    std::string list;
    if (f.namedByExtension || f.letter == 0) {
        list = f.extension;
        if (f.alsoExtension) list += std::string(" ") + f.alsoExtension;
    }
    static std::mutex lock;
    static std::set<std::string> kept;
    const std::lock_guard<std::mutex> hold(lock);
    return kept.insert(std::move(list)).first->c_str();
}

// A row's pipe-mode key as a text of one letter, or "" where it has none.
const char* PipeKeyOf(const OutputFormat& f) {
    static constexpr auto Letters = [] {
        std::array<std::array<char, 2>, 256> letters{};
        for (size_t c = 0; c < letters.size(); c++) letters[c][0] = char(c);
        return letters;
    }();
    return f.pipePlace > 0 ? Letters[static_cast<unsigned char>(f.pipeKey)].data() : "";
}

// Where an encoding writes: a stream `Open` makes, `Finish` completes.
struct Sink {
    virtual ~Sink() = default;
    virtual FILE* Open() = 0;
    // Flushes, tests the stream's error indicator and closes what Open made;
    // false, with errno set, when writing failed.
    virtual bool Finish() = 0;
};

bool Flushed(FILE* out) {
    errno = 0;
    const bool failed = std::fflush(out) != 0 || std::ferror(out);
    if (failed && errno == 0) errno = EIO;
    return !failed;
}

struct CallbackSink : Sink {
    CallbackSink(kavlo_write_fn write, void* user) : callback{write, user} {}
    FILE* Open() override {
        buffer = std::make_unique<char[]>(BufferSize);
        stream.reset(OpenWriteCallback(callback, buffer.get(), BufferSize));
        if (!stream) throw Failure(FailureKind::Memory, SystemError(OutputLabel, errno));
        return stream.get();
    }
    // A write that failed on the way is the one reported: the writer goes
    // on after it, and the flush finds only the stream's error indicator.
    bool Finish() override {
        const bool written = Flushed(stream.get());
        const int error = callback.error ? callback.error : errno;
        stream.reset();
        errno = error;
        return written;
    }
    // The bytes handed to the callback at a time; the C library stores at
    // most this many into the buffer.
    static constexpr size_t BufferSize = StreamBufferSize;
    WriteCallback callback;
    std::unique_ptr<char[]> buffer;
    std::unique_ptr<FILE, FileCloser> stream;  // declared last: closes before the buffer goes
};

// The caller's FILE*, written in the library's large pieces, which the C
// library passes on without copying them into the FILE's own buffer.
int WriteToFile(void* user, const void* data, size_t size) {
    return std::fwrite(data, 1, size, static_cast<FILE*>(user)) == size ? 0 : 1;
}

struct FileSink : CallbackSink {
    explicit FileSink(FILE* file) : CallbackSink(WriteToFile, file), file(file) {}
    // The first failure is the one reported: the library's own writes, then
    // the flush of the caller's buffer.
    bool Finish() override {
        bool written = CallbackSink::Finish();
        int error = errno;
        if (!Flushed(file) && written) {
            written = false;
            error = errno;
        }
        errno = error;
        return written;
    }
    FILE* file;
};

struct MemorySink : Sink {
    FILE* Open() override {
        stream = open_memstream(&data, &size);
        if (!stream) throw Failure(FailureKind::Memory, SystemError(OutputLabel, errno));
        return stream;
    }
    bool Finish() override {
        bool written = Flushed(stream);
        const int error = errno;
        if (std::fclose(stream) != 0) written = false;
        stream = nullptr;
        if (!written) errno = error ? error : ENOMEM;
        return written;
    }
    ~MemorySink() override {
        if (stream) std::fclose(stream);
        std::free(data);
    }
    FILE* stream = nullptr;
    char* data = nullptr;
    size_t size = 0;
};

void PassProgress(void* user, int done, int height) {
    auto* options = static_cast<const kavlo_encode_options*>(user);
    options->progress(options->user, done, height);
}

void PassWarning(void* user, const char* line) {
    auto* options = static_cast<const kavlo_encode_options*>(user);
    options->warning(options->user, line);
}

int Encode(kavlo_ctx* c, int format, const kavlo_encode_options* given, Sink& sink) {
    if (const int status = Usable(c)) return status;
    const OutputFormat* row = FindOutputFormatByCode(format);
    kavlo_encode_options options;
    kavlo_encode_options_init(&options);
    if (!row || !TakeStruct(options, given)) return KAVLO_EINVAL;
    return c->Run(
        [&] {
            // Refused before a row is read or a byte written, as the
            // command line refuses it before its output is opened.
            CheckSize(*row, c->picture.header, c->name);
            StartRows(*c);
            Picture& picture = c->picture;
            // Rows that go out bottom first are sought; a stream's are held
            // in memory for that, as the command line holds a pipe's, and
            // can then be read again.
            if (HoldRowsToSeek(picture, *row, c->name, c->held, c->seekable)) {
                c->seekable = true;
                c->rowsStart = 0;
            }
            const WriteChoice choice{.format = row, .noText = options.no_text != 0, .threads = 1};
            WriteHooks hooks;
            if (options.progress) {
                hooks.progress = PassProgress;
                hooks.progressUser = &options;
            }
            if (options.warning) {
                hooks.warning = PassWarning;
                hooks.warningUser = &options;
            }
            FILE* out = sink.Open();
            EncodePicture(out, picture, choice, hooks, OutputLabel, false, &OutputName);
            if (!sink.Finish()) throw Failure(FailureKind::Write, SystemError(OutputLabel, errno));
            EndRows(*c);
        });
}

}  // namespace

extern "C" {

int kavlo_version(void) { return KAVLO_VERSION; }

#define KAVLO_TEXT(x) #x
#define KAVLO_VERSION_TEXT(a, b, c) KAVLO_TEXT(a) "." KAVLO_TEXT(b) "." KAVLO_TEXT(c)
// One version: the header's is the build's (CMake's project version, which
// the program's --version and Software texts give).
static_assert(std::string_view(KAVLO_VERSION_TEXT(KAVLO_VERSION_MAJOR, KAVLO_VERSION_MINOR, KAVLO_VERSION_PATCH)) ==
                  KAVLO_PROGRAM_VERSION,
              "kavlo.h's KAVLO_VERSION_* differ from the project's version");

const char* kavlo_version_string(void) {
    return KAVLO_VERSION_TEXT(KAVLO_VERSION_MAJOR, KAVLO_VERSION_MINOR, KAVLO_VERSION_PATCH);
}

const char* kavlo_strerror(int status) {
    switch (status) {
        case KAVLO_OK: return "success";
        case KAVLO_DONE: return "every row has been read";
        case KAVLO_EINVAL: return "invalid argument";
        case KAVLO_ESTATE: return "the rows of this input have been read already";
        case KAVLO_EFAILED: return "the picture failed earlier";
        case KAVLO_ENOMEM: return "out of memory";
        case KAVLO_ENOPICTURE: return "the input holds no picture";
        case KAVLO_EREFUSED: return "the picture cannot be converted";
        case KAVLO_ETRUNCATED: return "the input ends before the end of the picture";
        case KAVLO_EREAD: return "reading the input failed";
        case KAVLO_EWRITE: return "writing the output failed";
        case KAVLO_ELIBRARY: return "libpng, libdeflate, zlib or libtiff failed";
        case KAVLO_EIMAGE: return "the image cannot be made a screen picture";
        default: return "unknown status";
    }
}

const char* kavlo_last_message(const kavlo_ctx* ctx) { return ctx ? ctx->message.c_str() : ""; }

int kavlo_open_memory(const void* data, size_t size, int headerless_mode, kavlo_ctx** ctx) {
    if (ctx) *ctx = nullptr;
    if (!ctx || (!data && size > 0) || !ValidMode(headerless_mode)) return KAVLO_EINVAL;
    if (const int status = NewContext(ctx)) return status;
    kavlo_ctx& c = **ctx;
    static const uint8_t none = 0;  // a stream needs an address even for no bytes
    const auto* bytes = data ? static_cast<const uint8_t*>(data) : &none;
    return OpenPicture(c, [&] { return Own(c, OpenBytesStream(bytes, size)); },
                       Opening{InputSpan{0, size}, true, false}, headerless_mode);
}

}  // extern "C"

namespace {

// Opens the picture at `file`'s position into `c`, as kavlo_open_file.
int OpenFromFile(kavlo_ctx& c, FILE* file, int headerless_mode) {
    // A regular file tells its size: the picture is what lies from here to
    // its end. Anything else is read as a stream, and a dump held whole.
    std::optional<InputSpan> span;
    struct stat info;
    const int fd = fileno(file);
    const off_t start = fd >= 0 ? ftello(file) : -1;
    if (start >= 0 && fstat(fd, &info) == 0 && S_ISREG(info.st_mode))
        span = InputSpan{long(start), uint64_t(std::max<off_t>(info.st_size - start, 0))};
    const bool seekable = span || std::fseek(file, 0, SEEK_CUR) == 0;
    return OpenPicture(c, [&] { return file; }, Opening{span, seekable, span.has_value()}, headerless_mode);
}

}  // namespace

namespace {

// The shape kavlo_make's options ask for, or throws Failure (KAVLO_EINVAL)
// naming the field that is out of range.
MakeShape ShapeOf(const kavlo_make_options& options) {
    static_assert(KAVLO_DITHER_OFF == 0 && KAVLO_DITHER_ORDERED == 4, "the dither values below");
    constexpr DitherMethod Methods[] = {DitherMethod::None, DitherMethod::FloydSteinberg, DitherMethod::Atkinson,
                                        DitherMethod::Ordered};  // KAVLO_DITHER_NONE to KAVLO_DITHER_ORDERED
    MakeShape shape;
    if (options.dither < KAVLO_DITHER_OFF || options.dither > KAVLO_DITHER_ORDERED)
        throw Failure(FailureKind::Argument, "dither " + std::to_string(options.dither) + " is not a KAVLO_DITHER_ value");
    if (options.dither != KAVLO_DITHER_OFF) {
        shape.dithered = true;
        shape.dither = Methods[options.dither - 1];
    }
    const bool sized = options.fit_width != 0 || options.fit_height != 0;
    if (sized || options.exact_size || options.smooth) {
        auto inRange = [](int side) { return side >= 1 && side <= MaxPictureSide; };
        if (!inRange(options.fit_width) || !inRange(options.fit_height))
            throw Failure(FailureKind::Argument, "fit_width and fit_height " + std::to_string(options.fit_width) + " x " +
                                                     std::to_string(options.fit_height) + " are not each 1 to " +
                                                     std::to_string(MaxPictureSide));
        shape.fitWidth = options.fit_width;
        shape.fitHeight = options.fit_height;
        shape.exactSize = options.exact_size != 0;
        shape.smooth = options.smooth != 0;
    }
    return shape;
}

}  // namespace

extern "C" {

int kavlo_open_file(FILE* file, int headerless_mode, kavlo_ctx** ctx) {
    if (ctx) *ctx = nullptr;
    if (!ctx || !file || !ValidMode(headerless_mode)) return KAVLO_EINVAL;
    if (const int status = NewContext(ctx)) return status;
    return OpenFromFile(**ctx, file, headerless_mode);
}

int kavlo_open_path(const char* path, int headerless_mode, kavlo_ctx** ctx) {
    if (ctx) *ctx = nullptr;
    if (!ctx || !path || !ValidMode(headerless_mode)) return KAVLO_EINVAL;
    if (const int status = NewContext(ctx)) return status;
    kavlo_ctx& c = **ctx;
    // Opened as the program opens a named input: a failure, or a folder,
    // is the line it prints ("pics: Is a directory").
    const int opened = c.Run(
        [&] {
            c.name = path;
            c.file.reset(std::fopen(path, "rbe"));
            if (!c.file) throw Failure(FailureKind::Read, SystemError(c.name, errno));
            struct stat info;
            if (fstat(fileno(c.file.get()), &info) == 0 && S_ISDIR(info.st_mode))
                throw Failure(FailureKind::Read, SystemError(c.name, EISDIR));
        });
    if (opened != KAVLO_OK) return opened;
    return OpenFromFile(c, c.file.get(), headerless_mode);
}

int kavlo_set_name(kavlo_ctx* ctx, const char* name) {
    if (!ctx || !name) return KAVLO_EINVAL;
    if (ctx->failed) return KAVLO_EFAILED;
    try {
        ctx->name = name;
    } catch (const std::bad_alloc&) {
        return KAVLO_ENOMEM;  // the name it had stays, and the picture can go on
    }
    return KAVLO_OK;
}

int kavlo_open_stream(kavlo_read_fn read, void* user, int headerless_mode, kavlo_ctx** ctx) {
    if (ctx) *ctx = nullptr;
    if (!ctx || !read || !ValidMode(headerless_mode)) return KAVLO_EINVAL;
    if (const int status = NewContext(ctx)) return status;
    kavlo_ctx& c = **ctx;
    c.reader = ReadCallback{read, user};
    return OpenPicture(c, [&] { return Own(c, OpenReadCallback(c.reader)); }, Opening{}, headerless_mode);
}

void kavlo_close(kavlo_ctx* ctx) { delete ctx; }

int kavlo_get_info(kavlo_ctx* ctx, kavlo_info* info) {
    if (!ctx || !info || info->struct_size < sizeof info->struct_size) return KAVLO_EINVAL;
    if (!ctx->opened) return KAVLO_EFAILED;
    const Picture& p = ctx->picture;
    const int64_t pictureBytes = RowBytes(p);
    kavlo_info facts{};
    facts.struct_size = std::min(info->struct_size, sizeof facts);
    facts.has_header = p.hasHeader;
    facts.width = p.header.width;
    facts.height = p.header.height;
    facts.bytes_per_line = p.header.bytesPerLine;
    facts.mode = p.header.mode;
    facts.colours = p.mode->colours;
    facts.picture_bytes = pictureBytes;
    facts.file_bytes = ctx->fileBytes;
    // As --info counts it, from the input's size when it is known; else from
    // the last complete reading of the rows.
    facts.missing_bytes =
        ctx->fileBytes >= 0
            ? std::max<int64_t>(0, pictureBytes - (ctx->fileBytes - (p.hasHeader ? PictureHeaderSize : 0)))
            : ctx->missing;
    // A made picture's count; of an image file's rows, which come in order,
    // those made so far.
    facts.pixels_changed = ctx->made ? ctx->made->changed : ctx->changed;
    std::memcpy(info, &facts, facts.struct_size);
    return KAVLO_OK;
}

int kavlo_get_palette(kavlo_ctx* ctx, uint8_t rgb[KAVLO_MAX_COLOURS * 3], int* colours) {
    if (!ctx) return KAVLO_EINVAL;
    if (!ctx->opened) return KAVLO_EFAILED;
    const ColourMode& mode = *ctx->picture.mode;
    if (rgb)
        for (int v = 0; v < mode.colours; v++) {
            rgb[3 * v] = mode.red[v];
            rgb[3 * v + 1] = mode.green[v];
            rgb[3 * v + 2] = mode.blue[v];
        }
    if (colours) *colours = mode.colours;
    return KAVLO_OK;
}

size_t kavlo_row_size(kavlo_ctx* ctx, int layout) { return Usable(ctx) == KAVLO_OK ? RowSize(*ctx, layout) : 0; }

int kavlo_read_row(kavlo_ctx* ctx, int layout, void* row, size_t size) {
    if (const int status = Usable(ctx)) return status;
    const size_t needed = RowSize(*ctx, layout);
    if (layout < KAVLO_ROW_INDICES || layout > KAVLO_ROW_STORED || size < needed || (!row && needed > 0))
        return KAVLO_EINVAL;
    kavlo_ctx& c = *ctx;
    int status = KAVLO_OK;
    const int run = c.Run(
        [&] {
            if (!c.reading) {
                StartRows(c);
                c.reading = true;
                // As a writer's buffer, zero before the first row: what a
                // short input lacks keeps the row before's bytes.
                std::memset(c.stored.get(), 0, size_t(c.picture.header.bytesPerLine));
            }
            const PictureHeader& h = c.picture.header;
            if (c.rowsRead == h.height) {
                EndRows(c);
                status = KAVLO_DONE;
                return;
            }
            ReadStoredRow(c.picture.rows, c.stored.get(), h.bytesPerLine);
            if (c.picture.rows.readError) EndRows(c);
            c.rowsRead++;
            auto* out = static_cast<uint8_t*>(row);
            if (layout == KAVLO_ROW_STORED) {
                std::memcpy(out, c.stored.get(), needed);
                return;
            }
            const ColourMode& mode = *c.picture.mode;
            mode.expand(c.values.get(), c.stored.get(), h.width, 0);
            const uint8_t* values = c.values.get();
            if (layout == KAVLO_ROW_INDICES) {
                std::memcpy(out, values, needed);
                return;
            }
            const int step = layout == KAVLO_ROW_RGB ? 3 : 4;
            for (int x = 0; x < h.width; x++, out += step) {
                out[0] = mode.red[values[x]];
                out[1] = mode.green[values[x]];
                out[2] = mode.blue[values[x]];
                if (step == 4) out[3] = 255;
            }
        });
    return run == KAVLO_OK ? status : run;
}

void kavlo_encode_options_init(kavlo_encode_options* options) {
    if (!options) return;
    *options = kavlo_encode_options{};
    options->struct_size = sizeof *options;
}

int kavlo_encode_callback(kavlo_ctx* ctx, int format, const kavlo_encode_options* options, kavlo_write_fn write,
                          void* user) {
    if (!write) return KAVLO_EINVAL;
    CallbackSink sink(write, user);
    return Encode(ctx, format, options, sink);
}

int kavlo_encode_file(kavlo_ctx* ctx, int format, const kavlo_encode_options* options, FILE* file) {
    if (!file) return KAVLO_EINVAL;
    FileSink sink(file);
    return Encode(ctx, format, options, sink);
}

int kavlo_encode_memory(kavlo_ctx* ctx, int format, const kavlo_encode_options* options, void** data,
                        size_t* size) {
    if (!data || !size) return KAVLO_EINVAL;
    *data = nullptr;
    *size = 0;
    MemorySink sink;
    const int status = Encode(ctx, format, options, sink);
    // A picture cut short is written whole, as the program writes it, and
    // its file is given with the failure, as the other encoders give it.
    if (status == KAVLO_OK || status == KAVLO_ETRUNCATED) {
        *data = sink.data;
        *size = sink.size;
        sink.data = nullptr;
    }
    return status;
}

void kavlo_free(void* data) { std::free(data); }

int kavlo_format_count(void) { return int(OutputFormats().size()); }

int kavlo_format_get(int index, kavlo_format_info* info) {
    if (!info || info->struct_size < sizeof info->struct_size || index < 0 || index >= kavlo_format_count())
        return KAVLO_EINVAL;
    try {
        const OutputFormat& f = OutputFormats()[size_t(index)];
        kavlo_format_info given{};
        given.struct_size = std::min(info->struct_size, sizeof given);
        given.format = f.code;
        given.name = f.title;
        given.letters = f.option;
        given.pipe_key = PipeKeyOf(f);
        given.extensions = ExtensionsOf(f);
        given.mime_type = f.mimeType;
        std::memcpy(info, &given, given.struct_size);
        return KAVLO_OK;
    } catch (const std::bad_alloc&) {
        return KAVLO_ENOMEM;  // the list of extensions could not be kept; a later call tries again
    }
}

void kavlo_make_options_init_size(kavlo_make_options* options, size_t size) {
    if (!options || size < sizeof options->struct_size) return;
    kavlo_make_options defaults{};
    defaults.struct_size = std::min(size, sizeof defaults);
    defaults.mode = KAVLO_MODE_AUTO;
    std::memcpy(options, &defaults, defaults.struct_size);
}

// The function a program built before 0.8.0 calls, whose struct ends at
// `nearest`: the fields after it are not its.
void(kavlo_make_options_init)(kavlo_make_options* options) {
    kavlo_make_options_init_size(options, offsetof(kavlo_make_options, dither));
}

}  // extern "C"

namespace {

// How kavlo_make and kavlo_open_image_* make the picture, from the caller's
// options. Throws Failure for a mode that is none.
MakeSettings MakeSettingsOf(const kavlo_make_options& options) {
    if (!ValidMode(options.mode)) throw Failure(FailureKind::Argument, "mode " + std::to_string(options.mode) + " is not a colour mode");
    MakeSettings making;
    if (options.mode != KAVLO_MODE_AUTO) making.forced = &ForcedColourMode(uint8_t(options.mode), LibraryWords);
    making.nearest = options.nearest != 0;
    making.shape = ShapeOf(options);
    return making;
}

// The picture of the image file `in` into `c`: the way --to-picture takes
// (formats/image_input.h, MakeFromImage), its rows read from the file as
// they are made, in order.
int OpenImage(kavlo_ctx& c, const kavlo_make_options& options, const std::function<FILE*()>& input) {
    return c.Run(
        [&] {
            const MakeSettings making = MakeSettingsOf(options);
            FILE* in = input();
            MakeSeekable(in, c.name, c.image, true);
            const InputFormat& format = RecogniseInput(c.image, c.name, LibraryWords);
            // Each reading starts from the file's first byte; `c` keeps the
            // file, which the second reading goes on reading as rows are made.
            kavlo_ctx* ctx = &c;
            const OpenImageRows open = [ctx, &format]() -> std::unique_ptr<ImageRows> {
                if (std::fseek(ctx->image.stream, 0, SEEK_SET) != 0)
                    throw Failure(FailureKind::Read, SystemError(ctx->name, errno));
                return std::make_unique<ReaderRows>(format.open(ctx->image.stream, ctx->name, ctx->limits));
            };
            MadeFacts facts;
            c.made = MakeFromImage(open, making, c.name, LibraryWords, c.limits, c.picture, facts);
            c.own.reset(OpenMadeRows(*c.made));
            if (!c.own) throw std::bad_alloc();
            c.picture.rows.stream = c.own.get();
            c.fileBytes = PictureHeaderSize + RowBytes(c.picture);
            Opened(c, false);
        });
}

// A stream over a copy of `size` bytes at `data` that has a descriptor, as
// the TIFF reader needs (libtiff reads the descriptor itself): a memory
// file where the system has them, else a temporary file.
FILE* ImageBytesFile(const uint8_t* data, size_t size, const std::string& label) {
#if defined(__linux__) && !defined(__EMSCRIPTEN__)
    int fd = memfd_create("kavlo image", MFD_CLOEXEC);
#else
    int fd = -1;
#endif
    std::unique_ptr<FILE, FileCloser> file(fd >= 0 ? fdopen(fd, "w+b") : std::tmpfile());
    if (!file) {
        const int error = errno;
        if (fd >= 0) close(fd);
        throw Failure(FailureKind::Memory, SystemError("memory file for " + label, error));
    }
    if ((size > 0 && std::fwrite(data, 1, size, file.get()) != size) || std::fflush(file.get()) != 0 ||
        std::fseek(file.get(), 0, SEEK_SET) != 0)
        throw Failure(FailureKind::Memory, SystemError("memory file for " + label, errno));
    return file.release();
}

}  // namespace

extern "C" {

int kavlo_open_image_memory(const void* data, size_t size, const kavlo_make_options* givenOptions, kavlo_ctx** ctx) {
    if (ctx) *ctx = nullptr;
    kavlo_make_options options;
    kavlo_make_options_init(&options);
    if (!ctx || (!data && size > 0) || !TakeStruct(options, givenOptions)) return KAVLO_EINVAL;
    if (const int status = NewContext(ctx)) return status;
    kavlo_ctx& c = **ctx;
    return OpenImage(c, options, [&] {
        c.imageBytes.reset(ImageBytesFile(static_cast<const uint8_t*>(data), size, c.name));
        return c.imageBytes.get();
    });
}

int kavlo_open_image_file(FILE* file, const kavlo_make_options* givenOptions, kavlo_ctx** ctx) {
    if (ctx) *ctx = nullptr;
    kavlo_make_options options;
    kavlo_make_options_init(&options);
    if (!ctx || !file || !TakeStruct(options, givenOptions)) return KAVLO_EINVAL;
    if (const int status = NewContext(ctx)) return status;
    return OpenImage(**ctx, options, [&] { return file; });
}

int kavlo_make(const kavlo_image* given, const kavlo_make_options* givenOptions, kavlo_ctx** ctx) {
    if (ctx) *ctx = nullptr;
    kavlo_image image{};
    kavlo_make_options options;
    kavlo_make_options_init(&options);
    if (!ctx || !given || given->struct_size < sizeof given->struct_size || !TakeStruct(image, given) ||
        !TakeStruct(options, givenOptions))
        return KAVLO_EINVAL;
    if (const int status = NewContext(ctx)) return status;
    kavlo_ctx& c = **ctx;
    return c.Run(
        [&] {
            const int pixelBytes = ImagePixelBytes(image.layout);
            if (pixelBytes == 0)
                throw Failure(FailureKind::Argument, ImageLabel + ": layout " + std::to_string(image.layout) +
                                         " is not indices, RGB or RGBA");
            if (image.width > 0 && image.height > 0) {
                if (!image.pixels) throw Failure(FailureKind::Argument, ImageLabel + ": no pixels");
                if (image.stride < size_t(image.width) * size_t(pixelBytes))
                    throw Failure(FailureKind::Argument, ImageLabel + ": a stride of " + std::to_string(image.stride) +
                                             " bytes is shorter than a row");
            }
            if (image.layout == KAVLO_ROW_INDICES &&
                (!image.palette || image.palette_size < 1 || image.palette_size > 256))
                throw Failure(FailureKind::Argument, ImageLabel + ": indices need a palette of 1 to 256 colours");
            c.made = MakePicture(image, MakeSettingsOf(options), ImageLabel, c.limits, c.picture);
            c.changed = c.made->changed;
            c.own.reset(OpenMadeRows(*c.made));
            if (!c.own) throw std::bad_alloc();
            c.picture.rows.stream = c.own.get();
            c.fileBytes = PictureHeaderSize + RowBytes(c.picture);
            Opened(c, true);
        });
}

}  // extern "C"
