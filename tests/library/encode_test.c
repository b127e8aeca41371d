/* Every encoder gives the command line's file byte for byte: each picture
 * of the table in each format, with and without the identification texts,
 * from each opener and through each of kavlo_encode_memory, _file and
 * _callback; an input that can be repositioned encodes again to the same
 * bytes, a stream once and then refuses with KAVLO_ESTATE; the progress
 * callback sees every row. The screen picture itself (KAVLO_FORMAT_PICTURE)
 * stands for the picture read. */
#include "support.h"

#include <stdlib.h>
#include <string.h>

/* What the progress callback saw. */
typedef struct progress_seen {
    int calls, last, height, out_of_order;
} progress_seen;

static void progress(void *user, int rows_done, int height) {
    progress_seen *p = user;
    p->calls++;
    if (rows_done != p->last + 1 || height != p->height) p->out_of_order++;
    p->last = rows_done;
}

static kavlo_encode_options options_for(int no_text, progress_seen *seen, int height) {
    kavlo_encode_options options;
    kavlo_encode_options_init(&options);
    options.no_text = no_text;
    options.progress = progress;
    options.user = seen;
    memset(seen, 0, sizeof *seen);
    seen->height = height;
    return options;
}

static void check_progress(const progress_seen *seen, const char *what) {
    CHECK(seen->calls == seen->height && seen->last == seen->height && !seen->out_of_order,
          "%s: progress called %d times, last with %d, %d out of order, for %d rows", what, seen->calls,
          seen->last, seen->out_of_order, seen->height);
}

/* The status an encoding of the case ends with, and the message. */
static int final_status(const picture_case *pc) { return pc->truncated ? KAVLO_ETRUNCATED : KAVLO_OK; }

/* `kavlo [-m N] [--no-text] OPTION [VARIANT] IN OUT`'s bytes and its
 * failure line ("" when it converted). */
static bytes command_line(const picture_case *pc, const format_case *f, int no_text, const path *in,
                          char **message) {
    path out = work_path("%s.out", pc->name);
    const char *options[4];
    int n = 0, status;
    bytes made;
    if (no_text) options[n++] = "--no-text";
    options[n++] = f->option;
    if (f->variant) options[n++] = f->variant;
    options[n] = NULL;
    remove(out.s);
    status = run_kavlo(pc, options, in->s, out.s, NULL, message);
    CHECK(status == (pc->truncated ? 1 : 0), "%s, %s: kavlo exits %d: %s", pc->name, f->name, status, *message);
    if (!pc->truncated) (*message)[0] = '\0';
    made = read_file(out.s);
    CHECK(made.data != NULL, "%s, %s: kavlo wrote no file", pc->name, f->name);
    return made;
}

/* The three ways out. */
enum encoder { TO_MEMORY, TO_FILE, TO_CALLBACK };

static const char *encoder_name(int encoder) {
    return encoder == TO_MEMORY ? "kavlo_encode_memory" : encoder == TO_FILE ? "kavlo_encode_file"
                                                                            : "kavlo_encode_callback";
}

/* One encoding through `encoder`; `out` receives what it gave (data null
 * when kavlo_encode_memory gave none). */
static int encode_to(kavlo_ctx *ctx, int encoder, int format, const kavlo_encode_options *options, bytes *out) {
    int status;
    out->data = NULL;
    out->size = 0;
    if (encoder == TO_MEMORY) {
        void *data = NULL;
        size_t size = 0;
        status = kavlo_encode_memory(ctx, format, options, &data, &size);
        if (data) bytes_append(out, data, size);
        CHECK(data != NULL || size == 0, "kavlo_encode_memory: no data but a size of %zu", size);
        kavlo_free(data);
    } else if (encoder == TO_FILE) {
        FILE *file = tmpfile();
        long end;
        if (!file) {
            fprintf(stderr, "tmpfile failed\n");
            exit(2);
        }
        status = kavlo_encode_file(ctx, format, options, file);
        end = ftell(file);
        out->data = must_alloc(end > 0 ? (size_t)end : 1);
        out->size = end > 0 ? (size_t)end : 0;
        rewind(file);
        CHECK(fread(out->data, 1, out->size, file) == out->size, "reading back kavlo_encode_file's file");
        fclose(file);
    } else {
        status = kavlo_encode_callback(ctx, format, options, bytes_write, out);
        if (!out->data) bytes_append(out, "", 0);
    }
    return status;
}

