// libtiff, loaded when the first TIFF is written rather than when the
// program starts. It brings eight more shared libraries (JPEG, WebP, LERC,
// zstd and others), and loading them takes longer than converting a
// screen-sized picture to any other format.
#pragma once

#include <tiffio.h>

#include <cstdarg>
#include <memory>

// The library's functions that the TIFF writer and the TIFF reader call.
struct TIFFLibrary {
    decltype(&::TIFFOpenOptionsAlloc) OpenOptionsAlloc;
    decltype(&::TIFFOpenOptionsFree) OpenOptionsFree;
    decltype(&::TIFFOpenOptionsSetErrorHandlerExtR) OpenOptionsSetErrorHandlerExtR;
    decltype(&::TIFFOpenOptionsSetWarningHandlerExtR) OpenOptionsSetWarningHandlerExtR;
    decltype(&::TIFFOpenOptionsSetMaxSingleMemAlloc) OpenOptionsSetMaxSingleMemAlloc;
    decltype(&::TIFFGetField) GetField;
    decltype(&::TIFFGetFieldDefaulted) GetFieldDefaulted;
    decltype(&::TIFFIsTiled) IsTiled;
    decltype(&::TIFFScanlineSize64) ScanlineSize64;
    decltype(&::TIFFReadScanline) ReadScanline;
    decltype(&::TIFFRGBAImageOK) RGBAImageOK;
    decltype(&::TIFFReadRGBAImageOriented) ReadRGBAImageOriented;
    decltype(&::TIFFFdOpenExt) FdOpenExt;
    decltype(&::TIFFClientOpenExt) ClientOpenExt;
    decltype(&::TIFFSetField) SetField;
    decltype(&::TIFFWriteBufferSetup) WriteBufferSetup;
    decltype(&::TIFFWriteScanline) WriteScanline;
    decltype(&::TIFFFlush) Flush;
    decltype(&::TIFFClose) Close;
};

// Loads the library on the first call; it stays loaded. Throws Failure with
// the system loader's message when the library or a function is missing.
const TIFFLibrary& LoadTIFFLibrary();

// The first error libtiff reports for one file, worded as its default
// handler words it ("module: message."), for the caller to report.
// A plain array: nothing that can throw runs inside the library's callback.
struct TIFFErrors {
    char first[1024] = "";  // KeepTIFFError cuts a longer message to fit, its full stop included
};

// An error handler for TIFFOpenOptionsSetErrorHandlerExtR whose user data is
// a TIFFErrors: it keeps the first message and keeps libtiff's own handler
// silent.
int KeepTIFFError(TIFF*, void* userData, const char* module, const char* format, va_list args);

// Words a message of libtiff's into `text` as its default handlers word
// them: "module: " when there is a module, then `lead` ("" for an error,
// "Warning, " for a warning), the message and a full stop. Both prints stop
// one byte short of `size`, so the text is at most size - 2 characters and
// the full stop and its NUL still fit; a longer message is cut short.
void WordTIFFMessage(char* text, size_t size, const char* module, const char* lead, const char* format,
                     va_list args);

struct TIFFCloser {
    void operator()(TIFF* tif) const { LoadTIFFLibrary().Close(tif); }
};
using TIFFHandle = std::unique_ptr<TIFF, TIFFCloser>;

struct OpenOptionsFree {
    void operator()(TIFFOpenOptions* options) const { LoadTIFFLibrary().OpenOptionsFree(options); }
};
using TIFFOptionsHandle = std::unique_ptr<TIFFOpenOptions, OpenOptionsFree>;
