/* A gdk-pixbuf loader for screen pictures, on libkavlo.
 *
 * GTK programs (image viewers, the file chooser's preview) open a picture
 * through it once its MIME type, image/x-kavlo-picture, is known (the
 * shared-mime-info XML beside this file). It loads incrementally: the bytes
 * come in pieces of any size (load_increment) and are kept in a queue that
 * libkavlo reads through a callback (kavlo_open_stream). The picture is
 * opened once its 10-byte header is in, the pixbuf made and announced
 * (prepared), and each row converted as soon as all its bytes are in
 * (updated). libkavlo reads the rows one stored row at a time, in order, and
 * is asked for a row only once the queue holds it, so it never meets the end
 * of the queue before the real end of the input; so the pixels cannot
 * depend on how the input was split.
 *
 * An input that does not begin with the picture's magic is kept whole and
 * only looked at when it ends (stop_load): libkavlo then names what it is
 * ("input: is a PNG file, not a screen picture"), or it is a headerless dump,
 * which this loader does not show, since nothing in a dump says it is one.
 *
 * A picture that ends before its last row gets the rest of its rows as the
 * kavlo program converts them (so the user sees what was read, as
 * `kavlo -p` shows it), and stop_load then fails with libkavlo's message
 * ("input: input ends 6 bytes before the end of the picture"): the pixbuf is
 * whole and announced, and the caller is still told it is incomplete, as a
 * loader tells a damaged file. GdkPixbufLoader's close() gives that error
 * while get_pixbuf() gives the picture.
 *
 * Each load has its own libkavlo context and keeps no state elsewhere, so
 * loads in several threads at once are safe (GDK_PIXBUF_FORMAT_THREADSAFE).
 * The loader only reads: it has no saver. */
#include <kavlo.h>

#include <string.h>

#define GDK_PIXBUF_ENABLE_BACKEND
#include <gdk-pixbuf/gdk-pixbuf.h>
#undef GDK_PIXBUF_ENABLE_BACKEND

#include "kavlo_pixbuf_loader.h"

/* The header's first two bytes, 0x4A 0xFC, and its size. */
#define PICTURE_MAGIC_0 0x4A
#define PICTURE_MAGIC_1 0xFC
#define PICTURE_HEADER_SIZE 10

typedef struct {
    GdkPixbufModuleSizeFunc size_func;
    GdkPixbufModulePreparedFunc prepared_func;
    GdkPixbufModuleUpdatedFunc updated_func;
    gpointer user_data;

    /* The bytes received and not yet handed to libkavlo, from `taken` on. */
    GByteArray *queue;
    guint taken;
    /* Every byte received so far. */
    guint64 received;
    /* The input has ended: the queue's end is the input's. */
    gboolean ended;
    /* The first bytes are not the magic: the input is only looked at whole. */
    gboolean not_magic;

    kavlo_ctx *picture;   /* open once the header is in */
    kavlo_info info;
    GdkPixbuf *pixbuf;    /* made once the picture is open */
    int rows_done;        /* rows converted into the pixbuf */
} KavloLoad;

/* libkavlo's read: up to `size` bytes from the queue. Before the input has
 * ended this is only called for bytes the queue holds (see
 * convert_rows_held), so 0 means the end. */
static long read_queue(void *user, void *buffer, size_t size)
{
    KavloLoad *load = user;
    size_t held = load->queue->len - load->taken;
    size_t n = size < held ? size : held;
    memcpy(buffer, load->queue->data + load->taken, n);
    load->taken += (guint) n;
    /* What has been handed over is dropped once it is most of the queue,
     * so the queue holds about one piece and one row, not the picture. */
    if (load->taken > 65536 && load->taken > load->queue->len / 2) {
        g_byte_array_remove_range(load->queue, 0, load->taken);
        load->taken = 0;
    }
    return (long) n;
}

static void set_error(GError **error, int code, const char *message)
{
    g_set_error_literal(error, GDK_PIXBUF_ERROR, code, message);
}

/* The error of a failed libkavlo call: its message when the context holds
 * one, else the status's name. */
