/* The gdk-pixbuf module's exported entry points: gdk-pixbuf looks up
 * fill_vtable and fill_info by name in every module it loads. */
#include <gmodule.h>

#include "kavlo_pixbuf_loader.h"

G_MODULE_EXPORT void fill_vtable(GdkPixbufModule *module);
G_MODULE_EXPORT void fill_info(GdkPixbufFormat *info);

void fill_vtable(GdkPixbufModule *module) { kavlo_pixbuf_fill_vtable(module); }
void fill_info(GdkPixbufFormat *info) { kavlo_pixbuf_fill_info(info); }
