/* libkavlo: stored screen pictures, read, converted and made.
 *
 * A screen picture is a bit-plane copy of a display's memory in 2, 4 or 8
 * fixed colours: `height` stored rows of `bytes_per_line` bytes, top row
 * first, after a 10-byte header or as a headerless dump of 128-byte lines
 * (512 pixels wide, as many lines as the input holds). The library reads its
 * facts and its rows, encodes it as PCX, BMP, GIF, PNG, EPS or TIFF exactly as
 * the kavlo program writes them, and makes a screen picture from rows of
 * palette indices or colours, as `kavlo --to-picture` does.
 *
 * Everything goes through a context, kavlo_ctx. Each function returns a
 * status: KAVLO_OK (0), KAVLO_DONE (1, the rows are done), or a negative
 * KAVLO_E... error. kavlo_strerror() names a status; kavlo_last_message()
 * gives the whole line the kavlo program would print for the context's last
 * failure. Once a picture has failed (a refused header, an input that ended
 * before the picture did, a read or write error, a library's failure) its
 * context refuses all further work with
 * KAVLO_EFAILED, though kavlo_get_info and kavlo_get_palette still answer
 * once its header was read and accepted (and for a dump refused for want of
 * a mode: KAVLO_MODE_AUTO); a wrong argument or a call out of order
 * (KAVLO_EINVAL, KAVLO_ESTATE) is refused before anything is done, and the
 * context stays as it was but for its last message, which may say why.
 *
 * Nothing here prints, exits, installs a signal handler or keeps state of its
 * own outside a context: two threads may use two contexts at once; one
 * context is used by one thread at a time. A TIFF encoding makes a
 * temporary file (tmpfile()); libpng (to read a PNG), libdeflate and zlib
 * (to write one) and libtiff are loaded when first needed.
 *
 * Structs that may grow begin with their size: set `struct_size` to
 * sizeof(the struct) before passing one in (the options structs' _init
 * functions do it). A caller built against an older header passes a smaller size,
 * and only the fields that size covers are read or filled.
 */
#ifndef KAVLO_H
#define KAVLO_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(KAVLO_BUILDING) && defined(__GNUC__)
#define KAVLO_API __attribute__((visibility("default")))
#else
#define KAVLO_API
#endif

/* The version: major.minor.patch, one for the library, the kavlo program
 * and the packages (one since 0.7.0; before it the library counted 0.1.0 and the
 * program 0.06). The major number is the shared library's (libkavlo.so.0).
 * kavlo_version() gives the version of the library a program runs with, as
 * KAVLO_VERSION gives the header's. */
#define KAVLO_VERSION_MAJOR 0
#define KAVLO_VERSION_MINOR 8
#define KAVLO_VERSION_PATCH 0
#define KAVLO_VERSION \
    ((KAVLO_VERSION_MAJOR * 1000 + KAVLO_VERSION_MINOR) * 1000 + KAVLO_VERSION_PATCH)

/* KAVLO_VERSION of the library linked in. */
KAVLO_API int kavlo_version(void);
/* The same as text: "0.7.0". */
KAVLO_API const char *kavlo_version_string(void);

/* Statuses. */
enum kavlo_status {
    KAVLO_OK = 0,
    KAVLO_DONE = 1,             /* kavlo_read_row: every row has been read */
    KAVLO_EINVAL = -1,          /* an argument is wrong: a null pointer, an unknown value */
    KAVLO_ESTATE = -2,          /* a call out of order: the rows of a stream are spent */
    KAVLO_EFAILED = -3,         /* the context failed earlier and does no more work */
    KAVLO_ENOMEM = -4,          /* out of memory */
    KAVLO_ENOPICTURE = -5,      /* the input holds no byte */
    KAVLO_EREFUSED = -6,        /* the picture cannot be converted: its header, its mode,
                                   a dump too long or a file of another format */
                                /* (an encoding: a size its format cannot hold) */
    KAVLO_ETRUNCATED = -7,      /* a picture with a header ended before its last row */
    KAVLO_EREAD = -8,           /* reading the input failed */
    KAVLO_EWRITE = -9,          /* writing the output failed */
    KAVLO_ELIBRARY = -10,       /* a library kavlo loads (libpng, libdeflate, zlib, libtiff)
                                   failed, could not be loaded, or lacked what it needs
                                   (TIFF's temporary file) */
    KAVLO_EIMAGE = -11          /* kavlo_make, kavlo_open_image_*: the image cannot be a screen picture */
};

/* The status's name, as a short text: "the input holds no picture". Never
 * null; an unknown status has a text of its own. */