static void set_kavlo_error(GError **error, const kavlo_ctx *ctx, int status)
{
    const char *message = kavlo_last_message(ctx);
    int code = status == KAVLO_ENOMEM ? GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY
             : status == KAVLO_EREFUSED ? GDK_PIXBUF_ERROR_UNKNOWN_TYPE
             : GDK_PIXBUF_ERROR_CORRUPT_IMAGE;
    set_error(error, code, message && *message ? message : kavlo_strerror(status));
}

static gpointer begin_load(GdkPixbufModuleSizeFunc size_func, GdkPixbufModulePreparedFunc prepared_func,
                           GdkPixbufModuleUpdatedFunc updated_func, gpointer user_data, GError **error)
{
    KavloLoad *load = g_try_new0(KavloLoad, 1);
    if (!load) {
        set_error(error, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY, "not enough memory to load a screen picture");
        return NULL;
    }
    load->size_func = size_func;
    load->prepared_func = prepared_func;
    load->updated_func = updated_func;
    load->user_data = user_data;
    load->queue = g_byte_array_new();
    return load;
}

/* Opens the picture from the queue, which holds its header, and makes and
 * announces the pixbuf. */
static gboolean open_picture(KavloLoad *load, GError **error)
{
    int status = kavlo_open_stream(read_queue, load, KAVLO_MODE_AUTO, &load->picture);
    if (status != KAVLO_OK) {
        set_kavlo_error(error, load->picture, status);
        return FALSE;
    }
    load->info.struct_size = sizeof load->info;
    status = kavlo_get_info(load->picture, &load->info);
    if (status != KAVLO_OK) {
        set_kavlo_error(error, load->picture, status);
        return FALSE;
    }
    int width = load->info.width, height = load->info.height;
    if (width <= 0 || height <= 0) {
        g_set_error(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_CORRUPT_IMAGE,
                    "input: a picture of %d x %d pixels has nothing to show", width, height);
        return FALSE;
    }
    /* The caller may ask for another size (and the loader object scales
     * the result), or for none: 0 means it wants only the size. */
    if (load->size_func) {
        load->size_func(&width, &height, load->user_data);
        if (width == 0 || height == 0) return TRUE;
    }
    load->pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, load->info.width, load->info.height);
    if (!load->pixbuf) {
        g_set_error(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY,
                    "not enough memory for a picture of %d x %d pixels", load->info.width,
                    load->info.height);
        return FALSE;
    }
    /* Rows not converted yet are black, not whatever the memory held. */
    gdk_pixbuf_fill(load->pixbuf, 0x000000ff);
    if (load->prepared_func) load->prepared_func(load->pixbuf, NULL, load->user_data);
    return TRUE;
}

/* Converts the rows whose bytes have all been received, or once the input
 * has ended every row that is left; announces them. */