/* One encoding of an open context, against the command line's bytes, its
 * message and every row's progress. A picture cut short ends with
 * KAVLO_ETRUNCATED, a failure, after every encoder has given the whole
 * file, as the command line writes it. */
static void check_encoding(kavlo_ctx *ctx, const picture_case *pc, int encoder, const format_case *f,
                           int no_text, const bytes *want, const char *message, int height, const char *what) {
    progress_seen seen;
    kavlo_encode_options options = options_for(no_text, &seen, height);
    bytes got;
    int status = encode_to(ctx, encoder, f->format, &options, &got);
    CHECK_STATUS(status, final_status(pc), say("%s: %s", what, encoder_name(encoder)));
    CHECK_BYTES(got.data, got.size, want->data, want->size, say("%s: %s", what, encoder_name(encoder)));
    CHECK_TEXT(kavlo_last_message(ctx), message, say("%s: %s: the message", what, encoder_name(encoder)));
    check_progress(&seen, say("%s: %s", what, encoder_name(encoder)));
    bytes_free(&got);
}

/* From memory or a FILE*: one context encodes through each encoder, memory
 * twice, to the same bytes. A picture cut short fails each time, so each
 * encoding has a context of its own, which refuses a second. */
static void check_repositionable(const picture_case *pc, int opener, const format_case *f, int no_text,
                                 const bytes *want, const char *message, int height, const char *what) {
    static const int encoders[] = {TO_MEMORY, TO_MEMORY, TO_FILE, TO_CALLBACK};
    size_t e;
    opened o;
    memset(&o, 0, sizeof o);
    for (e = 0; e < sizeof encoders / sizeof encoders[0]; e++) {
        if (e == 0 || pc->truncated) {
            close_input(&o);
            open_input(&o, opener, &pc->data, pc->headerless_mode, say("%s.in", pc->name));
            if (!CHECK_STATUS(o.status, KAVLO_OK, say("%s: open", what))) break;
        }
        check_encoding(o.ctx, pc, encoders[e], f, no_text, want, message, height, what);
        if (pc->truncated) {
            bytes again;
            CHECK_STATUS(encode_to(o.ctx, TO_CALLBACK, f->format, NULL, &again), KAVLO_EFAILED,
                         say("%s: an encoding after the failure", what));
            CHECK(again.size == 0, "%s: a failed context wrote %zu bytes", what, again.size);
            bytes_free(&again);
        }
    }
    close_input(&o);
}

/* A stream: one encoding through the callback. Its rows are then spent: a
 * second encoding and a row are refused with KAVLO_ESTATE, unless the
 * library holds the rows in memory (a dump, read whole on opening, and a
 * BMP's rows, which go out bottom first), and then they are the same again. */
