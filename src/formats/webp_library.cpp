/*
 * Fills one table of function pointers per library by symbol name, once, behind a function-local
 * static that later calls return by reference.
 */
#include "formats/webp_library.h"

#include "formats/shared_library.h"

namespace {

WebPLibrary Load() {
    // The sonames of the libraries the reader was compiled against.
    void* library = OpenSharedLibrary(KAVLO_LIBWEBP_SONAME);
    // The members have no initialisers, so each needs its own lookup here before it can be called.
    WebPLibrary webp;
    FindFunction(library, webp.GetFeaturesInternal, "WebPGetFeaturesInternal");
    FindFunction(library, webp.DecodeRGBInto, "WebPDecodeRGBInto");
    return webp;
}

WebPDemuxLibrary LoadDemux() {
    void* library = OpenSharedLibrary(KAVLO_LIBWEBPDEMUX_SONAME);
    WebPDemuxLibrary demux;
    // WebPDemux is an inline wrapper without a symbol, so callers pass the ABI version themselves.
    FindFunction(library, demux.DemuxInternal, "WebPDemuxInternal");
    FindFunction(library, demux.Delete, "WebPDemuxDelete");
    FindFunction(library, demux.GetI, "WebPDemuxGetI");
    FindFunction(library, demux.GetFrame, "WebPDemuxGetFrame");
    FindFunction(library, demux.ReleaseIterator, "WebPDemuxReleaseIterator");
    return demux;
}

}  // namespace

const WebPLibrary& LoadWebPLibrary() {
    // If Load throws, the static stays unset and the next call tries again.
    static const WebPLibrary webp = Load();
    return webp;
}

const WebPDemuxLibrary& LoadWebPDemuxLibrary() {
    static const WebPDemuxLibrary demux = LoadDemux();
    return demux;
}
