// PNG through libpng, loaded when first used, which checks the chunks and
// undoes the filters and the compression. A palette image gives its indices, one per pixel whatever the
// bit depth; every other colour type gives 8-bit red, green and blue, from
// grey by copying, from 16 bits by taking the high byte, and without alpha:
// a pixel's colour is taken as stored, however transparent.
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <memory>

#include "formats/image_reader.h"
#include "formats/png_library.h"
#include "picture/failure.h"

namespace {

// libpng leaves its error handler by longjmp: the message waits here in
// plain storage, and the frame that set the jump point turns it into a
// Failure once it is back in C++.
struct PNGReader : ImageReader {
    const PNGLibrary& lib = LoadPNGLibrary();
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::string label;
    ImageLimits limits;
    char message[512] = "";  // KeepPNGError's snprintf stores at most its size, cut short and ended
    bool indexed = false;
    size_t rowBytes = 0;
    int row = 0;
    // One row, or every row of an interlaced image, whose passes each cover
    // the whole picture. png_read_row stores rowBytes, libpng's size of a
    // transformed row (it fails on a row that would come out any other
    // size); row y of the whole starts at y * rowBytes. The transformations
    // below leave one byte a pixel (indices) or three (red, green, blue), so
    // rowBytes is width or 3 * width, all that ReadRow reads.
    std::unique_ptr<uint8_t[]> data;
    bool whole = false;

    ~PNGReader() override { lib.DestroyReadStruct(&png, &info, nullptr); }

    [[noreturn]] void Fail() { throw Failure(FailureKind::Library, label + ": libpng error: " + message); }

    void ReadRow(uint32_t* pixels) override {
        const uint8_t* p;
        if (whole) {
            p = data.get() + size_t(row) * rowBytes;
        } else {
            if (!ReadNext()) Fail();
            p = data.get();
        }
        if (indexed) {
            for (int x = 0; x < width; x++) pixels[x] = p[x];
        } else {
            for (int x = 0; x < width; x++, p += 3) pixels[x] = uint32_t(p[0]) << 16 | p[1] << 8 | p[2];
        }
        row++;
    }

    // These frames hold nothing with a destructor, so a longjmp may cross them.
    bool ReadNext() {
        if (setjmp(*lib.SetLongjmpFn(png, std::longjmp, sizeof(std::jmp_buf)))) return false;
        lib.ReadRow(png, data.get(), nullptr);
        return true;
    }

    bool ReadWhole(int passes) {
        if (setjmp(*lib.SetLongjmpFn(png, std::longjmp, sizeof(std::jmp_buf)))) return false;
        for (int pass = 0; pass < passes; pass++)
            for (int y = 0; y < height; y++) lib.ReadRow(png, data.get() + size_t(y) * rowBytes, nullptr);
        return true;
    }

    // Reads the header and sets the transformations; returns the number of
    // interlace passes, or 0 after an error.
    int ReadInfo(FILE* in) {
        if (setjmp(*lib.SetLongjmpFn(png, std::longjmp, sizeof(std::jmp_buf)))) return 0;
        lib.InitIO(png, in);
        lib.ReadInfo(png, info);
        const png_uint_32 w = lib.GetImageWidth(png, info), h = lib.GetImageHeight(png, info);
        const int type = lib.GetColorType(png, info);
        // Throwing here leaves no longjmp pending: only libpng's calls jump.
        CheckImageSize(long(w), long(h), label, limits);
        width = int(w);
        height = int(h);
        indexed = type == PNG_COLOR_TYPE_PALETTE;
        if (indexed) {
            // libpng keeps at most 1 << bit depth entries, and the depth of a
            // palette image is at most 8: it drops the entries past them, and
            // refuses a PLTE of more than 256.
            png_colorp entries = nullptr;
            int count = 0;
            lib.GetPLTE(png, info, &entries, &count);
            for (int i = 0; i < count; i++)
                palette.push_back(uint32_t(entries[i].red) << 16 | entries[i].green << 8 | entries[i].blue);
            lib.SetPacking(png);
        } else {
            lib.SetStrip16(png);
            lib.SetStripAlpha(png);
            lib.SetExpandGray124To8(png);
            lib.SetGrayToRGB(png);
        }
        const int passes = lib.SetInterlaceHandling(png);
        lib.ReadUpdateInfo(png, info);
        rowBytes = lib.GetRowbytes(png, info);
        return passes;
    }
};

void KeepPNGError(png_structp png, png_const_charp message) {
    const PNGLibrary& lib = LoadPNGLibrary();
    auto* reader = static_cast<PNGReader*>(lib.GetErrorPtr(png));
    std::snprintf(reader->message, sizeof reader->message, "%s", message);
    lib.Longjmp(png, 1);
}

// Warnings (an unknown colour profile, a text chunk too long) do not change
// the pixels.
void IgnorePNGWarning(png_structp, png_const_charp) {}

}  // namespace

std::unique_ptr<ImageReader> OpenPNGReader(FILE* in, const std::string& label, const ImageLimits& limits) {
    auto reader = std::make_unique<PNGReader>();
    const PNGLibrary& lib = reader->lib;
    reader->label = label;
    reader->limits = limits;
    reader->png = lib.CreateReadStruct(PNG_LIBPNG_VER_STRING, reader.get(), KeepPNGError, IgnorePNGWarning);
    if (!reader->png) throw Failure(FailureKind::Library, label + ": libpng error: cannot make its read structure");
    reader->info = lib.CreateInfoStruct(reader->png);
    if (!reader->info) throw Failure(FailureKind::Library, label + ": libpng error: cannot make its information record");
    // Its own limit would refuse sizes past a million before ours is asked.
    lib.SetUserLimits(reader->png, 0x7FFFFFFF, 0x7FFFFFFF);
    // Only the pixels and the palette count. Every other chunk but tRNS is
    // skipped unread: libpng would read a text or profile chunk whole, and
    // give one that claims gigabytes its memory.
    lib.SetKeepUnknownChunks(reader->png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    const int passes = reader->ReadInfo(in);
    if (passes == 0) reader->Fail();
    reader->whole = passes > 1;
    reader->data = reader->whole ? HeldImage<uint8_t>(reader->rowBytes * size_t(reader->height), label, limits)
                                 : std::make_unique<uint8_t[]>(reader->rowBytes);
    if (reader->whole && !reader->ReadWhole(passes)) reader->Fail();
    return reader;
}
