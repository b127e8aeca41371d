// The output formats, one row each. The option scanner, the dispatch, pipe
// mode's request check, the messages, the tests and the fuzzers all read this
// table, so a new format is one row here and one writer (writers.h).
#pragma once

#include <cstdio>
#include <span>
#include <string>

#include "formats/writers.h"
#include "picture/picture.h"

struct OutputFormat {
    char letter;            // the type letter, lower case; its upper case chooses it too
    char argumentLetter;    // an option letter that chooses it with a sub-letter argument, or 0
    const char* subLetters; // the sub-letters that choose a variant; any other means the default
    const char* variants;   // what the sub-letters choose, as the help says it
    const char* name;       // as people say it
    const char* extension;  // of its files, with the dot
    const char* alsoExtension;  // another its files are known by, or null
    bool seeksRows;         // writes the bottom row first, so its rows must be seekable
    bool throughLibrary;    // written through loaded libraries (libdeflate, libtiff), whose failures are theirs
    bool holdsNoPixels;     // can hold a picture of width or height 0
    const char* notice;     // printed on standard error before each picture, or null
    void (*write)(FILE* out, Picture& picture, const WriteSettings& settings);  // its writer
};

// Every format, in the order messages list them.
std::span<const OutputFormat> OutputFormats();

// The format a type letter chooses, in either case; null for any other byte.
const OutputFormat* FindOutputFormat(char letter);

// Whether `letter` is an option letter that chooses a format and takes a
// sub-letter argument (-T).
bool IsArgumentLetter(char letter);

// The options that choose a format, as messages list them: "-x -b ... -t -T".
std::string OutputFormatOptions();

// The format whose extension, in any case, ends the last part of the file
// name `name` ("out.PNG", "pictures/a.tiff"); null when none does.
const OutputFormat* FindOutputFormatForName(const char* name);

// The extensions that choose a format, as messages list them:
// ".pcx .bmp ... .tif .tiff".
std::string OutputFormatExtensions();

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
