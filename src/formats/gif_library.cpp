/*
 * Looks up giflib's functions by name in the shared library and gives every caller the same table
 * of pointers.
 */
#include "formats/gif_library.h"

#include "formats/shared_library.h"

namespace {

GIFLibrary Load() {
    // The soname of the giflib the reader was compiled against.
    void* library = OpenSharedLibrary(KAVLO_LIBGIF_SONAME);
    // The fields start out indeterminate, so a function added to the struct needs a look-up here
    // too.
    GIFLibrary gif;
    FindFunction(library, gif.Open, "DGifOpen");
    FindFunction(library, gif.GetRecordType, "DGifGetRecordType");
    FindFunction(library, gif.GetImageDesc, "DGifGetImageDesc");
    FindFunction(library, gif.GetLine, "DGifGetLine");
    FindFunction(library, gif.GetExtension, "DGifGetExtension");
    FindFunction(library, gif.GetExtensionNext, "DGifGetExtensionNext");
    FindFunction(library, gif.Close, "DGifCloseFile");
    FindFunction(library, gif.ErrorString, "GifErrorString");
    return gif;
}

}  // namespace

const GIFLibrary& LoadGIFLibrary() {
    // Initialised once, even with several threads; if Load throws, the next call tries again.
    static const GIFLibrary gif = Load();
    return gif;
}
