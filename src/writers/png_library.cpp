/*
 * Binds libpng's functions by name at run time into one table of pointers, filled once and then
 * shared by every caller.
 */
#include "png_library.h"

#include "shared_library.h"

namespace {

PNGLibrary Load() {
    // The soname of the libpng the writer was compiled against.
    void* library = OpenSharedLibrary(KAVLO_LIBPNG_SONAME);
    PNGLibrary png;
    // The pointer types come from png.h, but the names are plain strings. A field added to
    // PNGLibrary needs its own line here, or its pointer stays uninitialised.
    FindFunction(library, png.CreateWriteStruct, "png_create_write_struct");
    FindFunction(library, png.CreateInfoStruct, "png_create_info_struct");
    FindFunction(library, png.DestroyWriteStruct, "png_destroy_write_struct");
    FindFunction(library, png.SetLongjmpFn, "png_set_longjmp_fn");
    FindFunction(library, png.Longjmp, "png_longjmp");
    FindFunction(library, png.GetErrorPtr, "png_get_error_ptr");
    FindFunction(library, png.Error, "png_error");
    FindFunction(library, png.InitIO, "png_init_io");
    FindFunction(library, png.SetIHDR, "png_set_IHDR");
    FindFunction(library, png.SetPLTE, "png_set_PLTE");
    FindFunction(library, png.SetText, "png_set_text");
    FindFunction(library, png.WriteInfo, "png_write_info");
    FindFunction(library, png.WriteRow, "png_write_row");
    FindFunction(library, png.WriteEnd, "png_write_end");
    return png;
}

}  // namespace

const PNGLibrary& LoadPNGLibrary() {
    // Initialised once, even when first calls overlap; if Load throws, the next call tries again.
    static const PNGLibrary png = Load();
    return png;
}
