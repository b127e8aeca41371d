// TIFF, palette colour, through libtiff, which lays out the file: the 8-byte
// header in the machine's byte order, the strip, then the image directory.
//
// Fields, set in this order:
//   ImageWidth 256 = width          ImageLength 257 = height
//   Compression 259 = 1 none, 5 LZW or 32773 PackBits
//   Software 305 = "kavlo" and the version, unless the settings ask for
//                  no text
//   PlanarConfiguration 284 = 1     SamplesPerPixel 277 = 1
//   Orientation 274 = 1 (row 0 at the top, column 0 at the left)
//   RowsPerStrip 278 = height: the whole picture is one strip
//   BitsPerSample 258 = 1 (2 colours), 2 (4 colours) or 4 (8 colours)
//   PhotometricInterpretation 262 = 3 (palette)   FillOrder 266 = 1
//   ColorMap 320 = red, green and blue tables of 2^bits 16-bit entries, each
//                  palette intensity times 257; entries past the colours are 0
//
// Each row is one scanline: pixels of 1, 2 or 4 bits, the first pixel in the
// most significant bits, ceil(width * bits / 8) bytes.
//
// libtiff writes through the descriptor of the file the caller opened and
// checked, by procedures of ours that keep the errno of a failed write, so
// that the failure names the system's reason as every writer's does. It
// needs an output it can seek in, so a picture for standard output or a
// stream in memory is laid out in memory first (up to TIFFMemoryLimit
// bytes, past which it moves to a temporary file) and copied out when it
// is complete.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "formats/fields.h"
#include "formats/tiff_library.h"
#include "formats/writers.h"
#include "picture/buffer_sizes.h"
#include "picture/failure.h"

namespace {

// libtiff's own buffer for the strip's coded bytes, which it writes out
// whenever it fills; nothing of ours stores into it. The fuzz build makes it
// small, so that libtiff writes it out many times, and does not allocate a
// megabyte for every picture.
constexpr tmsize_t StripBufferSize = tmsize_t(BufferSize(1 << 20, 4096));

// Hands a libtiff warning to the hook of the WriteSettings that `userData`
// points at, worded as libtiff's own handler words it: "module: Warning,
// message.".
int PassTIFFWarning(TIFF*, void* userData, const char* module, const char* format, va_list args) {
    const auto& settings = *static_cast<const WriteSettings*>(userData);
    if (!settings.warning) return 1;
    char line[1024];  // WordTIFFMessage stores at most sizeof line, cutting a longer warning
    WordTIFFMessage(line, sizeof line, module, "Warning, ", format, args);
    settings.warning(settings.warningUser, line);
    return 1;  // handled: libtiff's default handler stays silent
}

struct StreamCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};

// The file libtiff writes, which it reads, writes and seeks through the
// procedures below rather than its own, so that a write that fails keeps
// the system's reason. libtiff itself says only "Write error at scanline N"
// or "Error writing TIFF header", whether the disk was full or the file
// grew past the size limit.
//
// It is the caller's file, through its descriptor; or, for an output that
// is not a file, bytes in memory, which libtiff writes and seeks in as in a
// file (a gap a seek leaves is zeros), until a write would take them past
// `memoryLimit`: they then move to a temporary file, where the rest goes.
struct TIFFFile {
    explicit TIFFFile(int fd) : fd(fd) {}
    TIFFFile(size_t memoryLimit, const char* label) : memoryLimit(memoryLimit), label(label) {}
    int fd = -1;            // the file written; -1 while the bytes are in memory
    std::vector<uint8_t> memory;  // the file's bytes while fd is -1, at most memoryLimit of them
    size_t position = 0;    // where the next write or read in memory starts; may be past the end
    size_t memoryLimit = 0;
    const char* label = "";  // the output's name, for a temporary file that cannot be made
    std::unique_ptr<FILE, StreamCloser> temporary;  // where the bytes went past memoryLimit
    std::string temporaryFailure;  // why the temporary file could not be made; empty while none failed
    int writeError = 0;  // errno of the first write that failed; 0 while none has
    TIFFErrors errors;   // libtiff's first error, for a failure with no errno
};

