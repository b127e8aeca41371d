/*
 * Checks the text WriteEPS produces for small pictures held in memory. WritePicture turns stored
 * rows into the finished document, which the tests either compare whole with the constants below,
 * joined in document order, or split with Lines and check by line index. Those indices rely on a
 * prologue of fixed length, so adding a line to it shifts the numbers in the geometry and size
 * tests too.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "formats/writers.h"
#include "memstream.h"
#include "picture/picture.h"
#include "support.h"

namespace {

// Writes a picture through WriteEPS straight from memory.
std::string WritePicture(int mode, int width, int height, int bytesPerLine, const Bytes& rows) {
    // StreamPicture leaves the rows unread and WriteEPS fetches them through the stream, so input
    // has to stay alive until the writer returns.
    InputBytes input(rows);
    Picture picture = StreamPicture(input.file, mode, width, height, bytesPerLine);
    OutputCapture out;
    WriteEPS(out.file, picture, WriteSettings{});
    Bytes bytes = out.bytes();
    return std::string(bytes.begin(), bytes.end());
}

// Blank lines keep their place and the final newline adds no entry, so an index is the zero-based
// line number in the document.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

// Fits 1 x 1 pictures only, because of its bounding box. In the PostScript, readrlestring takes a
// count byte: up to 127 it copies count + 1 literal bytes, above that it repeats the next byte 256
// - count times, and it leaves the number of bytes stored. readstring adds these up until the
// string is full.
const std::string Header =
    "%!PS-Adobe-2.0 EPSF-2.0\n"
    "%%Creator: kavlotops\n"
    "%%Title: kavlo2ps\n"
    "%%Pages: 1\n"
    "%%BoundingBox: 305 380 306 381\n"
    "%%EndComments\n"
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

// Also for one pixel, 0.96 point wide: centring gives (612 - 0.96) / 2 = 305.52 and (762 - 0.96) /
// 2 = 380.52. Closing holds the grestore for this gsave.
const std::string PageStart =
    "%%EndProlog\n"
    "%%Page: 1 1\n"
    "gsave\n"
    "305.52 380.52 translate\n"
    "0.96 0.96 scale\n";

const std::string Closing = "grestore\nshowpage\n%%Trailer\n";

const std::string GreyStrings = "/picstr 1 string def\n";
const std::string ColourStrings =
    "/rpicstr 1 string def\n/gpicstr 1 string def\n/bpicstr 1 string def\n";
const std::string GreyImage = "[ 1 0 0 -1 0 1 ]\n{ picstr readstring }\nimage\n";
const std::string ColourImage =
    "[ 1 0 0 -1 0 1 ]\n"
    "{ rpicstr readstring }\n{ gpicstr readstring }\n{ bpicstr readstring }\n"
    "true 3\ncolorimage\n";

// One pixel in each mode: the whole document. Its plane rows are one byte,
// the sample followed by zero padding; each codes as a repeat run of one.
TEST(EPSDocument, OnePixelInEachMode) {
    // The count byte ff means 256 - 255 = 1 repeat, so ff80 is a single byte 80. In colour the
    // three pairs are the red, green and blue plane rows.
    const struct {
        int mode;
        Bytes stored;
        std::string expected;
    } cases[] = {
        // Value 1, white: the grey sample 1 and 7 padding bits.
        {2, {0x80}, Header + GreyStrings + PageStart + "1 1 1\n" + GreyImage + "ff80\n" + Closing},
        // Value 3, white: lit (3) in all three planes, 3 padding samples.
        {0, {0x80, 0x80},
         Header + ColourStrings + PageStart + "1 1 2\n" + ColourImage + "ffc0ffc0ffc0\n" + Closing},
        // Value 5, magenta: lit (15) in red and blue, 1 padding sample.
        {8, {0x00, 0xC0},
         Header + ColourStrings + PageStart + "1 1 4\n" + ColourImage + "fff0ff00fff0\n" + Closing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode));
        EXPECT_EQ(WritePicture(c.mode, 1, 1, int(c.stored.size()), c.stored), c.expected);
    }
}

TEST(EPSDocument, PictureWithoutRowsEndsAfterTheImageOperator) {
    std::string document = WritePicture(0, 5, 0, 2, {});
    // Without rows there is no hex data, but the newline that ends the data is still written,
    // hence the blank line before grestore.
    EXPECT_TRUE(document.ends_with("colorimage\n\n" + Closing)) << document;
}

// Placement on the 612 x 762 point page: natural size (0.96 point a pixel)
// unless the picture would take more than 95 % of the page width or height.
TEST(EPSDocument, GeometryOfThePlacedPicture) {
    // 512 x 256 keeps its natural size: 512 * 0.96 = 491.52, and (612 - 491.52) / 2 = 60.24. 1024
    // x 768 would be 983.04 wide, so it shrinks to 0.95 * 612 = 581.4, and its height follows as
    // 581.4 * 768 / 1024 = 436.05. For 512 x 1024 the height is the limit, 0.95 * 762 = 723.9.
    const struct {
        int width, height;
        const char* boundingBox;
        const char* translate;
        const char* scale;
    } cases[] = {
        {512, 256, "%%BoundingBox: 60 258 552 504", "60.24 258.12 translate", "491.52 245.76 scale"},
        {320, 200, "%%BoundingBox: 152 285 460 477", "152.4 285 translate", "307.2 192 scale"},
        {1024, 768, "%%BoundingBox: 15 162 597 599", "15.3 162.975 translate", "581.4 436.05 scale"},
        {640, 480, "%%BoundingBox: 15 162 597 599", "15.3 162.975 translate", "581.4 436.05 scale"},
        {512, 1024, "%%BoundingBox: 125 19 487 743", "125.025 19.05 translate", "361.95 723.9 scale"},
        {1, 1, "%%BoundingBox: 305 380 306 381", "305.52 380.52 translate", "0.96 0.96 scale"},
        // Sizes kept in single precision show in the sixth digit here
        // (double precision would give 7.54062 and 280.663).
        {8, 768, "%%BoundingBox: 302 19 310 743", "302.23 19.05 translate", "7.54063 723.9 scale"},
        {70, 1000, "%%BoundingBox: 280 19 331 743", "280.664 19.05 translate", "50.673 723.9 scale"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        int bytesPerLine = (c.width + 7) / 8;
        std::vector<std::string> lines =
            Lines(WritePicture(2, c.width, c.height, bytesPerLine, Bytes(size_t(bytesPerLine * c.height), 0)));
        ASSERT_GT(lines.size(), 50u);
        EXPECT_EQ(lines[4], c.boundingBox);
        ASSERT_EQ(lines[41], "gsave");
        EXPECT_EQ(lines[42], c.translate);
        EXPECT_EQ(lines[43], c.scale);
        std::string w = std::to_string(c.width), h = std::to_string(c.height);
        EXPECT_EQ(lines[44], w + " " + h + " 1");
        EXPECT_EQ(lines[45], "[ " + w + " 0 0 -" + h + " 0 " + h + " ]");
    }
}

// The size line carries the bits per sample; every plane row's string holds
// the width's samples padded to whole bytes.
TEST(EPSDocument, SizeLineAndPlaneRowStrings) {
    // Width 13 at 2 bits is 26 bits, so 4 bytes. The string length is not the stored row length:
    // mode 8 at width 512 stores 128 bytes a row but needs strings of 256.
    const struct {
        int mode, width;
        const char* sizeLine;
        int stringLength;
    } cases[] = {
        {2, 512, "512 256 1", 64}, {0, 512, "512 256 2", 128}, {8, 512, "512 256 4", 256},
        {2, 100, "100 256 1", 13}, {0, 13, "13 256 2", 4},    {8, 3, "3 256 4", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode) + " width " + std::to_string(c.width));
        int bytesPerLine = (c.mode == 2 ? 1 : 2) * ((c.width + 7) / 8);
        std::vector<std::string> lines =
            Lines(WritePicture(c.mode, c.width, 256, bytesPerLine, Bytes(size_t(bytesPerLine) * 256, 0)));
        ASSERT_GT(lines.size(), 50u);
        std::string length = " " + std::to_string(c.stringLength) + " string def";
        // The 38 prologue lines come first. One string line follows in mode 2 and three otherwise,
        // which puts the size line at index 44 or 46.
        size_t at = 38;
        if (c.mode == 2) {
            EXPECT_EQ(lines[at++], "/picstr" + length);
        } else {
            for (const char* plane : {"/rpicstr", "/gpicstr", "/bpicstr"}) EXPECT_EQ(lines[at++], plane + length);
        }
        EXPECT_EQ(lines[at], "%%EndProlog");
        EXPECT_EQ(lines[at + 5], c.sizeLine);
    }
}

}  // namespace
