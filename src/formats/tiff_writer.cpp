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
// checked. It needs a file it can seek in, so a picture for standard output
// or a stream in memory is written into a temporary file first and copied
// out when it is complete.
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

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

// Opens a duplicate of `fd`, named `label` in messages, for writing, with
// errors going to `errors` and warnings to the settings' hook. TIFFClose
// closes the descriptor it was given; the caller keeps its own.
TIFFHandle OpenTIFF(const TIFFLibrary& tiff, int fd, const char* label, TIFFErrors& errors,
                    const WriteSettings& settings) {
    TIFFOptionsHandle options(tiff.OpenOptionsAlloc());
    if (!options) throw std::bad_alloc();
    tiff.OpenOptionsSetErrorHandlerExtR(options.get(), KeepTIFFError, &errors);
    tiff.OpenOptionsSetWarningHandlerExtR(options.get(), PassTIFFWarning,
                                          const_cast<WriteSettings*>(&settings));
    int copy = dup(fd);
    if (copy < 0) throw Failure(FailureKind::Library, SystemError(label, errno));
    TIFF* tif = tiff.FdOpenExt(copy, label, "w", options.get());
    if (!tif) close(copy);
    return TIFFHandle(tif);
}

[[noreturn]] void ThrowTIFFError(const TIFFErrors& errors, const char* label) {
    throw Failure(FailureKind::Library, errors.first[0] ? std::string(errors.first)
                                  : std::string(label) + ": libtiff could not write the file");
}

void SetTIFFColorMap(const TIFFLibrary& tiff, TIFF* tif, const uint8_t* red, const uint8_t* green,
                     const uint8_t* blue, int bits, int colours, const TIFFErrors& errors,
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
    if (!tiff.SetField(tif, TIFFTAG_COLORMAP, map, map + n, map + 2 * n)) ThrowTIFFError(errors, label);
}

// Copies the whole of `from` to `to`.
void CopyStream(FILE* from, FILE* to, const char* label) {
    if (std::fseek(from, 0, SEEK_SET) != 0) throw Failure(FailureKind::Library, SystemError(label, errno));
    char buffer[BufferSize(1 << 16, 64)];  // each read stores at most its size
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, from)) > 0)
        if (std::fwrite(buffer, 1, got, to) != got) throw Failure(FailureKind::Write, SystemError(label, errno));
    if (std::ferror(from)) throw Failure(FailureKind::Library, SystemError(label, errno));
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

struct StreamCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};

}  // namespace

void WriteTIFF(FILE* out, Picture& picture, const WriteSettings& settings) {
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
    std::unique_ptr<FILE, StreamCloser> temporary;
    if (!settings.outputIsFile) {
        temporary.reset(std::tmpfile());
        if (!temporary) throw Failure(FailureKind::Library, SystemError(std::string("temporary file for ") + label, errno));
    }
    TIFFErrors errors;
    TIFFHandle tif = OpenTIFF(tiff, fileno(temporary ? temporary.get() : out), label, errors, settings);
    if (!tif) ThrowTIFFError(errors, label);

    // Any refused value fails the picture, as a height of 0 is refused as
    // rows per strip.
    auto set = [&](auto... field) {
        if (!tiff.SetField(tif.get(), field...)) ThrowTIFFError(errors, label);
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
    SetTIFFColorMap(tiff, tif.get(), mode.red, mode.green, mode.blue, bits, mode.colours, errors, label);
    // libtiff would gather the whole strip before writing any of it; a buffer
    // of its own size makes it write the strip in pieces as they fill, to
    // the same place, so memory stays the same for every picture height.
    if (!tiff.WriteBufferSetup(tif.get(), nullptr, StripBufferSize)) ThrowTIFFError(errors, label);
    for (int r = 0; r < height; r++) {
        ReadStoredRow(in, stored.get(), bytesPerLine);
        mode.expand(expanded.get(), stored.get(), int16_t(width), int16_t(bits));
        if (tiff.WriteScanline(tif.get(), expanded.get(), uint32_t(r), 0) < 0) ThrowTIFFError(errors, label);
        ReportProgress(settings, r + 1, height);
    }
    // Flushing writes the strip's end and the directory while a failed write
    // can still be seen; closing reports nothing.
    if (!tiff.Flush(tif.get())) ThrowTIFFError(errors, label);
    tif.reset();
    if (temporary) CopyStream(temporary.get(), out, label);
}
