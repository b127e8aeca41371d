// libdeflate and zlib, loaded when the first PNG is written rather than when
// the program starts, as libpng is: a conversion to any other format does
// not pay for loading them.
//
// libdeflate compresses the PNG's pieces, a whole buffer at a time; zlib's
// inflate finds where the last block of each piece begins, so that the
// pieces can be joined into one stream (png_deflate.cpp).
#pragma once

#include <libdeflate.h>
#include <zlib.h>

// The functions the PNG writer calls.
struct DeflateLibrary {
    decltype(&::libdeflate_alloc_compressor) AllocCompressor;
    decltype(&::libdeflate_free_compressor) FreeCompressor;
    decltype(&::libdeflate_deflate_compress) DeflateCompress;
    decltype(&::libdeflate_deflate_compress_bound) DeflateCompressBound;
    decltype(&::libdeflate_crc32) CRC32;
    decltype(&::libdeflate_adler32) Adler32;
    decltype(&::inflateInit2_) InflateInit2;  // zlib's inflateInit2 is a macro over it
    decltype(&::inflate) Inflate;
    decltype(&::inflateEnd) InflateEnd;
};

// Loads both libraries on the first call; they stay loaded. Throws Failure
// with the system loader's message when a library or a function is missing.
const DeflateLibrary& LoadDeflateLibrary();
