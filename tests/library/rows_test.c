/* The rows and facts the library reads agree with the command line's, for
 * every picture of the table, every opener and every layout.
 *
 * For each picture the command line writes a PNG (`kavlo -p`), which
 * Pillow decodes to palette indices, red-green-blue rows and the palette:
 * the library's KAVLO_ROW_INDICES, RGB and RGBA rows and kavlo_get_palette
 * must equal them; KAVLO_ROW_STORED must equal the input's own bytes where
 * it has them, and where it does not (a picture cut short, a dump's last
 * line), a picture made of those stored rows must convert to the very same
 * PNG. kavlo_get_info must say what `kavlo --info` says; a picture cut short
 * ends its rows with KAVLO_ETRUNCATED and the command line's message. A
 * read callback that has only the bytes that have arrived is asked for no
 * more than the row being read needs. */
#include "support.h"

#include <stdlib.h>
#include <string.h>

/* Reading each row in the next layout in turn: INDICES, RGB, RGBA, STORED. */
#define LAYOUT_EACH_ROW_ANOTHER 0

typedef struct expected {
    bytes indices, rgb, rgba, palette, png;
    char *info;    /* --info's JSON line */
    char *message; /* the conversion's failure line, or "" when it converted */
    int width, height, bytes_per_line, colours, mode;
    size_t row_start; /* where the stored rows begin in the input: 10 or 0 */
} expected;

static long long info_field(const expected *e, const char *key) {
    int found;
    long long value = json_number(e->info, key, &found);
    CHECK(found, "--info gives no \"%s\": %s", key, e->info);
    return value;
}

/* What the command line makes of the case. */
static int command_line(const picture_case *pc, expected *e) {
    path in = work_path("%s.pic", pc->name), png = work_path("%s.png", pc->name);
    path prefix = work_path("%s.decoded", pc->name), info_path = work_path("%s.json", pc->name);
    path idx = work_path("%s.decoded.idx", pc->name), rgb = work_path("%s.decoded.rgb", pc->name);
    path pal = work_path("%s.decoded.pal", pc->name);
    const char *png_option[] = {"-p", NULL};
    const char *decode[4];
    bytes json;
    size_t i;
    int status;

    memset(e, 0, sizeof *e);
    decode[0] = "decode";
    decode[1] = png.s;
    decode[2] = prefix.s;
    decode[3] = NULL;
    write_file(in.s, pc->data.data, pc->data.size);
    status = run_kavlo(pc, png_option, in.s, png.s, NULL, &e->message);
    if (!pc->truncated) {
        CHECK(status == 0, "%s: kavlo -p failed: %s", pc->name, e->message);
        e->message[0] = '\0';
    } else {
        CHECK(status == 1, "%s: kavlo -p of a picture cut short exits %d", pc->name, status);
    }
    run_pillow(decode);
    e->indices = read_file(idx.s);
    e->rgb = read_file(rgb.s);
    e->palette = read_file(pal.s);
    e->png = read_file(png.s);

    {
        const char *argv[6]; /* the program, -m N, --info, the name, the null */
        int n = 0;
        argv[n++] = kavlo_program();
        n = add_mode_option(argv, n, pc);
        argv[n++] = "--info";
        argv[n++] = in.s;
        argv[n] = NULL;
        status = run_child(argv, NULL, info_path.s, NULL);
        CHECK(status == 0, "%s: kavlo --info exits %d", pc->name, status);
    }
    json = read_file(info_path.s);
    bytes_append(&json, "", 1);
    e->info = (char *)json.data;

    e->width = (int)info_field(e, "width");
    e->height = (int)info_field(e, "height");
    e->bytes_per_line = (int)info_field(e, "bytesPerLine");
    e->colours = (int)info_field(e, "colours");
    e->mode = (int)info_field(e, "mode");
    e->row_start = info_field(e, "header") ? 10 : 0;
    if (!e->indices.data || !e->rgb.data || !e->palette.data ||
        e->indices.size != (size_t)e->width * (size_t)e->height) {
        CHECK(0, "%s: the command line's PNG does not decode to %d x %d pixels", pc->name, e->width, e->height);
        return 0;
    }
    e->rgba.size = e->indices.size * 4;
    e->rgba.data = must_alloc(e->rgba.size);
    for (i = 0; i < e->indices.size; i++) {
        memcpy(e->rgba.data + 4 * i, e->rgb.data + 3 * i, 3);
        e->rgba.data[4 * i + 3] = 255;
    }
    return 1;
}

