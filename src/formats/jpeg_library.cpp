/*
 * Looks up each libjpeg function by its exported name and keeps the pointers in one table, which
 * every caller of LoadJPEGLibrary shares.
 */
#include "formats/jpeg_library.h"

#include "formats/shared_library.h"

namespace {

JPEGLibrary Load() {
    // The soname of the libjpeg the reader was compiled against.
    void* library = OpenSharedLibrary(KAVLO_LIBJPEG_SONAME);
    JPEGLibrary jpeg;
    FindFunction(library, jpeg.StdError, "jpeg_std_error");
    FindFunction(library, jpeg.CreateDecompress, "jpeg_CreateDecompress");
    FindFunction(library, jpeg.DestroyDecompress, "jpeg_destroy_decompress");
    FindFunction(library, jpeg.StdioSrc, "jpeg_stdio_src");
    FindFunction(library, jpeg.SaveMarkers, "jpeg_save_markers");
    FindFunction(library, jpeg.ReadHeader, "jpeg_read_header");
    FindFunction(library, jpeg.CalcOutputDimensions, "jpeg_calc_output_dimensions");
    FindFunction(library, jpeg.StartDecompress, "jpeg_start_decompress");
    FindFunction(library, jpeg.ReadScanlines, "jpeg_read_scanlines");
    return jpeg;
}

}  // namespace

const JPEGLibrary& LoadJPEGLibrary() {
    // Initialised once, even when threads arrive together. If Load throws, the table stays
    // uninitialised and the next call tries again.
    static const JPEGLibrary jpeg = Load();
    return jpeg;
}
