/*
 * Looks up libtiff's functions by name in the library opened at run time and hands every caller
 * the same table, built on the first call.
 */
#include "tiff_library.h"

#include "shared_library.h"

namespace {

TIFFLibrary Load() {
    // The soname of the libtiff the writer was compiled against.
    void* library = OpenSharedLibrary(KAVLO_LIBTIFF_SONAME);
    TIFFLibrary tiff;
    // The compiler cannot check these strings against the fields' types.
    FindFunction(library, tiff.OpenOptionsAlloc, "TIFFOpenOptionsAlloc");
    FindFunction(library, tiff.OpenOptionsFree, "TIFFOpenOptionsFree");
    FindFunction(library, tiff.OpenOptionsSetErrorHandlerExtR, "TIFFOpenOptionsSetErrorHandlerExtR");
    FindFunction(library, tiff.FdOpenExt, "TIFFFdOpenExt");
    FindFunction(library, tiff.SetField, "TIFFSetField");
    FindFunction(library, tiff.WriteBufferSetup, "TIFFWriteBufferSetup");
    FindFunction(library, tiff.WriteScanline, "TIFFWriteScanline");
    FindFunction(library, tiff.Flush, "TIFFFlush");
    FindFunction(library, tiff.Close, "TIFFClose");
    return tiff;
}

}  // namespace

const TIFFLibrary& LoadTIFFLibrary() {
    // Initialized once even if threads arrive together; when Load throws, the next call tries
    // again.
    static const TIFFLibrary tiff = Load();
    return tiff;
}