static void free_expected(expected *e) {
    bytes_free(&e->indices);
    bytes_free(&e->rgb);
    bytes_free(&e->rgba);
    bytes_free(&e->palette);
    bytes_free(&e->png);
    free(e->info);
    free(e->message);
}

/* kavlo_get_info against --info. A picture with the header read through a
 * callback never knows its file's size, and knows what its rows lack only
 * once they have been read; a dump through one is held whole, and knows. */
static void check_info(kavlo_ctx *ctx, const expected *e, int stream, int rows_read, const char *what) {
    kavlo_info info;
    memset(&info, 0x5A, sizeof info);
    info.struct_size = sizeof info;
    if (!CHECK_STATUS(kavlo_get_info(ctx, &info), KAVLO_OK, say("%s: kavlo_get_info", what))) return;
    CHECK(info.has_header == info_field(e, "header"), "%s: has_header %d", what, info.has_header);
    CHECK(info.width == e->width, "%s: width %d, --info %d", what, info.width, e->width);
    CHECK(info.height == e->height, "%s: height %d, --info %d", what, info.height, e->height);
    CHECK(info.bytes_per_line == e->bytes_per_line, "%s: bytes_per_line %d, --info %d", what,
          info.bytes_per_line, e->bytes_per_line);
    CHECK(info.mode == e->mode, "%s: mode %d, --info %d", what, info.mode, e->mode);
    CHECK(info.colours == e->colours, "%s: colours %d, --info %d", what, info.colours, e->colours);
    CHECK(info.picture_bytes == info_field(e, "pictureBytes"), "%s: picture_bytes %lld, --info %lld", what,
          (long long)info.picture_bytes, info_field(e, "pictureBytes"));
    const int unknown_end = stream && info.has_header;
    const long long want_file = unknown_end ? -1 : info_field(e, "fileBytes");
    const long long want_missing = unknown_end && !rows_read ? -1 : info_field(e, "missing");
    CHECK(info.file_bytes == want_file, "%s: file_bytes %lld, wanted %lld (--info %lld)", what,
          (long long)info.file_bytes, want_file, info_field(e, "fileBytes"));
    CHECK(info.missing_bytes == want_missing, "%s: missing_bytes %lld, wanted %lld (--info %lld)", what,
          (long long)info.missing_bytes, want_missing, info_field(e, "missing"));
    CHECK(info.pixels_changed == 0, "%s: pixels_changed %lld in a picture read", what,
          (long long)info.pixels_changed);
}

static void check_palette(kavlo_ctx *ctx, const expected *e, const char *what) {
    uint8_t rgb[KAVLO_MAX_COLOURS * 3]; /* kavlo_get_palette stores at most this */
    int colours = -1;
    if (!CHECK_STATUS(kavlo_get_palette(ctx, rgb, &colours), KAVLO_OK, say("%s: kavlo_get_palette", what)))
        return;
    CHECK(colours == e->colours, "%s: %d colours, --info %d", what, colours, e->colours);
    if (colours >= 2 && colours <= KAVLO_MAX_COLOURS)
        CHECK_BYTES(rgb, (size_t)colours * 3, e->palette.data, e->palette.size,
                    say("%s: palette against the PNG's", what));
}

static int layout_of_row(int layout, int y) { return layout == LAYOUT_EACH_ROW_ANOTHER ? 1 + y % 4 : layout; }

