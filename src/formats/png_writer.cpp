// PNG, palette colour, through libpng, which lays out the chunks:
//
//   signature, IHDR (width, height, bit depth 1 for 2 colours, 2 for 4, 4 for
//   8, colour type 3, compression 0, filter 0, no interlace),
//   PLTE (exactly `colours` red, green, blue entries: 6, 12 or 24 bytes),
//   tEXt "Software" (the keyword, a zero byte, "kavlo" and the version: 19
//   bytes for "kavlo 0.06") when there is an identification, IDAT, IEND.
//
// Each row is the pixels packed at the bit depth, the first pixel in the most
// significant bits, ceil(width * depth / 8) bytes. Compression and filters
// stay at libpng's defaults: a palette image gets filter type 0 on every row.
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>

#include "formats/fields.h"
#include "formats/png_library.h"
#include "formats/writers.h"
#include "picture/failure.h"

namespace {

// libpng refuses a keyword of more than 79 bytes, and a text it cannot hold.
constexpr size_t TextCount = std::size(PNGTexts);
static_assert(TextCount >= 1 && std::string_view(PNGTexts[0][0]).size() <= 79);

// libpng's error for one picture, kept for the caller to report. libpng
// leaves its error handler by longjmp, so this is plain storage.
struct PNGError {
    char message[512];  // snprintf cuts a longer message to fit
    const WriteSettings* settings;  // whose warning hook gets libpng's warnings
};

[[noreturn]] void KeepPNGError(png_structp png, png_const_charp message) {
    const PNGLibrary& library = LoadPNGLibrary();
    auto* error = static_cast<PNGError*>(library.GetErrorPtr(png));
    std::snprintf(error->message, sizeof error->message, "libpng error: %s", message);
    library.Longjmp(png, 1);
    __builtin_unreachable();  // png_longjmp does not return
}

// Hands a libpng warning to the settings' hook, worded as libpng's own
// handler words it.
void PassPNGWarning(png_structp png, png_const_charp message) {
    const auto* error = static_cast<const PNGError*>(LoadPNGLibrary().GetErrorPtr(png));
    const WriteSettings& settings = *error->settings;
    if (!settings.warning) return;
    char line[512];  // snprintf cuts a longer warning to fit
    std::snprintf(line, sizeof line, "libpng warning: %s", message);
    settings.warning(settings.warningUser, line);
}

// The buffers of one picture, already allocated.
struct PNGBuffers {
    png_colorp palette;
    uint8_t* stored;
    uint8_t* expanded;
};

// Writes the whole file. Returns false after a libpng error, whose longjmp
// lands here: this frame and the library's hold nothing with a destructor.
bool PNGWriteImage(const PNGLibrary& library, png_structp png, png_infop info, FILE* out, Picture& picture,
                   const WriteSettings& settings, const PNGBuffers& buffers) {
    // png_jmpbuf(png), through the loaded library.
    if (setjmp(*library.SetLongjmpFn(png, std::longjmp, sizeof(std::jmp_buf)))) return false;

    png_text texts[TextCount] = {};  // one for each row of PNGTexts, filled below
    for (size_t i = 0; i < TextCount; i++) {
        texts[i].compression = PNG_TEXT_COMPRESSION_NONE;
        texts[i].key = const_cast<char*>(PNGTexts[i][0]);  // libpng copies both
        texts[i].text = const_cast<char*>(PNGTexts[i][1]);
        texts[i].text_length = std::strlen(PNGTexts[i][1]);
    }

    const int width = picture.header.width, height = picture.header.height;
    const int bytesPerLine = picture.header.bytesPerLine;
    const ColourMode& mode = *picture.mode;
    const int depth = PackedBits(mode.colours);
    library.InitIO(png, out);
    library.SetIHDR(png, info, png_uint_32(width), png_uint_32(height), depth,
                 PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    library.SetPLTE(png, info, buffers.palette, mode.colours);
    if (settings.identification) library.SetText(png, info, texts, int(TextCount));
    library.WriteInfo(png, info);

    for (int r = 0; r < height; r++) {
        ReadStoredRow(picture.rows, buffers.stored, bytesPerLine);
        mode.expand(buffers.expanded, buffers.stored, int16_t(width), int16_t(depth));
        library.WriteRow(png, buffers.expanded);
        ReportProgress(settings, r + 1, height);
    }
    library.WriteEnd(png, nullptr);
    // The output is buffered: a full disk may show only now, and it is the
    // same failure as a short write inside libpng.
    if (std::fflush(out) != 0) library.Error(png, "Write Error");
    return true;
}

}  // namespace

void WritePNG(FILE* out, Picture& picture, const WriteSettings& settings) {
    const ColourMode& mode = *picture.mode;
    const int bytesPerLine = picture.header.bytesPerLine;
    // Everything that can throw comes before libpng's structures exist.
    Block palette = AllocZeroed(3 * size_t(mode.colours));  // one png_color, 3 bytes, an entry
    Block stored = AllocZeroed(size_t(bytesPerLine));  // ReadStoredRow stores bytesPerLine
    // The expander stores at most the width rounded up to 4 bytes, and
    // libpng reads the packed row, fewer; the header check holds
    // bytesPerLine to at least ceil(width / 8).
    Block expanded = AllocZeroed(8 * size_t(bytesPerLine) + 8);
    auto* entries = reinterpret_cast<png_colorp>(palette.get());
    for (int i = 0; i < mode.colours; i++) entries[i] = {mode.red[i], mode.green[i], mode.blue[i]};

    const PNGLibrary& library = LoadPNGLibrary();
    PNGError error{};
    error.settings = &settings;
    png_structp png = library.CreateWriteStruct(PNG_LIBPNG_VER_STRING, &error, KeepPNGError, PassPNGWarning);
    if (!png) throw Failure("libpng: cannot create the write structure");
    png_infop info = library.CreateInfoStruct(png);
    if (!info) {
        library.DestroyWriteStruct(&png, nullptr);
        throw Failure("libpng: cannot create the information structure");
    }
    const PNGBuffers buffers{entries, stored.get(), expanded.get()};
    bool written = PNGWriteImage(library, png, info, out, picture, settings, buffers);
    library.DestroyWriteStruct(&png, &info);
    if (!written) throw Failure(error.message);
}