// Writes all `size` bytes to `fd`, again after a short write; fewer
// written keeps the first failed write's errno in `file`.
size_t WriteAll(TIFFFile& file, int fd, const uint8_t* bytes, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t wrote = write(fd, bytes + done, size - done);
        if (wrote > 0) {
            done += size_t(wrote);
        } else if (wrote < 0 && errno == EINTR) {
            continue;
        } else {
            // A write that takes nothing and says nothing leaves no reason:
            // libtiff's own line names the failure then.
            if (wrote < 0 && file.writeError == 0) file.writeError = errno;
            break;
        }
    }
    return done;
}

// Moves the bytes in memory to a temporary file, positioned where libtiff
// stands, and writes there from now on; false when it cannot.
bool MoveToTemporary(TIFFFile& file) {
    file.temporary.reset(std::tmpfile());
    if (!file.temporary) {
        file.temporaryFailure = SystemError(std::string("temporary file for ") + file.label, errno);
        return false;
    }
    const int fd = fileno(file.temporary.get());
    if (WriteAll(file, fd, file.memory.data(), file.memory.size()) != file.memory.size()) return false;
    if (lseek(fd, off_t(file.position), SEEK_SET) < 0) {
        if (file.writeError == 0) file.writeError = errno;
        return false;
    }
    file.fd = fd;
    std::vector<uint8_t>().swap(file.memory);
    return true;
}

// Stores `size` bytes at the position in memory, and false when they would
// take it past memoryLimit or cannot be allocated. The room grows by
// doubling, never past memoryLimit.
bool StoreInMemory(TIFFFile& file, const uint8_t* bytes, size_t size) {
    if (size > file.memoryLimit || file.position > file.memoryLimit - size) return false;
    const size_t end = file.position + size;
    try {
        if (end > file.memory.capacity())
            file.memory.reserve(std::min(file.memoryLimit, std::max({end, 2 * file.memory.capacity(), size_t(4096)})));
        if (end > file.memory.size()) file.memory.resize(end);
    } catch (const std::bad_alloc&) {
        return false;
    }
    std::memcpy(file.memory.data() + file.position, bytes, size);
    file.position = end;
    return true;
}

tmsize_t ReadTIFFFile(thandle_t handle, void* data, tmsize_t size) {
    auto* file = static_cast<TIFFFile*>(handle);
    if (file->fd < 0) {
        const size_t left = file->position < file->memory.size() ? file->memory.size() - file->position : 0;
        const size_t n = std::min(size_t(size), left);
        if (n > 0) std::memcpy(data, file->memory.data() + file->position, n);
        file->position += n;
        return tmsize_t(n);
    }
    ssize_t got;
    do got = read(file->fd, data, size_t(size));
    while (got < 0 && errno == EINTR);
    return got;
}

// Writes all `size` bytes, as libtiff's own procedure does; fewer written is
// a failure to libtiff.
tmsize_t WriteTIFFFile(thandle_t handle, void* data, tmsize_t size) {
    auto* file = static_cast<TIFFFile*>(handle);
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (file->fd < 0) {
        if (StoreInMemory(*file, bytes, size_t(size))) return size;
        if (!MoveToTemporary(*file)) return 0;
    }
    return tmsize_t(WriteAll(*file, file->fd, bytes, size_t(size)));
}

toff_t SeekTIFFFile(thandle_t handle, toff_t offset, int whence) {
    auto* file = static_cast<TIFFFile*>(handle);
    if (file->fd >= 0) return toff_t(lseek(file->fd, off_t(offset), whence));
    // As lseek reads it: an offset from the start, from here or from the end.
    const int64_t base = whence == SEEK_CUR ? int64_t(file->position)
                         : whence == SEEK_END ? int64_t(file->memory.size()) : 0;
    const int64_t to = base + int64_t(offset);
    if ((whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END) || to < 0) {
        errno = EINVAL;
        return toff_t(-1);
    }
    file->position = size_t(to);
    return toff_t(to);
}

// The caller keeps the descriptor open.
int CloseTIFFFile(thandle_t) { return 0; }

