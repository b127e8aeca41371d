#include "formats/output_formats.h"

#include <cctype>

namespace {

constexpr OutputFormat Table[] = {
    // letter, argument letter, sub-letters, variants, name, extension, seeks rows, through a
    // library, notice, writer
    {'x', 0, "", "", "PCX", ".pcx", false, false, nullptr, WritePCX},
    {'b', 0, "", "", "BMP", ".bmp", true, false, nullptr, WriteBMP},
    {'g', 0, "", "", "GIF", ".gif", false, false, GIFNoticeText, WriteGIF},
    {'p', 0, "", "", "PNG", ".png", false, true, nullptr, WritePNG},
    {'s', 0, "", "", "EPS", ".eps", false, false, nullptr, WriteEPS},
    {'t', 'T', "np", "n none, p PackBits, anything else LZW", "TIFF", ".tif", false, true, nullptr, WriteTIFF},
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
