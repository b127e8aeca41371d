/* The browser build has no dynamic loader, and Emscripten's own dlopen,
 * without its linking support, aborts the whole module. This one takes its
 * place, so that loading libpng, libtiff or giflib fails as it does on a
 * system without them: the library reports KAVLO_ELIBRARY with a message,
 * and its context, and every other, goes on working. dlerror stays the C
 * library's; __dl_seterr (its own, inside it) gives it the text. */
#include <dlfcn.h>
#include <stddef.h>

void __dl_seterr(const char *format, ...);

void *dlopen(const char *file, int mode) {
    (void)mode;
    __dl_seterr("%s: shared libraries cannot be loaded in the browser", file ? file : "(null)");
    return NULL;
}

void *dlsym(void *restrict library, const char *restrict name) {
    (void)library;
    __dl_seterr("%s: shared libraries cannot be loaded in the browser", name ? name : "(null)");
    return NULL;
}