KAVLO_API const char *kavlo_strerror(int status);

typedef struct kavlo_ctx kavlo_ctx;

/* The full line the kavlo program would print for the context's last
 * failure, control bytes shown as \xHH: "input: input ends 6 bytes before
 * the end of the picture". Empty when nothing has failed; "" too for a null
 * context. Valid until the next call on the context. */
KAVLO_API const char *kavlo_last_message(const kavlo_ctx *ctx);

/* ---- Opening a picture ------------------------------------------------ */

/* The headerless mode (-m): an input without the header is a dump in this
 * colour mode, 0 (4 colours), 2 or 8, whatever its first bytes look like.
 * KAVLO_MODE_AUTO: only a picture with the header is read. An input that
 * begins like a file of another format (PNG, GIF, ...) is refused by that
 * name, and any other input without the header, a dump, with the line
 * `kavlo --batch` prints for one in the library's words ("input: no
 * picture header; give headerless_mode to convert headerless dumps"), both
 * KAVLO_EREFUSED. A dump so refused still
 * tells its facts through kavlo_get_info (has_header 0), so a caller that
 * reads dumps in a mode of its own when none is named can open it again in
 * that mode.
 *
 * Changed in 0.7.0, in behaviour and not in interface: before it,
 * KAVLO_MODE_AUTO read a dump in 4 colours, as `kavlo` without -m converts
 * one; pass 0 for that now. */
#define KAVLO_MODE_AUTO (-1)

/* Reads up to `size` bytes into `buffer`; returns how many it read, 0 at the
 * end of the input, or -1 when reading failed (errno may say why). Fewer
 * bytes than `size` is not the end: the library calls again only while the
 * call in progress still needs bytes (opening: the header, or a dump whole;
 * kavlo_read_row: the rest of its row; an encoding: every row), so a caller
 * handed its input in pieces may return what it holds, once that covers
 * what the call needs. */
typedef long (*kavlo_read_fn)(void *user, void *buffer, size_t size);

/* Each opens the picture that starts at the input's current position, reads
 * its header (for a dump, the whole of it when the input's size is not known)
 * and checks it. On KAVLO_OK, *ctx is the open picture. On a failure *ctx is
 * a failed context that holds the message, or null when even that could not
 * be made (KAVLO_ENOMEM, or KAVLO_EINVAL for a null `ctx`). Close every
 * context that is not null with kavlo_close().
 *
 * kavlo_open_memory reads `size` bytes at `data`, which must stay as they are
 * until the context is closed. kavlo_open_file reads the header through
 * `file` (opened for reading; the context does not close it, and it must
 * stay open until the context is closed): the rows of a regular file are
 * then read from its descriptor at a place of the library's own, and a dump
 * in one is what lies from the file's position to its end; any other stream
 * is read in order through `file`, and left just past the bytes the
 * picture took. kavlo_open_stream reads through `read` only, in order,
 * never seeking. */
KAVLO_API int kavlo_open_memory(const void *data, size_t size, int headerless_mode, kavlo_ctx **ctx);
KAVLO_API int kavlo_open_file(FILE *file, int headerless_mode, kavlo_ctx **ctx);
KAVLO_API int kavlo_open_stream(kavlo_read_fn read, void *user, int headerless_mode, kavlo_ctx **ctx);

/* Since 0.7.0. Opens the file named `path` ("-" is a file of that name, not
 * standard input) and reads it as kavlo_open_file reads a stream at its
 * start; the context owns the file and closes it with itself. Its messages
 * name the input by `path`, as the kavlo program names the file
 * ("pics/a.pic: input ends 6 bytes before the end of the picture"), where
 * the other openers say "input". A file that cannot be opened, or a folder,
 * is KAVLO_EREAD, with the program's line ("missing.pic: No such file or
 * directory", "pics: Is a directory") in a failed context. */
KAVLO_API int kavlo_open_path(const char *path, int headerless_mode, kavlo_ctx **ctx);

/* Since 0.7.0. Gives the context's input the name `name` (copied) in the
 * messages of its later failures, in place of "input" or the path. A
 * message already made stays as it is, so a failed context, which makes no
 * more, refuses with KAVLO_EFAILED; a null context or name is KAVLO_EINVAL,
 * and KAVLO_ENOMEM leaves the name it had. Neither ends the picture. */
KAVLO_API int kavlo_set_name(kavlo_ctx *ctx, const char *name);

/* Releases the context and all it holds; a null one is ignored. */
KAVLO_API void kavlo_close(kavlo_ctx *ctx);