toff_t SizeOfTIFFFile(thandle_t handle) {
    const auto* file = static_cast<const TIFFFile*>(handle);
    if (file->fd < 0) return toff_t(file->memory.size());
    struct stat info;
    return fstat(file->fd, &info) == 0 ? toff_t(info.st_size) : 0;
}

// A file being written is not mapped.
int MapTIFFFile(thandle_t, void**, toff_t*) { return 0; }
void UnmapTIFFFile(thandle_t, void*, toff_t) {}

// Opens `file` for writing, named `label` in messages, with errors going to
// its own TIFFErrors and warnings to the settings' hook. `file` must outlive
// the handle: closing it writes what is left.
TIFFHandle OpenTIFF(const TIFFLibrary& tiff, TIFFFile& file, const char* label, const WriteSettings& settings) {
    TIFFOptionsHandle options(tiff.OpenOptionsAlloc());
    if (!options) throw std::bad_alloc();
    tiff.OpenOptionsSetErrorHandlerExtR(options.get(), KeepTIFFError, &file.errors);
    tiff.OpenOptionsSetWarningHandlerExtR(options.get(), PassTIFFWarning,
                                          const_cast<WriteSettings*>(&settings));
    return TIFFHandle(tiff.ClientOpenExt(label, "w", &file, ReadTIFFFile, WriteTIFFFile, SeekTIFFFile,
                                         CloseTIFFFile, SizeOfTIFFFile, MapTIFFFile, UnmapTIFFFile,
                                         options.get()));
}

// A failed write names the system's reason, as every writer's does
// ("out.tif: No space left on device"); any other failure is libtiff's line.
[[noreturn]] void ThrowTIFFError(const TIFFFile& file, const char* label) {
    if (!file.temporaryFailure.empty()) throw Failure(FailureKind::Library, file.temporaryFailure);
    if (file.writeError) throw Failure(FailureKind::Write, SystemError(label, file.writeError));
    throw Failure(FailureKind::Library, file.errors.first[0] ? std::string(file.errors.first)
                                        : std::string(label) + ": libtiff could not write the file");
}

void SetTIFFColorMap(const TIFFLibrary& tiff, TIFF* tif, const uint8_t* red, const uint8_t* green,
                     const uint8_t* blue, int bits, int colours, const TIFFFile& file,
                     const char* label) {
    // Three tables of 2^bits 16-bit entries, as libtiff reads them; the
    // colours, 2, 4 or 8, are at most 2^bits.
    const size_t n = size_t(1) << bits;
    Block block = AllocZeroed(6 * n);
    auto* map = reinterpret_cast<uint16_t*>(block.get());
    for (int i = 0; i < colours; i++) {
        map[i] = uint16_t(red[i] * 257);
        map[n + i] = uint16_t(green[i] * 257);
        map[2 * n + i] = uint16_t(blue[i] * 257);
    }
    if (!tiff.SetField(tif, TIFFTAG_COLORMAP, map, map + n, map + 2 * n)) ThrowTIFFError(file, label);
}

// The bytes a finished file is copied out in at a time, from memory or from
// its temporary file: the same pieces either way, so that the output
// stream is written alike.
constexpr size_t CopyPieceSize = BufferSize(1 << 16, 64);

// Copies the whole of `from` to `to`.
void CopyStream(FILE* from, FILE* to, const char* label) {
    if (std::fseek(from, 0, SEEK_SET) != 0) throw Failure(FailureKind::Library, SystemError(label, errno));
    char buffer[CopyPieceSize];  // each read stores at most its size
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, from)) > 0)
        if (std::fwrite(buffer, 1, got, to) != got) throw Failure(FailureKind::Write, SystemError(label, errno));
    if (std::ferror(from)) throw Failure(FailureKind::Library, SystemError(label, errno));
}

// Copies the file laid out in memory to `to`.
void CopyMemory(const std::vector<uint8_t>& bytes, FILE* to, const char* label) {
    for (size_t at = 0; at < bytes.size(); at += CopyPieceSize) {
        const size_t n = std::min(CopyPieceSize, bytes.size() - at);
        if (std::fwrite(bytes.data() + at, 1, n, to) != n) throw Failure(FailureKind::Write, SystemError(label, errno));
    }
}

