// JPEG through libjpeg-turbo, loaded when first used. Grey, YCbCr and RGB
// images come out as 8-bit red, green and blue; CMYK and YCCK ones are
// converted, their inks taken as inverted when an Adobe marker says so (as
// Photoshop and Pillow write them) and as stored otherwise. The EXIF
// orientation (tag 0x0112 of the first directory in the APP1 "Exif" marker)
// is applied: 1 and 2 (mirrored) stream a row at a time, 3 and 4 (upside
// down) and 5 to 8 (turned a quarter) need the decoded image held whole.
// ReduceTo lets libjpeg decode at N/8 of the size, N from 1 to 8, the
// smallest that still covers the size asked for, so a large photograph
// made into a small picture is never decoded whole.
//
// libjpeg leaves its error handler by longjmp: the message waits in plain
// storage, and the frame that set the jump point turns it into a Failure
// once it is back in C++. A damaged file that libjpeg only warns about (it
// ends early, and libjpeg fills the rest with grey; a segment is corrupt)
// is refused the same way, the warning taken as an error.
#include <algorithm>
#include <bit>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>

#include "formats/image_reader.h"
#include "formats/jpeg_library.h"
#include "picture/failure.h"

#include <jerror.h>

namespace {

struct ErrorManager {
    jpeg_error_mgr pub;  // first, so that libjpeg's pointer to it is one to the whole
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX] = "";  // format_message stores at most JMSG_LENGTH_MAX, ended
};