static const char *layout_name(int layout) {
    switch (layout) {
        case KAVLO_ROW_INDICES: return "INDICES";
        case KAVLO_ROW_RGB: return "RGB";
        case KAVLO_ROW_RGBA: return "RGBA";
        case KAVLO_ROW_STORED: return "STORED";
        default: return "each row another";
    }
}

/* Row y as the command line has it in `layout`; STORED: what the input
 * holds of it, `*size` saying how much. */
static const uint8_t *expected_row(const picture_case *pc, const expected *e, int layout, int y, size_t *size) {
    size_t w = (size_t)e->width, start;
    switch (layout) {
        case KAVLO_ROW_INDICES: *size = w; return e->indices.data + w * (size_t)y;
        case KAVLO_ROW_RGB: *size = 3 * w; return e->rgb.data + 3 * w * (size_t)y;
        case KAVLO_ROW_RGBA: *size = 4 * w; return e->rgba.data + 4 * w * (size_t)y;
        default:
            start = e->row_start + (size_t)e->bytes_per_line * (size_t)y;
            *size = start >= pc->data.size ? 0 : pc->data.size - start;
            if (*size > (size_t)e->bytes_per_line) *size = (size_t)e->bytes_per_line;
            return pc->data.data + start;
    }
}

/* A picture of stored rows the input lacked part of converts as the input
 * does: the rows stand for what the command line converts. */
static void check_stored_rows_convert(const picture_case *pc, const expected *e, const bytes *stored,
                                      const char *what) {
    path in = work_path("%s.stored.pic", pc->name), png = work_path("%s.stored.png", pc->name);
    const char *png_option[] = {"-p", NULL};
    bytes made = make_picture(e->width, e->height, e->bytes_per_line, e->mode, stored->data, stored->size);
    bytes converted;
    write_file(in.s, made.data, made.size);
    CHECK(run_kavlo(NULL, png_option, in.s, png.s, NULL, NULL) == 0, "%s: kavlo -p of the stored rows failed",
          what);
    converted = read_file(png.s);
    CHECK_BYTES(converted.data, converted.size, e->png.data, e->png.size,
                say("%s: the stored rows' PNG against the input's", what));
    bytes_free(&made);
    bytes_free(&converted);
}

static void check_rows(const picture_case *pc, const expected *e, int opener, int layout) {
    char what[200]; /* a case's name, an opener's and a layout's: under 80; snprintf cuts more */
    int final = pc->truncated ? KAVLO_ETRUNCATED : KAVLO_DONE, status = KAVLO_OK, y;
    bytes stored = {NULL, 0};
    opened o;

    snprintf(what, sizeof what, "%s, %s, %s", pc->name, opener_name(opener), layout_name(layout));
    open_input(&o, opener, &pc->data, pc->headerless_mode, say("%s.in", pc->name));
    if (!CHECK_STATUS(o.status, KAVLO_OK, say("%s: open", what))) {
        close_input(&o);
        return;
    }
    if (layout == KAVLO_ROW_STORED) {
        check_info(o.ctx, e, opener == OPEN_STREAM, 0, what);
        check_palette(o.ctx, e, what);
    }
    for (y = 0; y <= e->height; y++) {
        int row_layout = layout_of_row(layout, y);
        size_t size = kavlo_row_size(o.ctx, row_layout), want_size;
        uint8_t *row = must_alloc(size); /* exactly the row: ASan sees a store past it */
        const uint8_t *want = expected_row(pc, e, row_layout, y < e->height ? y : 0, &want_size);
        status = kavlo_read_row(o.ctx, row_layout, row, size);
        if (status == KAVLO_OK && y < e->height) {
            if (row_layout == KAVLO_ROW_STORED) {
                CHECK(size == (size_t)e->bytes_per_line, "%s: STORED row of %zu bytes", what, size);
                CHECK_BYTES(row, want_size, want, want_size, say("%s: row %d against the input's bytes", what, y));
                bytes_append(&stored, row, size);
            } else {
                CHECK_BYTES(row, size, want, want_size, say("%s: row %d against the PNG's", what, y));
            }
        }
        free(row);
        if (status != KAVLO_OK) break;
    }
    CHECK(y == e->height, "%s: %d rows, wanted %d", what, y, e->height);
    CHECK_STATUS(status, final, say("%s: after the last row", what));
    CHECK_TEXT(kavlo_last_message(o.ctx), e->message, say("%s: the message", what));
    if (layout == KAVLO_ROW_STORED && status == final) {
        char after[sizeof what + 16]; /* `what` and ", rows read" */
        snprintf(after, sizeof after, "%s, rows read", what);
        check_info(o.ctx, e, opener == OPEN_STREAM, 1, after);
        if (stored.size == (size_t)e->height * (size_t)e->bytes_per_line &&
            e->row_start + stored.size > pc->data.size)
            check_stored_rows_convert(pc, e, &stored, what);
    }
    bytes_free(&stored);
    close_input(&o);
}

