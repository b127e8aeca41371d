// Encapsulated PostScript (EPSF 2.0), one page, run-length coded hex data.
//
// The page is 612 x 762 points. A picture pixel is 0.96 point (4 dots at 300
// dots per inch); a picture wider or taller than 95 % of the page is shrunk
// to fit, keeping its proportions, and it is centred. The bounding box is
// the picture's square, lower corner cut and upper corner rounded.
//
// Samples per colour count (a component is lit or 0):
//   2 colours  1 bit   one grey plane, the pixel value itself   image
//   4 colours  2 bits  red, green, blue planes, lit = 3          colorimage
//   8 colours  4 bits  red, green, blue planes, lit = 15        colorimage
// Red is lit for bit 0 of the value, green for bit 1, blue for bit 2 (8
// colours) or for value 3 alone (4 colours, whose colours are black, red,
// green and white).
//
// Each plane row is the width's samples and zero samples up to a byte
// boundary. The data runs row by row, top row first, and within a row plane
// by plane (red, green, blue), as colorimage with three procedures reads it.
// The prologue defines readrlestring, which decodes one run into a string,
// and readstring, which fills one plane row's string run after run.
#include <cmath>

#include "formats/eps_encoder.h"
#include "formats/fields.h"
#include "formats/writers.h"

namespace {

constexpr const char* Title = "kavlo2ps";
constexpr float Scale = 1.0f;
constexpr int Resolution = 300;
constexpr int PageWidth = 612;
constexpr int PageHeight = 762;
constexpr double Fill = 0.95;  // at most this share of the page width and height

constexpr const char* RunLengthProcedures =
    "/rlestr1 1 string def\n"
    "/readrlestring {\n"
    "  /rlestr exch def\n"
    "  currentfile rlestr1 readhexstring pop\n"
    "  0 get\n"
    "  dup 127 le {\n"
    "    currentfile rlestr 0\n"
    "    4 3 roll\n"
    "    1 add  getinterval\n"
    "    readhexstring pop\n"
    "    length\n"
    "  } {\n"
    "    256 exch sub dup\n"
    "    currentfile rlestr1 readhexstring pop\n"
    "    0 get\n"
    "    exch 0 exch 1 exch 1 sub {\n"
    "      rlestr exch 2 index put\n"
    "    } for\n"
    "    pop\n"
    "  } ifelse\n"
    "} bind def\n"
    "/readstring {\n"
    "  dup length 0 {\n"
    "    3 copy exch\n"
    "    1 index sub\n"
    "    getinterval\n"
    "    readrlestring\n"
    "    add\n"
    "    2 copy le { exit } if\n"
    "  } loop\n"
    "  pop pop\n"
    "} bind def\n";

// Writes the document up to the image operator for a picture of `width` x
// `height` pixels whose plane rows are `rowBytes` long, and readies the
// encoder. Sizes are rounded to single precision where they are kept, as the
// numbers on the page show them.
void EPSPrologue(FILE* out, EPSEncoder& encoder, int width, int height, int bitsPerSample, int rowBytes) {
    // The whole number of device dots nearest to a point, in points.
    const float unit = float((72.0 / Resolution) * std::trunc(Resolution / 72.0 + 0.5));
    float scale = Scale;
    float w = float(double(scale) * width * unit);
    float h = float(double(scale) * height * unit);
    if (Fill * PageWidth < w) {
        scale = float(scale * Fill * PageWidth / w);
        w = float(double(scale) * width * unit);
        h = float(double(scale) * height * unit);
    }
    if (Fill * PageHeight < h) {
        scale = float(scale * Fill * PageHeight / h);
        w = float(double(scale) * width * unit);
        h = float(double(scale) * height * unit);
    }
    const float x0 = float((PageWidth - w) / 2.0);
    const float y0 = float((PageHeight - h) / 2.0);

    std::fprintf(out,
                 "%%!PS-Adobe-2.0 EPSF-2.0\n"
                 "%%%%Creator: kavlotops\n"
                 "%%%%Title: %s\n"
                 "%%%%Pages: 1\n"
                 "%%%%BoundingBox: %d %d %d %d\n"
                 "%%%%EndComments\n",
                 Title, int(x0), int(y0), int(x0 + double(w) + 0.5), int(y0 + double(h) + 0.5));
    std::fputs(RunLengthProcedures, out);
    if (bitsPerSample == 1) {
        std::fprintf(out, "/picstr %d string def\n", rowBytes);
    } else {
        for (const char* plane : {"r", "g", "b"})
            std::fprintf(out, "/%spicstr %d string def\n", plane, rowBytes);
    }
    std::fprintf(out,
                 "%%%%EndProlog\n"
                 "%%%%Page: 1 1\n"
                 "gsave\n"
                 "%g %g translate\n"
                 "%g %g scale\n"
                 "%d %d %d\n"
                 "[ %d 0 0 -%d 0 %d ]\n",
                 x0, y0, w, h, width, height, bitsPerSample, width, height, height);
    std::fputs(bitsPerSample == 1 ? "{ picstr readstring }\n"
                                    "image\n"
                                  : "{ rpicstr readstring }\n"
                                    "{ gpicstr readstring }\n"
                                    "{ bpicstr readstring }\n"
                                    "true 3\n"
                                    "colorimage\n",
               out);
    EPSResetEncoder(encoder, bitsPerSample);
}

}  // namespace

