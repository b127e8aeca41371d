/* The loader's two entry points under names of their own, so that the
 * module (pixbuf_module.c, which exports them as gdk-pixbuf asks) and the
 * fuzz target can both call them. */
#ifndef KAVLO_PIXBUF_LOADER_H
#define KAVLO_PIXBUF_LOADER_H

#define GDK_PIXBUF_ENABLE_BACKEND
#include <gdk-pixbuf/gdk-pixbuf.h>
#undef GDK_PIXBUF_ENABLE_BACKEND

#ifdef __cplusplus
extern "C" {
#endif

void kavlo_pixbuf_fill_vtable(GdkPixbufModule *module);
void kavlo_pixbuf_fill_info(GdkPixbufFormat *info);

#ifdef __cplusplus
}
#endif

#endif