/* An input handed over as it arrives, as a loader fed in pieces has it: the
 * read gives only the bytes that have come, and 0 when none has, which the
 * library would take for the end. The test lets in the header, then each
 * row's bytes just before it asks for that row; every row must still come
 * whole and equal the PNG's, and the last ask must find the end. */
typedef struct arriving {
    const bytes *data;
    size_t arrived; /* bytes let in so far, at most data->size */
    size_t taken;   /* bytes the library has read */
} arriving;

static long read_arrived(void *user, void *buffer, size_t size) {
    arriving *a = user;
    size_t n = a->arrived - a->taken < size ? a->arrived - a->taken : size;
    memcpy(buffer, a->data->data + a->taken, n);
    a->taken += n;
    return (long)n;
}

static void check_rows_as_they_arrive(const picture_case *pc, const expected *e) {
    arriving a = {&pc->data, 10, 0};
    kavlo_ctx *ctx = NULL;
    size_t size;
    uint8_t *row;
    int status, y;
    if (e->row_start != 10 || pc->truncated) return; /* only a whole picture with the header */
    status = kavlo_open_stream(read_arrived, &a, pc->headerless_mode, &ctx);
    if (!CHECK_STATUS(status, KAVLO_OK, say("%s, as it arrives: open", pc->name))) {
        kavlo_close(ctx);
        return;
    }
    size = kavlo_row_size(ctx, KAVLO_ROW_INDICES);
    row = must_alloc(size);
    for (y = 0; y < e->height; y++) {
        size_t want_size;
        const uint8_t *want = expected_row(pc, e, KAVLO_ROW_INDICES, y, &want_size);
        a.arrived += (size_t)e->bytes_per_line;
        if (a.arrived > pc->data.size) a.arrived = pc->data.size;
        status = kavlo_read_row(ctx, KAVLO_ROW_INDICES, row, size);
        if (!CHECK_STATUS(status, KAVLO_OK, say("%s, as it arrives: row %d", pc->name, y))) break;
        CHECK_BYTES(row, size, want, want_size, say("%s, as it arrives: row %d against the PNG's", pc->name, y));
    }
    if (y == e->height) {
        a.arrived = pc->data.size;
        CHECK_STATUS(kavlo_read_row(ctx, KAVLO_ROW_INDICES, row, size), KAVLO_DONE,
                     say("%s, as it arrives: after the last row", pc->name));
    }
    free(row);
    kavlo_close(ctx);
}

int main(void) {
    static const int layouts[] = {KAVLO_ROW_INDICES, KAVLO_ROW_RGB, KAVLO_ROW_RGBA, KAVLO_ROW_STORED,
                                  LAYOUT_EACH_ROW_ANOTHER};
    size_t count, i, l;
    const picture_case *table = picture_table(&count);
    int opener;
    for (i = 0; i < count; i++) {
        expected e;
        if (command_line(&table[i], &e)) {
            for (opener = 0; opener < OPENERS; opener++)
                for (l = 0; l < sizeof layouts / sizeof layouts[0]; l++) check_rows(&table[i], &e, opener, layouts[l]);
            check_rows_as_they_arrive(&table[i], &e);
        }
        free_expected(&e);
    }
    return test_finish("rows");
}