void WriteEPS(FILE* out, Picture& picture, const WriteSettings& settings) {
    StoredRows& in = picture.rows;
    const int width = picture.header.width, height = picture.header.height;
    const int bytesPerLine = picture.header.bytesPerLine;
    const int colours = picture.mode->colours;
    const RowExpander expand = picture.mode->expand;
    const int bits = PackedBits(colours);
    const int lit = (1 << bits) - 1;
    const int rowBits = width * bits;
    const int rowBytes = (rowBits + 7) / 8;

    // The sample of each plane for each pixel value: values below 8 set it,
    // fields of at most 4 bits (below 16) read it.
    const int planes = colours == 2 ? 1 : 3;
    int samples[3][16] = {};
    for (int v = 0; v < colours; v++) {
        if (colours == 2) {
            samples[0][v] = v;
            continue;
        }
        samples[0][v] = v & 1 ? lit : 0;
        samples[1][v] = v & 2 ? lit : 0;
        samples[2][v] = (colours == 4 ? v == 3 : (v & 4) != 0) ? lit : 0;
    }
    // The rows are expanded packed at the bits per sample, so one table
    // lookup per plane turns a byte of pixel values into a byte of samples.
    uint8_t planeBytes[3][256];  // by plane and packed byte
    for (int k = 0; k < planes; k++) {
        for (int x = 0; x < 256; x++) {
            int byte = 0;
            for (int shift = 8 - bits; shift >= 0; shift -= bits)
                byte |= samples[k][(x >> shift) & lit] << shift;
            planeBytes[k][x] = uint8_t(byte);
        }
    }

    EPSEncoder encoder;
    EPSPrologue(out, encoder, width, height, bits, rowBytes);
    Block stored = AllocZeroed(size_t(bytesPerLine));  // ReadStoredRow stores bytesPerLine
    // The expander stores at most the width rounded up to 4 bytes (at 1, 2
    // or 4 bits a pixel, less), and rowBytes are read; the header check
    // holds bytesPerLine to at least ceil(width / 8), so 8 bytesPerLine + 8
    // covers both.
    Block packed = AllocZeroed(8 * size_t(bytesPerLine) + 8);
    Block plane = AllocZeroed(size_t(rowBytes) + 1);  // rowBytes stored, one plane row
    for (int r = 1; r <= height; r++) {
        ReadStoredRow(in, stored.get(), bytesPerLine);
        expand(packed.get(), stored.get(), int16_t(width), int16_t(bits));
        // Padding samples are 0: in 8 colours the last stored pixel's second
        // copy may lie past the width.
        if (rowBits % 8) packed[rowBytes - 1] &= uint8_t(0xFF00 >> (rowBits % 8));
        for (int k = 0; k < planes; k++) {
            const uint8_t* table = planeBytes[k];
            for (int i = 0; i < rowBytes; i++) plane[i] = table[packed[i]];
            EPSPutPlaneRow(encoder, out, plane.get(), rowBytes);
        }
        ReportProgress(settings, r, height);
    }
    EPSFinish(encoder, out);
}
