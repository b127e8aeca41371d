// giflib, loaded when the first GIF is read back rather than when the
// program starts: only to-picture uses it, and every other run would pay
// for loading it.
#pragma once

#include <gif_lib.h>

// The library's functions that the GIF reader calls.
struct GIFLibrary {
    decltype(&::DGifOpen) Open;
    decltype(&::DGifGetRecordType) GetRecordType;
    decltype(&::DGifGetImageDesc) GetImageDesc;
    decltype(&::DGifGetLine) GetLine;
    decltype(&::DGifGetExtension) GetExtension;
    decltype(&::DGifGetExtensionNext) GetExtensionNext;
    decltype(&::DGifCloseFile) Close;
    decltype(&::GifErrorString) ErrorString;
};

// Loads the library on the first call; it stays loaded. Throws Failure with
// the system loader's message when the library or a function is missing.
const GIFLibrary& LoadGIFLibrary();
