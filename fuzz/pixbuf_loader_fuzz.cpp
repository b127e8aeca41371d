// The gdk-pixbuf loader's incremental path over arbitrary bytes, called as
// gdk-pixbuf calls it: begin_load, load_increment with pieces of the
// input, stop_load. The input is laid out as convert_fuzz's, so that the
// two share their seeds:
//
//   byte 0   the seed of the pieces' sizes: 0 one piece; else pieces of 1 to
//            byte 0 bytes, each size taken from a generator it seeds
//   byte 1   bit 0: the size callback asks for the size alone (0 x 0)
//   bytes 2-3 unused
//   then     the file the loader is given
//
// Checked: an increment or a stop that fails leaves an error, one that
// works leaves none; every updated area lies within the pixbuf announced
// before it; and a load in pieces that works gives the pixels, and the
// errors, of the same file in one piece. gdk-pixbuf itself is not
// instrumented; the loader and libkavlo (linked static) are.
#include <kavlo_pixbuf_loader.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "harness.h"

namespace {

struct Load {
    GdkPixbuf* pixbuf = nullptr;  // as announced by prepared, with a reference of ours
    bool sizeOnly = false;
};

void SizeWanted(gint* width, gint* height, gpointer user) {
    if (static_cast<Load*>(user)->sizeOnly) *width = *height = 0;
}

void Prepared(GdkPixbuf* pixbuf, GdkPixbufAnimation*, gpointer user) {
    auto* load = static_cast<Load*>(user);
    if (load->pixbuf) std::abort();  // announced twice
    load->pixbuf = GDK_PIXBUF(g_object_ref(pixbuf));
}

void Updated(GdkPixbuf* pixbuf, int x, int y, int width, int height, gpointer user) {
    auto* load = static_cast<Load*>(user);
    if (pixbuf != load->pixbuf || x < 0 || y < 0 || width < 0 || height < 0 ||
        x + width > gdk_pixbuf_get_width(pixbuf) || y + height > gdk_pixbuf_get_height(pixbuf))
        std::abort();
}

struct Outcome {
    bool ok = false;
    std::string message;        // the error's, when it failed
    std::vector<uint8_t> rgb;   // the pixbuf's rows without their padding
};

// A failed call leaves an error and a call that works none.
void CheckError(bool ok, GError* error) {
    if (ok == (error != nullptr)) std::abort();
}

Outcome LoadInPieces(const uint8_t* data, size_t size, uint8_t seed, bool sizeOnly) {
    GdkPixbufModule module{};
    kavlo_pixbuf_fill_vtable(&module);
    Load load;
    load.sizeOnly = sizeOnly;
    Outcome outcome;
    GError* error = nullptr;
    gpointer context = module.begin_load(SizeWanted, Prepared, Updated, &load, &error);
    CheckError(context != nullptr, error);
    if (!context) {
        g_error_free(error);
        return outcome;
    }
    bool ok = true;
    uint32_t state = seed;
    for (size_t at = 0; at < size && ok;) {
        size_t piece = size - at;
        if (seed) {
            state = state * 1103515245u + 12345u;
            piece = std::min(piece, size_t(1 + (state >> 16) % seed));
        }
        ok = module.load_increment(context, data + at, guint(piece), &error);
        CheckError(ok, error);
        at += piece;
    }
    // As GdkPixbufLoader does, a failed increment is followed by a stop
    // whose error is dropped.
    GError* stopError = nullptr;
    const bool stopped = module.stop_load(context, ok ? &stopError : nullptr);
    if (ok) {
        CheckError(stopped, stopError);
        ok = stopped;
        error = stopError;
    }
    outcome.ok = ok;
    if (error) {
        outcome.message = error->message;
        g_error_free(error);
    }
    if (load.pixbuf) {
        const int width = gdk_pixbuf_get_width(load.pixbuf), height = gdk_pixbuf_get_height(load.pixbuf);
        const int stride = gdk_pixbuf_get_rowstride(load.pixbuf);
        const guchar* pixels = gdk_pixbuf_read_pixels(load.pixbuf);
        for (int y = 0; y < height; y++)
            outcome.rgb.insert(outcome.rgb.end(), pixels + size_t(y) * stride,
                               pixels + size_t(y) * stride + size_t(width) * 3);
        g_object_unref(load.pixbuf);
    }
    return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    const uint8_t seed = data[0];
    const bool sizeOnly = data[1] & 1;
    std::vector<uint8_t> file(data + 4, data + size);
    // A header may claim a pixbuf of gigabytes: its height is bounded as
    // the other targets bound it.
    if (file.size() >= 10 && file[0] == 0x4A && file[1] == 0xFC) {
        const int16_t height = int16_t(file[4] << 8 | file[5]);
        const int16_t bytesPerLine = int16_t(file[6] << 8 | file[7]);
        const int16_t bounded = BoundedHeight(height, bytesPerLine);
        file[4] = uint8_t(uint16_t(bounded) >> 8);
        file[5] = uint8_t(bounded);
    }
    const Outcome pieces = LoadInPieces(file.data(), file.size(), seed, sizeOnly);
    if (seed) {
        const Outcome whole = LoadInPieces(file.data(), file.size(), 0, sizeOnly);
        if (pieces.ok != whole.ok || pieces.message != whole.message || pieces.rgb != whole.rgb) std::abort();
    }
    return 0;
}
