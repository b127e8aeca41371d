// libwebp, and libwebpdemux for animations, loaded when the first WebP is
// read rather than when the program starts.
#pragma once

#include <webp/decode.h>
#include <webp/demux.h>

// The libraries' functions that the WebP reader calls: the still image's
// from libwebp, the animation's from libwebpdemux.
struct WebPLibrary {
    decltype(&::WebPGetFeaturesInternal) GetFeaturesInternal;
    decltype(&::WebPDecodeRGBInto) DecodeRGBInto;
};

struct WebPDemuxLibrary {
    decltype(&::WebPDemuxInternal) DemuxInternal;
    decltype(&::WebPDemuxDelete) Delete;
    decltype(&::WebPDemuxGetI) GetI;
    decltype(&::WebPDemuxGetFrame) GetFrame;
    decltype(&::WebPDemuxReleaseIterator) ReleaseIterator;
};

// Each loads its library on the first call; it stays loaded. Throws Failure
// with the system loader's message when the library or a function is
// missing. Only an animation needs libwebpdemux.
const WebPLibrary& LoadWebPLibrary();
const WebPDemuxLibrary& LoadWebPDemuxLibrary();
