// TIFF through libtiff: the first image directory. Images in strips whose
// samples lie together, top row first, are read a scanline at a time:
// palette colour (1, 2, 4 or 8 bits) gives its indices; grey (black or white
// as zero, 1 to 8 or 16 bits) and red, green, blue (8 or 16 bits) give
// colours, any extra samples such as alpha left out, 16-bit samples by their
// high byte. Anything else (tiles, separate planes, another orientation, YCbCr,
// CMYK, JPEG and the like) is left to libtiff's own conversion to colours,
// which makes the whole image at once.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "formats/image_reader.h"
#include "formats/tiff_library.h"
#include "picture/failure.h"

namespace {

int IgnoreTIFFWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

enum class Layout { Palette, Grey, RGB, Whole };

struct TIFFReader : ImageReader {
    const TIFFLibrary& lib = LoadTIFFLibrary();
    std::string label;
    TIFFErrors errors;
    TIFFHandle tif;
    Layout layout = Layout::Whole;
    int bits = 0, samples = 1;
    bool whiteIsZero = false;
    uint32_t row = 0;
    // One scanline, ScanlineSize64 bytes: TIFFReadScanline decodes libtiff's
    // scanline size, the same figure, into it. The last sample ReadRow takes
    // is number w * samples - 1 at most (the grey one of the last pixel, or
    // its blue with samples >= 3, or with 1 sample its index), and Sample(i)
    // reads no further than byte ((i + 1) * bits - 1) / 8: below `needed`,
    // w * samples * bits / 8 rounded up, which the size is checked to reach.
    std::vector<uint8_t> line;
    // The whole image as libtiff's ABGR, for Layout::Whole: w * h pixels,
    // which TIFFReadRGBAImageOriented fills given that width and height.
    std::unique_ptr<uint32_t[]> raster;

    // libtiff names the module that failed, which is often the file itself.
    [[noreturn]] void Fail(const char* what) {
        const std::string error = errors.first;
        if (error.empty()) throw Failure(FailureKind::Library, label + ": libtiff could not " + what);
        throw Failure(FailureKind::Library, error.starts_with(label + ": ") ? error : label + ": " + error);
    }

