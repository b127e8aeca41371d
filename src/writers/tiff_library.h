// libtiff, loaded when the first TIFF is written rather than when the
// program starts. It brings eight more shared libraries (JPEG, WebP, LERC,
// zstd and others), and loading them takes longer than converting a
// screen-sized picture to any other format.
#pragma once

#include <tiffio.h>

// The library's functions that the TIFF writer calls.
struct TIFFLibrary {
    decltype(&::TIFFOpenOptionsAlloc) OpenOptionsAlloc;
    decltype(&::TIFFOpenOptionsFree) OpenOptionsFree;
    decltype(&::TIFFOpenOptionsSetErrorHandlerExtR) OpenOptionsSetErrorHandlerExtR;
    decltype(&::TIFFFdOpenExt) FdOpenExt;
    decltype(&::TIFFSetField) SetField;
    decltype(&::TIFFWriteBufferSetup) WriteBufferSetup;
    decltype(&::TIFFWriteScanline) WriteScanline;
    decltype(&::TIFFFlush) Flush;
    decltype(&::TIFFClose) Close;
};

// Loads the library on the first call; it stays loaded. Throws Failure with
// the system loader's message when the library or a function is missing.
const TIFFLibrary& LoadTIFFLibrary();
