// Fixed texts of the commands.
#pragma once

// The formats pipe mode offers a front end: NUL-terminated entries of a key
// letter, the request letters and a description, separated by ':'; then an
// empty entry, a newline and a NUL (the literal's own terminator). There is no
// BMP entry, though a request for b is served.
inline constexpr char PipeFormatTable[] =
    "X:x:PCX\0F:tn:TIFF (no compress)\0I:tp:TIFF (packbits)\0T:t:TIFF (LZW)\0"
    "G:g:GIF\0S:s:EPSF\0P:p:PNG\0\0\n";
static_assert(sizeof PipeFormatTable == 96, "the format table is 96 bytes");
