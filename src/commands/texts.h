// Fixed texts of the commands.
#pragma once

// An input without a single byte.
inline constexpr char NoPictureText[] = "input: holds no picture";

// Names the program, its author and its year; GIF comments and TIFF image
// descriptions carry it, so its length is part of those files.
inline constexpr char IdentificationText[] = "kavlo by Johan Kavlo, (c) 1997";
static_assert(sizeof IdentificationText - 1 == 30, "the identification text is 30 characters");

// The formats pipe mode offers a front end: NUL-terminated entries of a key
// letter, the request letters and a description, separated by ':'; then an
// empty entry, a newline and a NUL (the literal's own terminator). There is no
// BMP entry, though a request for b is served.
inline constexpr char PipeFormatTable[] =
    "X:x:PCX\0F:tn:TIFF (no compress)\0I:tp:TIFF (packbits)\0T:t:TIFF (LZW)\0"
    "G:g:GIF\0S:s:EPSF\0P:p:PNG\0\0\n";
static_assert(sizeof PipeFormatTable == 96, "the format table is 96 bytes");