/* ---- Facts ------------------------------------------------------------ */

typedef struct kavlo_info {
    size_t struct_size;      /* sizeof(kavlo_info), set by the caller */
    int has_header;          /* 1: the 10-byte header; 0: a headerless dump */
    int width;               /* pixels per row */
    int height;              /* rows */
    int bytes_per_line;      /* bytes per stored row */
    int mode;                /* the header's mode byte: 0 (4 colours), 2 or 8 */
    int colours;             /* 2, 4 or 8 */
    int64_t picture_bytes;   /* height x bytes_per_line */
    int64_t file_bytes;      /* the whole input's bytes, header included; -1 when not
                                known: a picture with the header read through a
                                callback or a pipe, whose end is never read */
    int64_t missing_bytes;   /* bytes of the rows the input lacks; -1 when not known yet */
    int64_t pixels_changed;  /* a made picture: pixels moved to the nearest colour */
} kavlo_info;

/* Fills `info` with what `kavlo --info` prints for the picture. */
KAVLO_API int kavlo_get_info(kavlo_ctx *ctx, kavlo_info *info);

/* The largest number of colours a mode has. */
#define KAVLO_MAX_COLOURS 8

/* Stores the mode's colours as red, green, blue bytes into `rgb`, colour
 * value 0 first, and their number into *colours (either may be null to skip
 * it). */
KAVLO_API int kavlo_get_palette(kavlo_ctx *ctx, uint8_t rgb[KAVLO_MAX_COLOURS * 3], int *colours);

/* ---- Rows ------------------------------------------------------------- */

/* How kavlo_read_row lays out a row, and how kavlo_make's image is laid out. */
enum kavlo_layout {
    KAVLO_ROW_INDICES = 1,  /* one byte a pixel, its colour value (palette index) */
    KAVLO_ROW_RGB = 2,      /* three bytes a pixel: red, green, blue */
    KAVLO_ROW_RGBA = 3,     /* four bytes a pixel: red, green, blue, 255 */
    KAVLO_ROW_STORED = 4    /* the stored row itself: bytes_per_line bytes */
};

/* The bytes one row of the picture takes in `layout`; 0 for an unknown
 * layout or a failed context. */
KAVLO_API size_t kavlo_row_size(kavlo_ctx *ctx, int layout);

/* Stores the next row, top row first, into `row`, which holds
 * `size` bytes, at least kavlo_row_size(ctx, layout); returns KAVLO_OK. Once
 * every row has been read it stores nothing and returns KAVLO_DONE, or
 * KAVLO_ETRUNCATED when the picture has a header and the input ended before
 * its last row (kavlo_get_info's missing_bytes says by how much). The rows
 * past such an end, and the last partial line of a dump, are given as the
 * kavlo program converts them. */
KAVLO_API int kavlo_read_row(kavlo_ctx *ctx, int layout, void *row, size_t size);

/* ---- Encoding --------------------------------------------------------- */

enum kavlo_format {
    KAVLO_FORMAT_PCX = 1,
    KAVLO_FORMAT_BMP = 2,
    KAVLO_FORMAT_GIF = 3,
    KAVLO_FORMAT_PNG = 4,
    KAVLO_FORMAT_EPS = 5,
    KAVLO_FORMAT_TIFF_LZW = 6,
    KAVLO_FORMAT_TIFF_PACKBITS = 7,
    KAVLO_FORMAT_TIFF_NONE = 8,
    KAVLO_FORMAT_PICTURE = 9   /* a screen picture with the header, as --to-picture writes */
};

typedef struct kavlo_encode_options {
    size_t struct_size;  /* sizeof(kavlo_encode_options), set by the caller */
    int no_text;         /* nonzero: no text in the file (the GIF comment, the
                            PNG's and the TIFF's Software text), as --no-text */
    /* Called after each row is written, with the rows written so far and the
     * height, in the order the rows are written (bottom first for BMP); null
     * for none. It must not call the library with the same context. */
    void (*progress)(void *user, int rows_done, int height);
    /* Called with each warning libpng or libtiff gives, a line without a
     * newline as the kavlo program prints it; null to drop them. */
    void (*warning)(void *user, const char *line);
    void *user;          /* handed to both */
} kavlo_encode_options;

/* Sets `options` to the defaults (the identification texts, no callbacks)
 * and its struct_size to this header's. */
KAVLO_API void kavlo_encode_options_init(kavlo_encode_options *options);

/* Writes all `size` bytes at `data`; returns 0, or nonzero when writing
 * failed, with errno saying why (the message names it). After a failure it
 * is not called again for that encoding. */