// The TIFF compression code a variant letter chooses: p PackBits, n none,
// anything else (none given too) LZW.
uint16_t TIFFCompression(char variant) {
    switch (std::tolower(static_cast<unsigned char>(variant))) {
        case 'p': return COMPRESSION_PACKBITS;
        case 'n': return COMPRESSION_NONE;
        default: return COMPRESSION_LZW;
    }
}

}  // namespace

void WriteTIFFInMemoryUpTo(FILE* out, Picture& picture, const WriteSettings& settings, size_t memoryLimit) {
    StoredRows& in = picture.rows;
    const int width = picture.header.width, height = picture.header.height;
    const int bytesPerLine = picture.header.bytesPerLine;
    const ColourMode& mode = *picture.mode;
    const char* outName = settings.outputName;
    const bool software = settings.identification && *settings.identification;
    const TIFFLibrary& tiff = LoadTIFFLibrary();
    // The expander stores at most the width rounded up to 4 bytes, and
    // libtiff reads the packed scanline, fewer; the header check holds
    // bytesPerLine to at least ceil(width / 8), so 8 bytesPerLine is the
    // width rounded up to 8 or more.
    Block expanded = AllocZeroed(8 * size_t(bytesPerLine));
    Block stored = AllocZeroed(size_t(bytesPerLine));  // ReadStoredRow stores bytesPerLine
    const int bits = PackedBits(mode.colours);

    const char* label = outName ? outName : "standard output";
    TIFFFile file = settings.outputIsFile ? TIFFFile(fileno(out)) : TIFFFile(memoryLimit, label);
    TIFFHandle tif = OpenTIFF(tiff, file, label, settings);
    if (!tif) ThrowTIFFError(file, label);

    // Any refused value fails the picture, as a height of 0 is refused as
    // rows per strip.
    auto set = [&](auto... field) {
        if (!tiff.SetField(tif.get(), field...)) ThrowTIFFError(file, label);
    };
    set(TIFFTAG_IMAGEWIDTH, uint32_t(width));
    set(TIFFTAG_IMAGELENGTH, uint32_t(height));
    set(TIFFTAG_COMPRESSION, TIFFCompression(settings.variant));
    if (software) set(TIFFTAG_SOFTWARE, SoftwareText);
    set(TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG));
    set(TIFFTAG_SAMPLESPERPIXEL, uint16_t(1));
    set(TIFFTAG_ORIENTATION, uint16_t(ORIENTATION_TOPLEFT));
    set(TIFFTAG_ROWSPERSTRIP, uint32_t(height));
    set(TIFFTAG_BITSPERSAMPLE, uint16_t(bits));
    set(TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_PALETTE));
    set(TIFFTAG_FILLORDER, uint16_t(FILLORDER_MSB2LSB));
    // After the bits per sample: libtiff takes the tables' length from it.
    SetTIFFColorMap(tiff, tif.get(), mode.red, mode.green, mode.blue, bits, mode.colours, file, label);
    // libtiff would gather the whole strip before writing any of it; a buffer
    // of its own size makes it write the strip in pieces as they fill, to
    // the same place, so memory stays the same for every picture height.
    if (!tiff.WriteBufferSetup(tif.get(), nullptr, StripBufferSize)) ThrowTIFFError(file, label);
    for (int r = 0; r < height; r++) {
        ReadStoredRow(in, stored.get(), bytesPerLine);
        mode.expand(expanded.get(), stored.get(), int16_t(width), int16_t(bits));
        if (tiff.WriteScanline(tif.get(), expanded.get(), uint32_t(r), 0) < 0) ThrowTIFFError(file, label);
        ReportProgress(settings, r + 1, height);
    }
    // Flushing writes the strip's end and the directory while a failed write
    // can still be seen; closing reports nothing.
    if (!tiff.Flush(tif.get())) ThrowTIFFError(file, label);
    tif.reset();
    if (settings.outputIsFile) return;
    if (file.temporary) CopyStream(file.temporary.get(), out, label);
    else CopyMemory(file.memory, out, label);
}

void WriteTIFF(FILE* out, Picture& picture, const WriteSettings& settings) {
    WriteTIFFInMemoryUpTo(out, picture, settings, TIFFMemoryLimit);
}
