// libpng, loaded when the first PNG is written rather than when the program
// starts: loading it and zlib would otherwise be part of every conversion.
#pragma once

#include <png.h>

// The library's functions that the PNG writer calls.
struct PNGLibrary {
    decltype(&::png_create_write_struct) CreateWriteStruct;
    decltype(&::png_create_info_struct) CreateInfoStruct;
    decltype(&::png_destroy_write_struct) DestroyWriteStruct;
    decltype(&::png_set_longjmp_fn) SetLongjmpFn;
    decltype(&::png_longjmp) Longjmp;
    decltype(&::png_get_error_ptr) GetErrorPtr;
    decltype(&::png_error) Error;
    decltype(&::png_init_io) InitIO;
    decltype(&::png_set_IHDR) SetIHDR;
    decltype(&::png_set_PLTE) SetPLTE;
    decltype(&::png_set_text) SetText;
    decltype(&::png_write_info) WriteInfo;
    decltype(&::png_write_row) WriteRow;
    decltype(&::png_write_end) WriteEnd;
};

// Loads the library on the first call; it stays loaded. Throws Failure with
// the system loader's message when the library or a function is missing.
const PNGLibrary& LoadPNGLibrary();
