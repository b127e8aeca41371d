/*
 * Finds libtiff's functions by name at run time and gathers their addresses in one table, which
 * the TIFF reader and writer share. The first request for the table loads the library, and later
 * ones get the same table back. The rest words libtiff's messages into fixed buffers, so that its
 * callbacks allocate nothing.
 */
#include "formats/tiff_library.h"

#include <cstdio>
#include <cstring>

#include "formats/shared_library.h"

namespace {

TIFFLibrary Load() {
    // The soname of the libtiff the writer was compiled against.
    void* library = OpenSharedLibrary(KAVLO_LIBTIFF_SONAME);
    TIFFLibrary tiff;
    // The cast in FindFunction takes the member's type on trust, so each string must name the
    // function that member is declared from. The members have no initial values; a missing name
    // throws before the table is returned.
    FindFunction(library, tiff.OpenOptionsAlloc, "TIFFOpenOptionsAlloc");
    FindFunction(library, tiff.OpenOptionsFree, "TIFFOpenOptionsFree");
    FindFunction(library, tiff.OpenOptionsSetErrorHandlerExtR, "TIFFOpenOptionsSetErrorHandlerExtR");
    FindFunction(library, tiff.OpenOptionsSetWarningHandlerExtR, "TIFFOpenOptionsSetWarningHandlerExtR");
    FindFunction(library, tiff.OpenOptionsSetMaxSingleMemAlloc, "TIFFOpenOptionsSetMaxSingleMemAlloc");
    FindFunction(library, tiff.GetField, "TIFFGetField");
    FindFunction(library, tiff.GetFieldDefaulted, "TIFFGetFieldDefaulted");
    FindFunction(library, tiff.IsTiled, "TIFFIsTiled");
    FindFunction(library, tiff.ScanlineSize64, "TIFFScanlineSize64");
    FindFunction(library, tiff.ReadScanline, "TIFFReadScanline");
    FindFunction(library, tiff.RGBAImageOK, "TIFFRGBAImageOK");
    FindFunction(library, tiff.ReadRGBAImageOriented, "TIFFReadRGBAImageOriented");
    FindFunction(library, tiff.FdOpenExt, "TIFFFdOpenExt");
    FindFunction(library, tiff.ClientOpenExt, "TIFFClientOpenExt");
    FindFunction(library, tiff.SetField, "TIFFSetField");
    FindFunction(library, tiff.WriteBufferSetup, "TIFFWriteBufferSetup");
    FindFunction(library, tiff.WriteScanline, "TIFFWriteScanline");
    FindFunction(library, tiff.Flush, "TIFFFlush");
    FindFunction(library, tiff.Close, "TIFFClose");
    return tiff;
}

}  // namespace

const TIFFLibrary& LoadTIFFLibrary() {
    // If Load throws, the static stays uninitialised and the next call tries again.
    static const TIFFLibrary tiff = Load();
    return tiff;
}

int KeepTIFFError(TIFF*, void* userData, const char* module, const char* format, va_list args) {
    auto* errors = static_cast<TIFFErrors*>(userData);
    // A non-empty text marks an error already kept, so later ones are dropped.
    if (errors->first[0] != 0) return 1;
    WordTIFFMessage(errors->first, sizeof errors->first, module, "", format, args);
    return 1;  // handled: libtiff's default handler stays silent
}

void WordTIFFMessage(char* text, size_t size, const char* module, const char* lead, const char* format,
                     va_list args) {
    const size_t room = size - 1;
    int n = std::snprintf(text, room, "%s%s%s", module ? module : "", module ? ": " : "", lead);
    // snprintf returns the length it wanted: at n >= room the prefix was already cut, and room - n
    // would wrap. With size 1024, room is 1023, so the text ends by index 1021 and the full stop
    // lands at 1022 at most.
    if (n >= 0 && size_t(n) < room) std::vsnprintf(text + n, room - size_t(n), format, args);
    std::strcat(text, ".");
}