typedef int (*kavlo_write_fn)(void *user, const void *data, size_t size);

/* Each encodes the whole picture in `format`, the bytes exactly those the
 * kavlo program writes; `options` may be null for the defaults. Encoding
 * starts from the first row. An input that can be repositioned (memory, a
 * regular file) may be encoded any number of times, and kavlo_read_row then
 * starts again from the first row too. The rows of a picture with the header
 * read through a callback or a pipe can be read once, by one encoding or by
 * kavlo_read_row, and afterwards the call is refused with KAVLO_ESTATE; but a
 * dump from one is held whole in memory, and so are its rows once a BMP
 * encoding (which writes them bottom first) has held them, and they can then
 * be read again.
 *
 * kavlo_encode_callback hands the bytes to `write` as they are made;
 * kavlo_encode_file writes them to `file` at its position and flushes it;
 * after a failure part of a file may have reached either. kavlo_encode_memory
 * gives the whole file in *data (release it with kavlo_free) and its length
 * in *size, or null and 0 after a failure.
 *
 * A picture with the header whose input ends before its last row is
 * written whole, as the kavlo program writes it (the missing rows as it
 * gives them), and then every encoder returns KAVLO_ETRUNCATED: the whole
 * file has reached `write` or `file`, and kavlo_encode_memory gives it in
 * *data and *size as after KAVLO_OK. (Before 0.7.0 kavlo_encode_memory
 * gave null and 0 then.) */
KAVLO_API int kavlo_encode_callback(kavlo_ctx *ctx, int format, const kavlo_encode_options *options,
                                    kavlo_write_fn write, void *user);
KAVLO_API int kavlo_encode_file(kavlo_ctx *ctx, int format, const kavlo_encode_options *options,
                                FILE *file);
KAVLO_API int kavlo_encode_memory(kavlo_ctx *ctx, int format, const kavlo_encode_options *options,
                                  void **data, size_t *size);

/* Releases memory the library gave; null is ignored. */
KAVLO_API void kavlo_free(void *data);

/* Since 0.7.0. The formats the encoders write, as the kavlo program names
 * them, in the order PCX, BMP, GIF, PNG, EPS, TIFF with LZW, with PackBits
 * and uncompressed, the screen picture. The texts are the library's own,
 * valid as long as it is loaded. */
typedef struct kavlo_format_info {
    size_t struct_size;     /* sizeof(kavlo_format_info), set by the caller */
    int format;             /* its KAVLO_FORMAT_... code */
    const char *name;       /* as people say it: "PCX", "TIFF (LZW)", "screen picture" */
    const char *letters;    /* the command line's type option that writes it: "x", "t", "Tp", "Tn";
                               "" for the screen picture */
    const char *pipe_key;   /* the key pipe mode's format table gives it ("X", "T", "I", "F", ...);
                               "" when it offers none */
    const char *extensions; /* the file extensions that choose it, space-separated, the first its
                               own: ".tif .tiff"; "" when none does (TIFF's other variants) */
    const char *mime_type;  /* "image/x-pcx", ... */
} kavlo_format_info;

/* The number of formats: 9 in this version; a later one may list more. */
KAVLO_API int kavlo_format_count(void);
/* Fills `info` with the format at `index`, 0 <= index < kavlo_format_count();
 * KAVLO_EINVAL for another index or a null `info`. */
KAVLO_API int kavlo_format_get(int index, kavlo_format_info *info);

/* ---- The way back: an image into a screen picture --------------------- */

typedef struct kavlo_image {
    size_t struct_size;     /* sizeof(kavlo_image), set by the caller */
    int width;              /* pixels, 1 to 32767 */
    int height;             /* rows, 1 to 32767 */
    int layout;             /* KAVLO_ROW_INDICES (with a palette), KAVLO_ROW_RGB or
                               KAVLO_ROW_RGBA (alpha is ignored) */
    const void *pixels;     /* the top row's first byte */
    size_t stride;          /* bytes from one row's start to the next one's */
    const uint8_t *palette; /* KAVLO_ROW_INDICES: red, green, blue of each index */
    int palette_size;       /* entries in `palette`, 1 to 256 */
} kavlo_image;

/* Since 0.8.0: how kavlo_make dithers (kavlo_make_options.dither). */
enum kavlo_dither {
    KAVLO_DITHER_OFF = 0,             /* no dithering: colours as `nearest` says (the default) */
    KAVLO_DITHER_NONE = 1,            /* as --dither=none: each pixel the nearest colour, no error spread */
    KAVLO_DITHER_FLOYD_STEINBERG = 2, /* as --dither or --dither=floyd-steinberg */
    KAVLO_DITHER_ATKINSON = 3,        /* as --dither=atkinson */
    KAVLO_DITHER_ORDERED = 4          /* as --dither=ordered: Bayer 8 x 8 */
};

