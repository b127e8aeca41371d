/*
 * Answers questions about the output formats by scanning one constant table: which row a letter or
 * file name selects, what the option and extension lists say, and whether a format can hold a
 * picture's size. Returned pointers and the span refer to that table, so they stay valid for the
 * whole run. WriteNamingOutput stands apart: it runs a writer and rewords its failures.
 */
#include "formats/output_formats.h"

#include <cctype>
#include <string_view>

#include "picture/failure.h"

namespace {

// Lookups take the first matching row, so letters and extensions must stay distinct; both are in
// lower case because only the caller's text is folded.
constexpr OutputFormat Table[] = {
    // letter, argument letter, sub-letters, variants, name, extension, other extension, seeks rows, through a
    // library, holds no pixels, notice, writer. PNG's IHDR and TIFF's image
    // length and rows per strip must be at least 1, and libtiff refuses a
    // scanline of no bytes.
    {'x', 0, "", "", "PCX", ".pcx", nullptr, false, false, true, nullptr, WritePCX},
    {'b', 0, "", "", "BMP", ".bmp", nullptr, true, false, true, nullptr, WriteBMP},
    {'g', 0, "", "", "GIF", ".gif", nullptr, false, false, true, GIFNoticeText, WriteGIF},
    {'p', 0, "", "", "PNG", ".png", nullptr, false, true, false, nullptr, WritePNG},
    {'s', 0, "", "", "EPS", ".eps", nullptr, false, false, true, nullptr, WriteEPS},
    {'t', 'T', "np", "n none, p PackBits, anything else LZW", "TIFF", ".tif", ".tiff", false, true, false, nullptr,
     WriteTIFF},
};

}  // namespace

std::span<const OutputFormat> OutputFormats() { return Table; }

const OutputFormat* FindOutputFormat(char letter) {
    // tolower is undefined for negative values other than EOF, which a plain char can hold, hence
    // the cast.
    char folded = char(std::tolower(static_cast<unsigned char>(letter)));
    for (const OutputFormat& f : Table)
        if (f.letter == folded) return &f;
    return nullptr;
}

// Case matters here, unlike in FindOutputFormat: 'T' matches and 't' does not. The test against 0
// keeps a zero letter from matching rows without an argument letter.
bool IsArgumentLetter(char letter) {
    for (const OutputFormat& f : Table)
        if (f.argumentLetter != 0 && f.argumentLetter == letter) return true;
    return false;
}

std::string OutputFormatOptions() {
    std::string list, arguments;
    // Argument letters gather in their own string so that they follow all the type letters.
    for (const OutputFormat& f : Table) {
        list += std::string(list.empty() ? "-" : " -") + f.letter;
        if (f.argumentLetter) arguments += std::string(" -") + f.argumentLetter;
    }
    return list + arguments;
}

namespace {

// Whether `name` ends in `extension`, letters in any case.
bool EndsIn(std::string_view name, const char* extension) {
    const std::string_view e(extension);
    if (name.size() <= e.size()) return false;  // ".png" alone is a hidden file's name, not an extension
    const std::string_view end = name.substr(name.size() - e.size());
    for (size_t i = 0; i < e.size(); i++)
        if (std::tolower(static_cast<unsigned char>(end[i])) != e[i]) return false;
    return true;
}

}  // namespace

const OutputFormat* FindOutputFormatForName(const char* name) {
    std::string_view base(name);
    // Without this cut "pictures/.png" would pass EndsIn's length test; reduced to ".png", it is
    // refused.
    if (size_t slash = base.rfind('/'); slash != std::string_view::npos) base.remove_prefix(slash + 1);
    for (const OutputFormat& f : Table)
        if (EndsIn(base, f.extension) || (f.alsoExtension && EndsIn(base, f.alsoExtension))) return &f;
    return nullptr;
}

std::string OutputFormatExtensions() {
    std::string list;
    for (const OutputFormat& f : Table) {
        for (const char* extension : {f.extension, f.alsoExtension}) {
            if (!extension) continue;
            if (!list.empty()) list += ' ';
            list += extension;
        }
    }
    return list;
}

void WriteNamingOutput(void (*write)(FILE* out, Picture& picture, const WriteSettings& settings), FILE* out,
                       Picture& picture, const WriteSettings& settings, const std::string& name) {
    // Only a Failure is reworded; exceptions of other types pass through unchanged.
    try {
        write(out, picture, settings);
    } catch (const Failure& failure) {
        const std::string prefix = name + ": ";
        if (std::string_view(failure.what()).starts_with(prefix)) throw;
        throw Failure(prefix + failure.what());
    }
}

std::string SizeRefusal(const OutputFormat& format, const PictureHeader& header, const std::string& label) {
    // When both sides are 0 the message names the width.
    if (format.holdsNoPixels || (header.width != 0 && header.height != 0)) return "";
    return label + ": a " + format.name + " cannot hold a picture of " + (header.width == 0 ? "width" : "height") +
           " 0";
}
