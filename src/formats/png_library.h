// libpng, loaded when the first PNG is read rather than when the program
// starts: loading it and zlib would otherwise be part of every conversion.
// (PNG files are written without it, png_writer.cpp.)
#pragma once

#include <png.h>

// The library's functions that the PNG reader calls.
struct PNGLibrary {
    decltype(&::png_create_info_struct) CreateInfoStruct;
    decltype(&::png_set_longjmp_fn) SetLongjmpFn;
    decltype(&::png_longjmp) Longjmp;
    decltype(&::png_get_error_ptr) GetErrorPtr;
    decltype(&::png_init_io) InitIO;
    decltype(&::png_create_read_struct) CreateReadStruct;
    decltype(&::png_destroy_read_struct) DestroyReadStruct;
    decltype(&::png_read_info) ReadInfo;
    decltype(&::png_read_update_info) ReadUpdateInfo;
    decltype(&::png_read_row) ReadRow;
    decltype(&::png_get_image_width) GetImageWidth;
    decltype(&::png_get_image_height) GetImageHeight;
    decltype(&::png_get_color_type) GetColorType;
    decltype(&::png_get_PLTE) GetPLTE;
    decltype(&::png_get_rowbytes) GetRowbytes;
    decltype(&::png_set_packing) SetPacking;
    decltype(&::png_set_strip_16) SetStrip16;
    decltype(&::png_set_strip_alpha) SetStripAlpha;
    decltype(&::png_set_expand_gray_1_2_4_to_8) SetExpandGray124To8;
    decltype(&::png_set_gray_to_rgb) SetGrayToRGB;
    decltype(&::png_set_interlace_handling) SetInterlaceHandling;
    decltype(&::png_set_user_limits) SetUserLimits;
    decltype(&::png_set_keep_unknown_chunks) SetKeepUnknownChunks;
};

// Loads the library on the first call; it stays loaded. Throws Failure with
// the system loader's message when the library or a function is missing.
const PNGLibrary& LoadPNGLibrary();