static void check_stream(const picture_case *pc, const format_case *f, int no_text, const bytes *want,
                         const char *message, int height, const char *what) {
    kavlo_info info;
    bytes again;
    opened o;
    int status;
    open_input(&o, OPEN_STREAM, &pc->data, pc->headerless_mode, NULL);
    info.struct_size = sizeof info;
    if (!CHECK_STATUS(o.status, KAVLO_OK, say("%s: open", what)) ||
        !CHECK_STATUS(kavlo_get_info(o.ctx, &info), KAVLO_OK, say("%s: kavlo_get_info", what))) {
        close_input(&o);
        return;
    }
    check_encoding(o.ctx, pc, TO_CALLBACK, f, no_text, want, message, height, what);
    status = encode_to(o.ctx, TO_MEMORY, f->format, NULL, &again);
    if (pc->truncated) {
        CHECK_STATUS(status, KAVLO_EFAILED, say("%s: an encoding after the failure", what));
    } else if (!info.has_header || f->format == KAVLO_FORMAT_BMP) {
        if (status == KAVLO_OK) {
            kavlo_encode_options options;
            kavlo_encode_options_init(&options);
            options.no_text = no_text;
            bytes_free(&again);
            status = encode_to(o.ctx, TO_MEMORY, f->format, &options, &again);
            CHECK_BYTES(again.data, again.size, want->data, want->size, say("%s: held rows encoded again", what));
        } else {
            CHECK_STATUS(status, KAVLO_ESTATE, say("%s: a second encoding", what));
        }
    } else {
        size_t row_size = kavlo_row_size(o.ctx, KAVLO_ROW_STORED);
        uint8_t *row = must_alloc(row_size);
        CHECK_STATUS(status, KAVLO_ESTATE, say("%s: a second encoding", what));
        CHECK(again.data == NULL, "%s: a refused encoding gave %zu bytes", what, again.size);
        CHECK_STATUS(kavlo_read_row(o.ctx, KAVLO_ROW_STORED, row, row_size), KAVLO_ESTATE,
                     say("%s: a row after the encoding", what));
        free(row);
    }
    bytes_free(&again);
    close_input(&o);
}

/* KAVLO_FORMAT_PICTURE of a picture read: a picture with the header, whole,
 * is its own bytes; any other (a dump gets the header of its values, a
 * picture cut short the rows as they are read) converts to the very PNG
 * the input converts to. */
static void check_screen_picture(const picture_case *pc, const path *in) {
    path written = work_path("%s.written.pic", pc->name), png = work_path("%s.png", pc->name),
         written_png = work_path("%s.written.png", pc->name);
    const char *png_option[] = {"-p", NULL};
    kavlo_info info;
    kavlo_ctx *ctx = NULL;
    bytes got = {NULL, 0}, want, converted;
    int status;
    info.struct_size = sizeof info;
    if (!CHECK_STATUS(kavlo_open_memory(pc->data.data, pc->data.size, pc->headerless_mode, &ctx), KAVLO_OK,
                      say("%s: open", pc->name)) ||
        !CHECK_STATUS(kavlo_get_info(ctx, &info), KAVLO_OK, say("%s: kavlo_get_info", pc->name))) {
        kavlo_close(ctx);
        return;
    }
    status = kavlo_encode_callback(ctx, KAVLO_FORMAT_PICTURE, NULL, bytes_write, &got);
    CHECK_STATUS(status, final_status(pc), say("%s: KAVLO_FORMAT_PICTURE", pc->name));
    kavlo_close(ctx);
    if (info.has_header && !pc->truncated) {
        CHECK_BYTES(got.data, got.size, pc->data.data, pc->data.size,
                    say("%s: KAVLO_FORMAT_PICTURE against the input", pc->name));
    } else {
        CHECK(got.size == 10 + (size_t)info.picture_bytes, "%s: KAVLO_FORMAT_PICTURE wrote %zu bytes, wanted %lld",
              pc->name, got.size, 10 + (long long)info.picture_bytes);
        write_file(written.s, got.data, got.size);
        run_kavlo(pc, png_option, in->s, png.s, NULL, NULL);
        CHECK(run_kavlo(NULL, png_option, written.s, written_png.s, NULL, NULL) == 0,
              "%s: kavlo -p of KAVLO_FORMAT_PICTURE's picture failed", pc->name);
        want = read_file(png.s);
        converted = read_file(written_png.s);
        CHECK_BYTES(converted.data, converted.size, want.data, want.size,
                    say("%s: KAVLO_FORMAT_PICTURE's PNG against the input's", pc->name));
        bytes_free(&want);
        bytes_free(&converted);
    }
    bytes_free(&got);
}

/* Pictures of width or height 0 in every format: the library does what the
 * command line does. PCX, BMP, GIF and EPS write them, the same bytes; PNG
 * and TIFF refuse them with KAVLO_EREFUSED and the command line's line,
 * before a byte is written. */
