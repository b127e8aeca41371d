#include "formats/output_formats.h"

#include <cctype>

#include "formats/writers.h"

namespace {

// Calls a writer with the picture's fields in the writers' order, `extra`
// between the colour count and the expander.
template <typename Writer, typename Destination, typename... Extra>
void CallWriter(Writer writer, Destination out, Picture& p, Extra... extra) {
    const PictureHeader& h = p.header;
    const ColourMode& m = *p.mode;
    writer(out, p.rows, h.width, h.height, h.bytesPerLine, m.red, m.green, m.blue, m.colours, extra...,
           m.expand);
}

void CallPCX(const WriteTarget& t, Picture& p) { CallWriter(WritePCX, t.out, p, t.identification); }
void CallBMP(const WriteTarget& t, Picture& p) { CallWriter(WriteBMP, t.out, p); }
// WriteGIF's -1 is the stream's error indicator, which the driver reports
// when it closes the output.
void CallGIF(const WriteTarget& t, Picture& p) { CallWriter(WriteGIF, t.out, p, t.identification); }
void CallPNG(const WriteTarget& t, Picture& p) {
    CallWriter(WritePNG, t.out, p, t.identification != nullptr);
}
void CallEPS(const WriteTarget& t, Picture& p) { CallWriter(WriteEPS, t.out, p); }

// The TIFF compression code a sub-letter chooses: p PackBits, n none,
// anything else (none given too) LZW.
uint16_t TIFFCompression(char subLetter) {
    switch (std::tolower(static_cast<unsigned char>(subLetter))) {
        case 'p': return 32773;
        case 'n': return 1;
        default: return 5;
    }
}

void CallTIFF(const WriteTarget& t, Picture& p) {
    CallWriter(WriteTIFF, t.out, p, TIFFCompression(t.subLetter), t.identification, t.outputName);
}

constexpr OutputFormat Table[] = {
    // letter, argument letter, sub-letters, variants, name, extension, seeks rows, notice, call
    {'x', 0, "", "", "PCX", ".pcx", false, nullptr, CallPCX},
    {'b', 0, "", "", "BMP", ".bmp", true, nullptr, CallBMP},
    {'g', 0, "", "", "GIF", ".gif", false, GIFNoticeText, CallGIF},
    {'p', 0, "", "", "PNG", ".png", false, nullptr, CallPNG},
    {'s', 0, "", "", "EPS", ".eps", false, nullptr, CallEPS},
    {'t', 'T', "np", "n none, p PackBits, anything else LZW", "TIFF", ".tif", false, nullptr, CallTIFF},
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
