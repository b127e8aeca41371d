/*
 * Fills a table of function pointers from two shared libraries at run time, libdeflate for
 * compression and checksums and zlib for inflating, and hands every caller the same table.
 */
#include "formats/deflate_library.h"

#include "formats/shared_library.h"

namespace {

DeflateLibrary Load() {
    // The sonames of the libdeflate and zlib the writer was compiled against.
    void* deflate = OpenSharedLibrary(KAVLO_LIBDEFLATE_SONAME);
    void* zlib = OpenSharedLibrary(KAVLO_LIBZ_SONAME);
    DeflateLibrary library;
    FindFunction(deflate, library.AllocCompressor, "libdeflate_alloc_compressor");
    FindFunction(deflate, library.FreeCompressor, "libdeflate_free_compressor");
    FindFunction(deflate, library.DeflateCompress, "libdeflate_deflate_compress");
    FindFunction(deflate, library.DeflateCompressBound, "libdeflate_deflate_compress_bound");
    FindFunction(deflate, library.CRC32, "libdeflate_crc32");
    FindFunction(deflate, library.Adler32, "libdeflate_adler32");
    FindFunction(zlib, library.InflateInit2, "inflateInit2_");
    FindFunction(zlib, library.Inflate, "inflate");
    FindFunction(zlib, library.InflateEnd, "inflateEnd");
    return library;
}

}  // namespace

const DeflateLibrary& LoadDeflateLibrary() {
    // Load runs once, even when several threads make the first call together. If it throws, the
    // static stays unset and the next call tries again.
    static const DeflateLibrary library = Load();
    return library;
}
