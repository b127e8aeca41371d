// The output encodings, one row each: PCX, BMP, GIF, PNG, EPS, the three
// TIFF compressions and the screen picture itself. A row holds all that any
// part of the program or the library says or does about its encoding: its
// code in the library's interface, the type option that writes it, its place
// in pipe mode's table, its extensions and MIME type, and its writer. The
// option scanner, the help, pipe mode, batch names, the library's list and
// the tests all read the rows, so a new encoding is one row here and one
// writer (writers.h).
#pragma once

#include <cstdio>
#include <span>
#include <string>

#include "formats/writers.h"
#include "picture/picture.h"

// The rows' codes, the values of kavlo.h's enum kavlo_format.
inline constexpr int CodePCX = 1;
inline constexpr int CodeBMP = 2;
inline constexpr int CodeGIF = 3;
inline constexpr int CodePNG = 4;
inline constexpr int CodeEPS = 5;
inline constexpr int CodeTIFFLZW = 6;
inline constexpr int CodeTIFFPackBits = 7;
inline constexpr int CodeTIFFNone = 8;
inline constexpr int CodePicture = 9;

struct OutputFormat {
    int code;               // its code: CodePCX, ...
    const char* title;      // as the library's list names the encoding: "TIFF (PackBits)"
    const char* name;       // the format as messages and the help say it: "TIFF"
    // The type letter that writes it, lower case; its upper case does too.
    // 0: no type letter does (the screen picture, which --to-picture writes).
    char letter;
    // The option letter that chooses among a format's rows with the first
    // character of its argument (-T C), or 0.
    char argumentLetter;
    // That character, or a pipe request's second, choosing this row of its
    // format; 0 on the format's default row, which any other character chooses.
    char subLetter;
    const char* variants;   // on a default row with an argument letter: what C chooses, as the help says it
    const char* option;     // the type option that writes it, as the library's list gives it: "x", "Tp"; "" for none
    int pipePlace;          // its entry's place in pipe mode's format table, from 1; 0: it has none
    char pipeKey;           // that entry's key letter
    const char* pipeText;   // and its description
    const char* extension;  // of its files, with the dot
    const char* alsoExtension;  // another its files are known by, or null
    bool namedByExtension;  // an output name ending in one of its extensions chooses it
    const char* mimeType;
    bool seeksRows;         // writes the bottom row first, so its rows must be seekable
    bool holdsNoPixels;     // can hold a picture of width or height 0
    const char* notice;     // printed on standard error before each picture, or null
    void (*write)(FILE* out, Picture& picture, const WriteSettings& settings);  // its writer
};

// Every encoding, in the order of the library's codes, which is the order
// messages and the help list the formats in.
std::span<const OutputFormat> OutputFormats();

// Whether `f` is a format's default row, the one its type letter writes and
// the help and messages stand for the format by: the other rows of a
// format are its variants, and the screen picture has no type letter.
inline bool IsDefaultRow(const OutputFormat& f) { return f.letter != 0 && f.subLetter == 0; }

// The row a type letter writes, in either case, or the argument letter
// chooses, with `subLetter` (-T's argument, a pipe request's second
// character) choosing among its format's rows; null for a letter that writes
// nothing.
const OutputFormat* FindOutputFormat(char letter, char subLetter = 0);

// The row of a kavlo_format code; null for any other number.
const OutputFormat* FindOutputFormatByCode(int code);

// Whether `letter` is an option letter that chooses a format and takes a
// sub-letter argument (-T).
bool IsArgumentLetter(char letter);

// The options that choose a format, as messages list them: "-x -b ... -t -T".
std::string OutputFormatOptions();

// The row whose extension, in any case, ends the last part of the file
// name `name` ("out.PNG", "pictures/a.tiff"); null when none does.
const OutputFormat* FindOutputFormatForName(const char* name);

// The extensions that choose a format, as messages list them:
// ".pcx .bmp ... .tif .tiff".
std::string OutputFormatExtensions();

// The formats the help and messages name, each once: "PCX, BMP, ... or TIFF".
std::string OutputFormatNames();

// Pipe mode's format table, as the front ends read it: NUL-terminated
// entries of a key letter, the request letters and a description, separated
// by ':', in the order of their places; then an empty entry, a newline and a
// NUL.
const std::string& PipeFormatTable();

// Calls `write` on `out`, and puts `name` (the output's, in messages)
// before a failure that does not begin with it: libtiff and the loader word
// theirs without the file's name ("TIFFAppendToStrip: Write error at
// scanline 600.").
void WriteNamingOutput(void (*write)(FILE* out, Picture& picture, const WriteSettings& settings), FILE* out,
                       Picture& picture, const WriteSettings& settings, const std::string& name);

// Why `format` cannot hold a picture of this size, as a message about the
// picture named `label` ("in.pic: a PNG cannot hold a picture of width 0");
// empty when it can. Every way of writing a format asks this before it
// opens the output, so a refused picture leaves no file and no library
// is asked to write what it would only refuse.
std::string SizeRefusal(const OutputFormat& format, const PictureHeader& header, const std::string& label);

// A test's seam: a row that only the test knows, added after the others
// while the object lives, so that a test can show that a new row reaches
// the scanner, the help, batch names and the library's list. One at a time;
// never used outside tests.
struct TestOutputFormat {
    explicit TestOutputFormat(const OutputFormat& row);
    ~TestOutputFormat();
    TestOutputFormat(const TestOutputFormat&) = delete;
    TestOutputFormat& operator=(const TestOutputFormat&) = delete;
};