typedef struct kavlo_make_options {
    size_t struct_size;  /* sizeof(kavlo_make_options), set by the caller */
    int mode;            /* KAVLO_MODE_AUTO: the mode the colours choose; 0, 2 or 8:
                            that mode (as -m with --to-picture) */
    int nearest;         /* nonzero: colours outside the mode's palette move to the
                            nearest of its colours (as --nearest) */
    /* Since 0.8.0; an older caller's smaller struct_size leaves them at their defaults. */
    int dither;          /* a KAVLO_DITHER_...; any but KAVLO_DITHER_OFF implies `nearest` */
    int fit_width;       /* 0 (the default): the image's own size; else, with fit_height, scale to fit
                            inside fit_width x fit_height screen pixels (as --fit=WxH) */
    int fit_height;
    int exact_size;      /* nonzero: exactly fit_width x fit_height (as --size=WxH) */
    int smooth;          /* nonzero: enlarge smoothly rather than by nearest neighbour (as --smooth) */
} kavlo_make_options;

/* Sets `options` to the defaults (the colours choose the mode, nothing
 * moves, no dithering, the image's own size) and its struct_size to this
 * header's. Since 0.8.0 a macro, which passes this header's size to
 * kavlo_make_options_init_size; the function of that name, which a program
 * built before 0.8.0 calls, sets only the struct that program has
 * (struct_size, mode and nearest), so that it never writes past it. */
KAVLO_API void kavlo_make_options_init(kavlo_make_options *options);
#define kavlo_make_options_init(options) kavlo_make_options_init_size((options), sizeof(kavlo_make_options))

/* Since 0.8.0: sets the first `size` bytes of `options` (its caller's
 * sizeof(kavlo_make_options)) to the defaults and struct_size to `size`, or
 * to this library's size when `size` is larger. Nothing for a null
 * `options` or a size too small for struct_size. */
KAVLO_API void kavlo_make_options_init_size(kavlo_make_options *options, size_t size);

/* Makes a screen picture of `image`, choosing its colour mode by the rules
 * of `kavlo --to-picture` and refusing what it refuses (KAVLO_EIMAGE, with
 * the message it prints). On KAVLO_OK, *ctx is an open picture with the
 * header: kavlo_get_info says its mode and how many pixels moved,
 * kavlo_read_row gives its rows and the encoders write it, with
 * KAVLO_FORMAT_PICTURE as the screen picture itself. The image's pixels are
 * read again as rows are made, so they must stay as they are until the
 * context is closed; with dithering or a fit_width (since 0.8.0) the
 * picture is made at once, scaled and dithered as `kavlo --to-picture`
 * does, and the image is not read again. fit_width and fit_height are both
 * 0, or both 1 to 32767; exact_size and smooth need them. Other values, or a
 * dither not listed above, are KAVLO_EINVAL. *ctx is set as the open
 * functions set it. */
KAVLO_API int kavlo_make(const kavlo_image *image, const kavlo_make_options *options, kavlo_ctx **ctx);

/* Since 0.8.0. Each makes a screen picture of an image file, PNG, GIF,
 * TIFF, BMP, PCX, JPEG or WebP, as `kavlo --to-picture` makes one of it,
 * with `options` as kavlo_make takes them (null for the defaults), and
 * refuses what it refuses, with its message (KAVLO_EIMAGE for an image that
 * cannot be a picture, in whatever way). kavlo_open_image_memory reads
 * `size` bytes at `data`, which must stay as they are until the context is
 * closed; kavlo_open_image_file reads `file` from its position (a stream
 * that cannot be repositioned, or a file not at its first byte, is first
 * copied into a temporary file), and `file` must stay open until the
 * context is closed. The image is read twice: once to choose the mode, and
 * again as the rows are made, which are given in order only. Until every
 * row has been made, kavlo_get_info's pixels_changed counts those made so
 * far. *ctx is set as kavlo_make sets it. */
KAVLO_API int kavlo_open_image_memory(const void *data, size_t size, const kavlo_make_options *options, kavlo_ctx **ctx);
KAVLO_API int kavlo_open_image_file(FILE *file, const kavlo_make_options *options, kavlo_ctx **ctx);

#ifdef __cplusplus
}
#endif

#endif /* KAVLO_H */