void FailJPEG(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    cinfo->err->format_message(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

// Warnings about the data are errors: the pixels past them are libjpeg's
// guess. Others (an unknown JFIF revision, a bad ICC marker, which is not
// read) and the trace messages (levels 1 and up) change no pixel.
void KeepJPEGMessage(j_common_ptr cinfo, int level) {
    if (level >= 0) return;
    switch (cinfo->err->msg_code) {
        case JWRN_ARITH_BAD_CODE:
        case JWRN_BOGUS_PROGRESSION:
        case JWRN_EXTRANEOUS_DATA:
        case JWRN_HIT_MARKER:
        case JWRN_HUFF_BAD_CODE:
        case JWRN_JPEG_EOF:
        case JWRN_MUST_RESYNC:
        case JWRN_NOT_SEQUENTIAL: FailJPEG(cinfo);
        default: return;
    }
}

void IgnoreJPEGOutput(j_common_ptr) {}

// The orientation in an APP1 marker's bytes, or 1 when they are not EXIF or
// hold none. Every offset is checked against the marker's length.
int ExifOrientation(const uint8_t* data, size_t size) {
    if (size < 6 || std::memcmp(data, "Exif\0\0", 6) != 0) return 1;
    const uint8_t* tiff = data + 6;
    const size_t n = size - 6;
    if (n < 8) return 1;
    bool little;
    if (std::memcmp(tiff, "II*\0", 4) == 0) {
        little = true;
    } else if (std::memcmp(tiff, "MM\0*", 4) == 0) {
        little = false;
    } else {
        return 1;
    }
    auto u16 = [&](size_t at) { return little ? uint32_t(tiff[at]) | uint32_t(tiff[at + 1]) << 8
                                              : uint32_t(tiff[at]) << 8 | uint32_t(tiff[at + 1]); };
    auto u32 = [&](size_t at) { return little ? u16(at) | u16(at + 2) << 16 : u16(at) << 16 | u16(at + 2); };
    const size_t ifd = u32(4);
    if (ifd > n || n - ifd < 2) return 1;
    const size_t count = u16(ifd);
    for (size_t i = 0; i < count; i++) {
        const size_t entry = ifd + 2 + 12 * i;
        if (entry > n || n - entry < 12) return 1;
        if (u16(entry) != 0x0112) continue;
        // A SHORT, one of them, held in the entry's value field.
        if (u16(entry + 2) != 3 || u32(entry + 4) != 1) return 1;
        const uint32_t value = u16(entry + 8);
        return value >= 1 && value <= 8 ? int(value) : 1;
    }
    return 1;
}

struct JPEGReader : ImageReader {
    const JPEGLibrary& lib = LoadJPEGLibrary();
    jpeg_decompress_struct cinfo;
    ErrorManager err;
    bool created = false;
    std::string label;
    ImageLimits limits;
    int orientation = 1;
    bool cmyk = false, inverted = false;
    bool started = false;
    // The decoded image of an orientation that needs it whole, output_width
    // x output_height pixels before it is turned; each row is stored as
    // ReadRow stores one (StoreRow), output_width pixels at y *
    // output_width.
    std::unique_ptr<uint32_t[]> whole;
    int row = 0;

    ~JPEGReader() override {
        if (created) lib.DestroyDecompress(&cinfo);
    }

    bool Transposed() const { return orientation >= 5; }

    [[noreturn]] void Fail() { throw Failure(FailureKind::Image, label + ": libjpeg error: " + err.message); }

    // These frames hold nothing with a destructor, so a longjmp may cross them.
    bool Create(FILE* in) {
        cinfo.err = lib.StdError(&err.pub);
        err.pub.error_exit = FailJPEG;
        err.pub.emit_message = KeepJPEGMessage;
        err.pub.output_message = IgnoreJPEGOutput;
        if (setjmp(err.jump)) return false;
        lib.CreateDecompress(&cinfo, JPEG_LIB_VERSION, sizeof cinfo);
        created = true;
        // A progressive image's coefficients are held whole by libjpeg:
        // bounded as the images held here are, it fails past them.
        cinfo.mem->max_memory_to_use = long(limits.heldBytes);
        lib.StdioSrc(&cinfo, in);
        lib.SaveMarkers(&cinfo, JPEG_APP0 + 1, 0xFFFF);
        lib.ReadHeader(&cinfo, TRUE);
        return true;
    }

    bool Calculate() {
        if (setjmp(err.jump)) return false;
        lib.CalcOutputDimensions(&cinfo);
        return true;
    }

    bool Start() {
        if (setjmp(err.jump)) return false;
        lib.StartDecompress(&cinfo);
        return true;
    }

    bool Scan(uint32_t* pixels) {
        if (setjmp(err.jump)) return false;
        JSAMPROW line = reinterpret_cast<JSAMPROW>(pixels);
        if (lib.ReadScanlines(&cinfo, &line, 1) != 1) {
            std::snprintf(err.message, sizeof err.message, "no row %u of %u", cinfo.output_scanline, cinfo.output_height);
            return false;
        }
        return true;
    }

    // Reads the next decoded row, output_width pixels, into `pixels` as
    // 0xRRGGBB. libjpeg stores output_width * 4 bytes: blue, green, red
    // and a byte of its own in memory order (little-endian 0x..RRGGBB), or
    // the four inks of CMYK.
    void StoreRow(uint32_t* pixels) {
        if (!Scan(pixels)) Fail();
        const JDIMENSION n = cinfo.output_width;
        if (!cmyk) {
            for (JDIMENSION x = 0; x < n; x++) pixels[x] &= 0xFFFFFF;
            return;
        }
        const auto* inks = reinterpret_cast<const uint8_t*>(pixels);
        for (JDIMENSION x = 0; x < n; x++, inks += 4) {
            uint32_t c = inks[0], m = inks[1], y = inks[2], k = inks[3];
            if (!inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
            // Each ink's byte now says how much light it lets through.
            const uint32_t r = (c * k + 127) / 255, g = (m * k + 127) / 255, b = (y * k + 127) / 255;
            pixels[x] = r << 16 | g << 8 | b;
        }
    }

    void ReduceTo(int leastWidth, int leastHeight) override {
        if (started) return;
        if (Transposed()) std::swap(leastWidth, leastHeight);
        // libjpeg's size at N/8 is the full size times N / 8, rounded up.
        const long w = long(cinfo.image_width), h = long(cinfo.image_height);
        int n = 1;
        while (n < 8 && ((w * n + 7) / 8 < leastWidth || (h * n + 7) / 8 < leastHeight)) n++;
        cinfo.scale_num = unsigned(n);
        cinfo.scale_denom = 8;
        if (!Calculate()) Fail();
        SetSize();
    }

    void SetSize() {
        width = int(Transposed() ? cinfo.output_height : cinfo.output_width);
        height = int(Transposed() ? cinfo.output_width : cinfo.output_height);
    }

    void Begin() {
        started = true;
        if (!Start()) Fail();
        if (orientation <= 2) return;
        const size_t w = cinfo.output_width, h = cinfo.output_height;
        whole = HeldImage<uint32_t>(w * h, label, limits);
        for (size_t y = 0; y < h; y++) StoreRow(whole.get() + y * w);
    }

    void ReadRow(uint32_t* pixels) override {
        if (!started) Begin();
        const size_t w = cinfo.output_width, h = cinfo.output_height;
        const size_t y = size_t(row++);
        const uint32_t* p = whole.get();
        switch (orientation) {
            case 1: StoreRow(pixels); break;
            case 2:
                StoreRow(pixels);
                std::reverse(pixels, pixels + w);
                break;
            case 3:
                for (size_t x = 0; x < w; x++) pixels[x] = p[(h - 1 - y) * w + (w - 1 - x)];
                break;
            case 4: std::memcpy(pixels, p + (h - 1 - y) * w, w * sizeof *pixels); break;
            // Turned a quarter: the oriented row y is the decoded column y
            // (5, 6) or w - 1 - y (7, 8), read down (5, 8) or up (6, 7).
            case 5:
                for (size_t x = 0; x < h; x++) pixels[x] = p[x * w + y];
                break;
            case 6:
                for (size_t x = 0; x < h; x++) pixels[x] = p[(h - 1 - x) * w + y];
                break;
            case 7:
                for (size_t x = 0; x < h; x++) pixels[x] = p[(h - 1 - x) * w + (w - 1 - y)];
                break;
            default:
                for (size_t x = 0; x < h; x++) pixels[x] = p[x * w + (w - 1 - y)];
                break;
        }
    }
};

}  // namespace

std::unique_ptr<ImageReader> OpenJPEGReader(FILE* in, const std::string& label, const ImageLimits& limits) {
    auto reader = std::make_unique<JPEGReader>();
    reader->label = label;
    reader->limits = limits;
    if (!reader->Create(in)) reader->Fail();
    jpeg_decompress_struct& cinfo = reader->cinfo;
    CheckImageSize(long(cinfo.image_width), long(cinfo.image_height), label, limits);
    for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next) {
        if (m->marker != JPEG_APP0 + 1) continue;
        reader->orientation = ExifOrientation(m->data, m->data_length);
        if (reader->orientation != 1) break;
    }
    switch (cinfo.jpeg_color_space) {
        case JCS_GRAYSCALE:
        case JCS_YCbCr:
        case JCS_RGB:
            // Four bytes a pixel, laid out as a uint32_t's 0x..RRGGBB.
            cinfo.out_color_space = std::endian::native == std::endian::little ? JCS_EXT_BGRX : JCS_EXT_XRGB;
            break;
        case JCS_CMYK:
        case JCS_YCCK:
            cinfo.out_color_space = JCS_CMYK;
            reader->cmyk = true;
            reader->inverted = cinfo.saw_Adobe_marker;
            break;
        default:
            throw Failure(FailureKind::Image, label + ": JPEG of " + std::to_string(cinfo.num_components) +
                          " components in no colour space libjpeg knows");
    }
    if (!reader->Calculate()) reader->Fail();
    reader->SetSize();
    return reader;
}