static gboolean convert_rows(KavloLoad *load, GError **error)
{
    if (!load->pixbuf) return TRUE;
    const int height = load->info.height;
    const guint64 row_bytes = (guint64) load->info.bytes_per_line;
    int rows = height;
    if (!load->ended) {
        guint64 in_rows = (load->received - PICTURE_HEADER_SIZE) / (row_bytes ? row_bytes : 1);
        rows = row_bytes == 0 || in_rows > (guint64) height ? height : (int) in_rows;
    }
    const int first = load->rows_done;
    guchar *pixels = gdk_pixbuf_get_pixels(load->pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(load->pixbuf);
    /* A row of RGB takes width x 3 bytes, what a pixbuf row of 8-bit RGB
     * holds: its rowstride is at least that. */
    const size_t room = (size_t) load->info.width * 3;
    for (; load->rows_done < rows; load->rows_done++) {
        int status = kavlo_read_row(load->picture, KAVLO_ROW_RGB,
                                    pixels + (size_t) load->rows_done * (size_t) stride, room);
        if (status != KAVLO_OK) {
            if (load->rows_done > first && load->updated_func)
                load->updated_func(load->pixbuf, 0, first, load->info.width, load->rows_done - first,
                                   load->user_data);
            set_kavlo_error(error, load->picture, status);
            return FALSE;
        }
    }
    if (rows > first && load->updated_func)
        load->updated_func(load->pixbuf, 0, first, load->info.width, rows - first, load->user_data);
    if (load->ended) {
        /* After the last row: DONE, or ETRUNCATED for a picture that ended
         * early, whose rows were given as the kavlo program gives them. */
        int status = kavlo_read_row(load->picture, KAVLO_ROW_RGB, pixels, room);
        if (status != KAVLO_DONE) {
            set_kavlo_error(error, load->picture, status);
            return FALSE;
        }
    }
    return TRUE;
}

static gboolean load_increment(gpointer context, const guchar *buffer, guint size, GError **error)
{
    KavloLoad *load = context;
    if (load->picture && !load->pixbuf) return TRUE;  /* only the size was wanted */
    load->received += size;
    /* Bytes past the picture's last row are not kept. */
    if (load->pixbuf && load->rows_done == load->info.height) return TRUE;
    g_byte_array_append(load->queue, buffer, size);
    if (!load->picture) {
        const guchar *start = load->queue->data;
        if (load->queue->len >= 1 && start[0] != PICTURE_MAGIC_0) load->not_magic = TRUE;
        if (load->queue->len >= 2 && start[1] != PICTURE_MAGIC_1) load->not_magic = TRUE;
        if (load->not_magic || load->queue->len < PICTURE_HEADER_SIZE) return TRUE;
        if (!open_picture(load, error)) return FALSE;
    }
    return convert_rows(load, error);
}

static gboolean stop_load(gpointer context, GError **error)
{
    KavloLoad *load = context;
    gboolean ok = TRUE;
    load->ended = TRUE;
    if (!load->picture) {
        /* Not a picture with the header: libkavlo says what it is. A dump,
         * which it refuses without a mode but still tells the facts of, is
         * not shown: nothing says it is a picture. */
        kavlo_ctx *whole = NULL;
        kavlo_info info;
        info.struct_size = sizeof info;
        int status = kavlo_open_memory(load->queue->data, load->queue->len, KAVLO_MODE_AUTO, &whole);
        if (status == KAVLO_OK ||
            (status == KAVLO_EREFUSED && kavlo_get_info(whole, &info) == KAVLO_OK && !info.has_header)) {
            set_error(error, GDK_PIXBUF_ERROR_UNKNOWN_TYPE,
                      "input: has no screen picture header; a headerless dump is not shown");
        } else {
            set_kavlo_error(error, whole, status);
        }
        kavlo_close(whole);
        ok = FALSE;
    } else {
        ok = convert_rows(load, error);
    }
    kavlo_close(load->picture);
    if (load->pixbuf) g_object_unref(load->pixbuf);
    g_byte_array_unref(load->queue);
    g_free(load);
    return ok;
}

static gboolean is_save_option_supported(const gchar *option_key)
{
    (void) option_key;
    return FALSE;
}

void kavlo_pixbuf_fill_vtable(GdkPixbufModule *module)
{
    module->begin_load = begin_load;
    module->stop_load = stop_load;
    module->load_increment = load_increment;
    module->is_save_option_supported = is_save_option_supported;
}

void kavlo_pixbuf_fill_info(GdkPixbufFormat *info)
{
    /* The magic, then any 6 bytes (width, height, bytes per line), then the
     * mode byte: 0, 2 or 8. In a mask 'x' is a byte that must match, ' '
     * any byte, 'z' a zero byte (whose place in the prefix holds a blank). */
    static GdkPixbufModulePattern signature[] = {
        {"\x4a\xfc      ?", "xx      z", 100},
        {"\x4a\xfc      \x02", "xx      x", 100},
        {"\x4a\xfc      \x08", "xx      x", 100},
        {NULL, NULL, 0},
    };
    static gchar *mime_types[] = {"image/x-kavlo-picture", NULL};
    static gchar *extensions[] = {"pic", NULL};
    info->name = "kavlo";
    info->signature = signature;
    info->description = "Screen picture (kavlo)";
    info->mime_types = mime_types;
    info->extensions = extensions;
    info->flags = GDK_PIXBUF_FORMAT_THREADSAFE;
    info->license = "MIT";
}
