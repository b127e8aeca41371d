/*
 * Maps a format letter to the writer that serves it. One constant table drives the letter lookup,
 * the argument-letter test and the option list shown in messages, so a new row reaches all three.
 * The driver finds a row, reads its flags to prepare the input and output, then calls its
 * function, which unpacks the picture's header and colour mode into the writer's own argument
 * list.
 */
#include "formats.h"

#include <cctype>

#include "writers.h"

namespace {

void CallPCX(const WriteTarget& t, Picture& p) {
    const PictureHeader& h = p.header;
    const ColourMode& m = *p.mode;
    WritePCX(t.out, p.rows, h.width, h.height, h.bytesPerLine, m.red, m.green, m.blue, m.colours,
             t.identification, m.expand);
}

// The identification text in `t` is not passed on here, nor for PNG and EPS.
void CallBMP(const WriteTarget& t, Picture& p) {
    const PictureHeader& h = p.header;
    const ColourMode& m = *p.mode;
    WriteBMP(t.out, p.rows, h.width, h.height, h.bytesPerLine, m.red, m.green, m.blue, m.colours,
             m.expand);
}

// WriteGIF's -1 is the stream's error indicator, which the driver reports
// when it closes the output.
void CallGIF(const WriteTarget& t, Picture& p) {
    const PictureHeader& h = p.header;
    const ColourMode& m = *p.mode;
    WriteGIF(t.out, p.rows, h.width, h.height, h.bytesPerLine, m.red, m.green, m.blue, m.colours,
             t.identification, m.expand);
}

void CallPNG(const WriteTarget& t, Picture& p) {
    const PictureHeader& h = p.header;
    const ColourMode& m = *p.mode;
    WritePNG(t.out, p.rows, h.width, h.height, h.bytesPerLine, m.red, m.green, m.blue, m.colours,
             m.expand);
}

void CallEPS(const WriteTarget& t, Picture& p) {
    const PictureHeader& h = p.header;
    const ColourMode& m = *p.mode;
    WriteEPS(t.out, p.rows, h.width, h.height, h.bytesPerLine, m.red, m.green, m.blue, m.colours,
             m.expand);
}

// The TIFF compression code a sub-letter chooses: p PackBits, n none,
// anything else (none given too) LZW.
uint16_t TIFFCompression(char subLetter) {
    switch (std::tolower(static_cast<unsigned char>(subLetter))) {
        case 'p': return 32773;
        case 'n': return 1;
        default: return 5;
    }
}

// Takes the output's name, not `t.out`: the driver has closed its own stream and set it to null
// when a named file is written.
void CallTIFF(const WriteTarget& t, Picture& p) {
    const PictureHeader& h = p.header;
    const ColourMode& m = *p.mode;
    WriteTIFF(t.outputName, p.rows, h.width, h.height, h.bytesPerLine, m.red, m.green, m.blue,
              m.colours, TIFFCompression(t.subLetter), t.identification, m.expand);
}

// Row order is the order FormatOptions lists. Letters must be lower case, since FindFormat folds
// its argument before comparing.
constexpr Format Table[] = {
    // letter, argument letter, sub-letters, name, extension, seeks rows, opens by name, notice, call
    {'x', 0, "", "PCX", ".pcx", false, false, nullptr, CallPCX},
    {'b', 0, "", "BMP", ".bmp", true, false, nullptr, CallBMP},
    {'g', 0, "", "GIF", ".gif", false, false, PrintGIFNotice, CallGIF},
    {'p', 0, "", "PNG", ".png", false, false, nullptr, CallPNG},
    {'s', 0, "", "EPS", ".eps", false, false, nullptr, CallEPS},
    {'t', 'T', "np", "TIFF", ".tif", false, true, nullptr, CallTIFF},
};

}  // namespace

std::span<const Format> Formats() { return Table; }

// Either case matches, so 'T' and 't' both find TIFF. A zero letter matches no row and gives null,
// as an unknown one does.
const Format* FindFormat(char letter) {
    char folded = char(std::tolower(static_cast<unsigned char>(letter)));
    for (const Format& f : Table)
        if (f.letter == folded) return &f;
    return nullptr;
}

// Case matters here: 'T' is an argument letter, 't' is not.
bool IsArgumentLetter(char letter) {
    for (const Format& f : Table)
        if (f.argumentLetter != 0 && f.argumentLetter == letter) return true;
    return false;
}

// Gives "-x -b -g -p -s -t -T": argument letters are gathered separately to follow the plain ones.
std::string FormatOptions() {
    std::string list, arguments;
    for (const Format& f : Table) {
        list += std::string(list.empty() ? "-" : " -") + f.letter;
        if (f.argumentLetter) arguments += std::string(" -") + f.argumentLetter;
    }
    return list + arguments;
}
