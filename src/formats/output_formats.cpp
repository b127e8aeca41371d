#include "formats/output_formats.h"

#include <cctype>

namespace {

constexpr OutputFormat Table[] = {
    // letter, argument letter, sub-letters, variants, name, extension, seeks rows, through a
    // library, holds no pixels, notice, writer. PNG's IHDR and TIFF's image
    // length and rows per strip must be at least 1, and libtiff refuses a
    // scanline of no bytes.
    {'x', 0, "", "", "PCX", ".pcx", false, false, true, nullptr, WritePCX},
    {'b', 0, "", "", "BMP", ".bmp", true, false, true, nullptr, WriteBMP},
    {'g', 0, "", "", "GIF", ".gif", false, false, true, GIFNoticeText, WriteGIF},
    {'p', 0, "", "", "PNG", ".png", false, true, false, nullptr, WritePNG},
    {'s', 0, "", "", "EPS", ".eps", false, false, true, nullptr, WriteEPS},
    {'t', 'T', "np", "n none, p PackBits, anything else LZW", "TIFF", ".tif", false, true, false, nullptr,
     WriteTIFF},
};

}  // namespace

std::span<const OutputFormat> OutputFormats() { return Table; }

const OutputFormat* FindOutputFormat(char letter) {
    char folded = char(std::tolower(static_cast<unsigned char>(letter)));
    for (const OutputFormat& f : Table)
        if (f.letter == folded) return &f;
    return nullptr;
}

bool IsArgumentLetter(char letter) {
    for (const OutputFormat& f : Table)
        if (f.argumentLetter != 0 && f.argumentLetter == letter) return true;
    return false;
}

std::string OutputFormatOptions() {
    std::string list, arguments;
    for (const OutputFormat& f : Table) {
        list += std::string(list.empty() ? "-" : " -") + f.letter;
        if (f.argumentLetter) arguments += std::string(" -") + f.argumentLetter;
    }
    return list + arguments;
}

std::string SizeRefusal(const OutputFormat& format, const PictureHeader& header, const std::string& label) {
    if (format.holdsNoPixels || (header.width != 0 && header.height != 0)) return "";
    return label + ": a " + format.name + " cannot hold a picture of " + (header.width == 0 ? "width" : "height") +
           " 0";
}