    // Sample i of a row of `bits`-bit samples, the first in the most
    // significant bits; 16-bit samples in the machine's order, by their high byte.
    unsigned Sample(size_t i) const {
        switch (bits) {
            case 8: return line[i];
            case 16: {
                uint16_t v;
                std::memcpy(&v, &line[2 * i], 2);
                return v >> 8;
            }
            default: {
                const size_t bit = i * size_t(bits);
                return unsigned(line[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
            }
        }
    }

    void ReadRow(uint32_t* pixels) override {
        if (layout == Layout::Whole) {
            const uint32_t* p = &raster[size_t(row++) * size_t(width)];
            for (int x = 0; x < width; x++)
                pixels[x] = uint32_t(TIFFGetR(p[x])) << 16 | TIFFGetG(p[x]) << 8 | TIFFGetB(p[x]);
            return;
        }
        if (lib.ReadScanline(tif.get(), line.data(), row, 0) < 0) Fail("read a scanline");
        row++;
        switch (layout) {
            case Layout::Palette:
                for (int x = 0; x < width; x++) pixels[x] = Sample(size_t(x));
                break;
            case Layout::Grey: {
                const unsigned most = bits == 16 ? 255 : (1u << bits) - 1;
                for (int x = 0; x < width; x++) {
                    // The grey sample of each pixel; any extra ones (alpha) left out.
                    unsigned v = Sample(size_t(x) * size_t(samples)) * 255 / most;
                    if (whiteIsZero) v = 255 - v;
                    pixels[x] = v * 0x010101u;
                }
                break;
            }
            default:
                for (int x = 0; x < width; x++) {
                    const size_t s = size_t(x) * size_t(samples);
                    pixels[x] = Sample(s) << 16 | Sample(s + 1) << 8 | Sample(s + 2);
                }
        }
    }

    template <typename... Value>
    void Get(uint32_t tag, Value*... values) {
        lib.GetFieldDefaulted(tif.get(), tag, values...);
    }

    // Chooses how the rows are read, and reads the colour map of a palette image.
    void ChooseLayout() {
        uint16_t bitsPerSample = 1, samplesPerPixel = 1, photometric = 0, planar = 1, orientation = 1,
                 format = 1;
        Get(TIFFTAG_BITSPERSAMPLE, &bitsPerSample);
        Get(TIFFTAG_SAMPLESPERPIXEL, &samplesPerPixel);
        Get(TIFFTAG_PLANARCONFIG, &planar);
        Get(TIFFTAG_ORIENTATION, &orientation);
        Get(TIFFTAG_SAMPLEFORMAT, &format);
        if (!lib.GetField(tif.get(), TIFFTAG_PHOTOMETRIC, &photometric)) photometric = 0xFFFF;
        bits = bitsPerSample;
        samples = samplesPerPixel;
        const bool plain = !lib.IsTiled(tif.get()) && orientation == ORIENTATION_TOPLEFT && format == SAMPLEFORMAT_UINT &&
                           (planar == PLANARCONFIG_CONTIG || samples == 1);
        const bool small = bits == 1 || bits == 2 || bits == 4 || bits == 8;
        if (plain && photometric == PHOTOMETRIC_PALETTE && samples == 1 && small) {
            // libtiff keeps 1 << BitsPerSample entries a channel, ignoring a
            // colour map of any other count: n of them, at most 256, and an
            // index of `bits` bits is below n.
            uint16_t *red, *green, *blue;
            if (!lib.GetField(tif.get(), TIFFTAG_COLORMAP, &red, &green, &blue)) Fail("read the colour map");
            const size_t n = size_t(1) << bits;
            // Some writers give 8-bit intensities where 16-bit ones belong.
            bool eightBit = true;
            for (size_t i = 0; i < n; i++) eightBit = eightBit && red[i] < 256 && green[i] < 256 && blue[i] < 256;
            const int shift = eightBit ? 0 : 8;
            for (size_t i = 0; i < n; i++)
                palette.push_back(uint32_t(red[i] >> shift) << 16 | (green[i] >> shift) << 8 | (blue[i] >> shift));
            layout = Layout::Palette;
        } else if (plain && (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE) &&
                   (small || bits == 16)) {
            whiteIsZero = photometric == PHOTOMETRIC_MINISWHITE;
            layout = Layout::Grey;
        } else if (plain && photometric == PHOTOMETRIC_RGB && samples >= 3 && (bits == 8 || bits == 16)) {
            layout = Layout::RGB;
        } else {
            layout = Layout::Whole;
        }
    }
};

}  // namespace

std::unique_ptr<ImageReader> OpenTIFFReader(FILE* in, const std::string& label, const ImageLimits& limits) {
    auto reader = std::make_unique<TIFFReader>();
    const TIFFLibrary& lib = reader->lib;
    reader->label = label;
    TIFFOptionsHandle options(lib.OpenOptionsAlloc());
    if (!options) throw std::bad_alloc();
    lib.OpenOptionsSetErrorHandlerExtR(options.get(), KeepTIFFError, &reader->errors);
    lib.OpenOptionsSetWarningHandlerExtR(options.get(), IgnoreTIFFWarning, nullptr);
    // No buffer of libtiff's larger than the image kavlo would hold: a few
    // hundred bytes of header can otherwise claim gigabytes of strip.
    lib.OpenOptionsSetMaxSingleMemAlloc(options.get(), tmsize_t(limits.heldBytes));
    // libtiff reads the file through a descriptor of its own, which TIFFClose
    // closes, from where the descriptor stands; the stream's position may be
    // only in its buffer.
    const int fd = dup(fileno(in));
    if (fd < 0) throw Failure(FailureKind::Read, SystemError(label, errno));
    if (lseek(fd, 0, SEEK_SET) != 0) {
        close(fd);
        throw Failure(FailureKind::Read, SystemError(label, errno));
    }
    reader->tif.reset(lib.FdOpenExt(fd, label.c_str(), "r", options.get()));
    if (!reader->tif) {
        close(fd);
        reader->Fail("open the file");
    }
    uint32_t width = 0, height = 0;
    lib.GetField(reader->tif.get(), TIFFTAG_IMAGEWIDTH, &width);
    lib.GetField(reader->tif.get(), TIFFTAG_IMAGELENGTH, &height);
    CheckImageSize(long(width), long(height), label, limits);
    reader->width = int(width);
    reader->height = int(height);
    reader->ChooseLayout();
    if (reader->layout == Layout::Whole) {
        char why[1024] = "";  // TIFFRGBAImageOK takes char[1024], and writes its reason by snprintf within it
        if (!lib.RGBAImageOK(reader->tif.get(), why))
            throw Failure(FailureKind::Image, label + ": TIFF that libtiff cannot turn into colours: " + why);
        reader->raster = HeldImage<uint32_t>(size_t(width) * size_t(height), label, limits);
        if (!lib.ReadRGBAImageOriented(reader->tif.get(), width, height, reader->raster.get(), ORIENTATION_TOPLEFT, 1))
            reader->Fail("read the image");
    } else {
        const uint64_t bytes = lib.ScanlineSize64(reader->tif.get());
        const uint64_t needed = (uint64_t(width) * uint64_t(reader->samples) * uint64_t(reader->bits) + 7) / 8;
        if (bytes < needed) reader->Fail("size a scanline");
        // A row no larger than libtiff may take for itself: many samples a
        // pixel let a few bytes of header claim a row of gigabytes.
        if (bytes > limits.heldBytes)
            throw Failure(FailureKind::Image, label + ": TIFF row of " + std::to_string(bytes >> 20) + " MiB is more than the " +
                          std::to_string(limits.heldBytes >> 20) + " MiB kavlo holds");
        reader->line.resize(size_t(bytes));
    }
    return reader;
}
