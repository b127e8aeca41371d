#include "tiff_library.h"

#include <dlfcn.h>

#include <string>

#include "failure.h"

namespace {

template <typename Function>
void Find(void* library, Function& function, const char* name) {
    function = reinterpret_cast<Function>(dlsym(library, name));
    if (!function) throw Failure(std::string(dlerror()));
}

TIFFLibrary Load() {
    // The soname of the libtiff the writer was compiled against.
    void* library = dlopen(KAVLO_LIBTIFF_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (!library) throw Failure(std::string(dlerror()));
    TIFFLibrary tiff;
    Find(library, tiff.OpenOptionsAlloc, "TIFFOpenOptionsAlloc");
    Find(library, tiff.OpenOptionsFree, "TIFFOpenOptionsFree");
    Find(library, tiff.OpenOptionsSetErrorHandlerExtR, "TIFFOpenOptionsSetErrorHandlerExtR");
    Find(library, tiff.FdOpenExt, "TIFFFdOpenExt");
    Find(library, tiff.SetField, "TIFFSetField");
    Find(library, tiff.WriteBufferSetup, "TIFFWriteBufferSetup");
    Find(library, tiff.WriteScanline, "TIFFWriteScanline");
    Find(library, tiff.Flush, "TIFFFlush");
    Find(library, tiff.Close, "TIFFClose");
    return tiff;
}

}  // namespace

const TIFFLibrary& LoadTIFFLibrary() {
    static const TIFFLibrary tiff = Load();
    return tiff;
}
