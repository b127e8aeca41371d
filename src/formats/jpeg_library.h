// libjpeg (libjpeg-turbo's libjpeg.so.62), loaded when the first JPEG is
// read rather than when the program starts.
#pragma once

#include <cstdio>

#include <jpeglib.h>

// The library's functions that the JPEG reader calls.
struct JPEGLibrary {
    decltype(&::jpeg_std_error) StdError;
    decltype(&::jpeg_CreateDecompress) CreateDecompress;
    decltype(&::jpeg_destroy_decompress) DestroyDecompress;
    decltype(&::jpeg_stdio_src) StdioSrc;
    decltype(&::jpeg_save_markers) SaveMarkers;
    decltype(&::jpeg_read_header) ReadHeader;
    decltype(&::jpeg_calc_output_dimensions) CalcOutputDimensions;
    decltype(&::jpeg_start_decompress) StartDecompress;
    decltype(&::jpeg_read_scanlines) ReadScanlines;
};

// Loads the library on the first call; it stays loaded. Throws Failure with
// the system loader's message when the library or a function is missing.
const JPEGLibrary& LoadJPEGLibrary();