static void check_no_pixels(void) {
    static const struct {
        const char *name;
        uint8_t header[10];
    } pictures[] = {
        {"width 0", {0x4A, 0xFC, 0, 0, 0, 3, 0, 0, 8, 0}},
        {"height 0", {0x4A, 0xFC, 0, 16, 0, 0, 0, 4, 0, 0}},
    };
    size_t p, k;
    for (p = 0; p < sizeof pictures / sizeof pictures[0]; p++)
        for (k = 0; k < format_case_count; k++) {
            const format_case *f = &format_cases[k];
            path in = work_path("nopixels%zu.pic", p), out = work_path("nopixels%zu.out", p);
            const char *options[3] = {f->option, f->variant, NULL};
            const int refused = f->format == KAVLO_FORMAT_PNG || f->format >= KAVLO_FORMAT_TIFF_LZW;
            char *message = NULL;
            bytes want, got = {NULL, 0};
            kavlo_ctx *ctx = NULL;
            int status;
            write_file(in.s, pictures[p].header, sizeof pictures[p].header);
            remove(out.s);
            status = run_kavlo(NULL, options, in.s, out.s, NULL, &message);
            CHECK(status == refused, "%s, %s: kavlo exits %d: %s", pictures[p].name, f->name, status, message);
            want = read_file(out.s);
            CHECK((want.data == NULL) == refused, "%s, %s: kavlo %s a file", pictures[p].name, f->name,
                  refused ? "wrote" : "wrote no");
            if (CHECK_STATUS(kavlo_open_memory(pictures[p].header, sizeof pictures[p].header, KAVLO_MODE_AUTO, &ctx),
                             KAVLO_OK, say("%s: open", pictures[p].name))) {
                status = kavlo_encode_callback(ctx, f->format, NULL, bytes_write, &got);
                CHECK_STATUS(status, refused ? KAVLO_EREFUSED : KAVLO_OK, say("%s, %s", pictures[p].name, f->name));
                if (refused) {
                    CHECK(got.size == 0, "%s, %s: %zu bytes written", pictures[p].name, f->name, got.size);
                    CHECK_TEXT(kavlo_last_message(ctx), message, say("%s, %s: the message", pictures[p].name, f->name));
                } else {
                    CHECK_BYTES(got.data, got.size, want.data, want.size, say("%s, %s", pictures[p].name, f->name));
                }
            }
            kavlo_close(ctx);
            bytes_free(&want);
            bytes_free(&got);
            free(message);
        }
}

int main(void) {
    size_t count, i, k;
    const picture_case *table = picture_table(&count);
    for (i = 0; i < count; i++) {
        const picture_case *pc = &table[i];
        path in = work_path("%s.pic", pc->name);
        kavlo_info info;
        kavlo_ctx *ctx = NULL;
        int no_text;
        write_file(in.s, pc->data.data, pc->data.size);
        info.struct_size = sizeof info;
        if (!CHECK_STATUS(kavlo_open_memory(pc->data.data, pc->data.size, pc->headerless_mode, &ctx), KAVLO_OK,
                          say("%s: open", pc->name)) ||
            !CHECK_STATUS(kavlo_get_info(ctx, &info), KAVLO_OK, say("%s: kavlo_get_info", pc->name))) {
            kavlo_close(ctx);
            continue;
        }
        kavlo_close(ctx);
        check_screen_picture(pc, &in);
        for (k = 0; k < format_case_count; k++)
            for (no_text = 0; no_text <= 1; no_text++) {
                const format_case *f = &format_cases[k];
                char what[200]; /* a case's name, a format's and an opener's: under 80 */
                char *message = NULL;
                bytes want = command_line(pc, f, no_text, &in, &message);
                int opener;
                if (want.data)
                    for (opener = 0; opener < OPENERS; opener++) {
                        snprintf(what, sizeof what, "%s, %s%s, %s", pc->name, f->name, no_text ? ", no text" : "",
                                 opener_name(opener));
                        if (opener == OPEN_STREAM)
                            check_stream(pc, f, no_text, &want, message, info.height, what);
                        else
                            check_repositionable(pc, opener, f, no_text, &want, message, info.height, what);
                    }
                bytes_free(&want);
                free(message);
            }
    }
    check_no_pixels();
    return test_finish("encode");
}
