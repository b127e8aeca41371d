/*
 * Resolves the libpng functions the PNG reader calls into one table of pointers, built on the
 * first request and shared by every later caller.
 */
#include "formats/png_library.h"

#include "formats/shared_library.h"

namespace {

PNGLibrary Load() {
    // The soname of the libpng the reader was compiled against.
    void* library = OpenSharedLibrary(KAVLO_LIBPNG_SONAME);
    // The fields start with no value, so each field added to PNGLibrary needs its own line below,
    // or calling it would jump through an indeterminate pointer. The compiler cannot check the
    // quoted name against the field's type.
    PNGLibrary png;
    FindFunction(library, png.CreateInfoStruct, "png_create_info_struct");
    // The png_jmpbuf macro would call the linked png_set_longjmp_fn, so the reader gets its jump
    // buffer through this pointer instead.
    FindFunction(library, png.SetLongjmpFn, "png_set_longjmp_fn");
    FindFunction(library, png.Longjmp, "png_longjmp");
    FindFunction(library, png.GetErrorPtr, "png_get_error_ptr");
    FindFunction(library, png.InitIO, "png_init_io");
    FindFunction(library, png.CreateReadStruct, "png_create_read_struct");
    FindFunction(library, png.DestroyReadStruct, "png_destroy_read_struct");
    FindFunction(library, png.ReadInfo, "png_read_info");
    FindFunction(library, png.ReadUpdateInfo, "png_read_update_info");
    FindFunction(library, png.ReadRow, "png_read_row");
    FindFunction(library, png.GetImageWidth, "png_get_image_width");
    FindFunction(library, png.GetImageHeight, "png_get_image_height");
    FindFunction(library, png.GetColorType, "png_get_color_type");
    FindFunction(library, png.GetPLTE, "png_get_PLTE");
    FindFunction(library, png.GetRowbytes, "png_get_rowbytes");
    FindFunction(library, png.SetPacking, "png_set_packing");
    FindFunction(library, png.SetStrip16, "png_set_strip_16");
    FindFunction(library, png.SetStripAlpha, "png_set_strip_alpha");
    FindFunction(library, png.SetExpandGray124To8, "png_set_expand_gray_1_2_4_to_8");
    FindFunction(library, png.SetGrayToRGB, "png_set_gray_to_rgb");
    FindFunction(library, png.SetInterlaceHandling, "png_set_interlace_handling");
    FindFunction(library, png.SetUserLimits, "png_set_user_limits");
    FindFunction(library, png.SetKeepUnknownChunks, "png_set_keep_unknown_chunks");
    return png;
}

}  // namespace

const PNGLibrary& LoadPNGLibrary() {
    // Initialised once even when threads race here; if Load throws, the next call tries again.
    static const PNGLibrary png = Load();
    return png;
}
