/* Every encoder gives the command line's file byte for byte: each picture
 * of the table in each format, with and without the identification texts,
 * from each opener and through each of kavlo_encode_memory, _file and
 * _callback; an input that can be repositioned encodes again to the same
 * bytes, a stream once and then refuses with KAVLO_ESTATE; the progress
 * callback sees every row. */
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

/* The three encoders of a context over a repositionable input, each
 * against the command line's bytes; memory twice. */
static void check_repositionable(kavlo_ctx *ctx, const picture_case *pc, const format_case *f, int no_text,
                                 const bytes *want, const char *message, int height, const char *what) {
    progress_seen seen;
    kavlo_encode_options options = options_for(no_text, &seen, height);
    int round, status;
    bytes got = {NULL, 0};
    FILE *file;

    for (round = 1; round <= 2; round++) {
        void *data = NULL;
        size_t size = 0;
        options = options_for(no_text, &seen, height);
        status = kavlo_encode_memory(ctx, f->format, &options, &data, &size);
        CHECK_STATUS(status, final_status(pc), say("%s: kavlo_encode_memory, round %d", what, round));
        CHECK_BYTES(data, size, want->data, want->size, say("%s: kavlo_encode_memory, round %d", what, round));
        CHECK_TEXT(kavlo_last_message(ctx), message, say("%s: the message", what));
        check_progress(&seen, say("%s: kavlo_encode_memory", what));
        kavlo_free(data);
    }

    options = options_for(no_text, &seen, height);
    file = tmpfile();
    CHECK(file != NULL, "tmpfile failed");
    if (file) {
        long end;
        status = kavlo_encode_file(ctx, f->format, &options, file);
        CHECK_STATUS(status, final_status(pc), say("%s: kavlo_encode_file", what));
        end = ftell(file);
        got.data = must_alloc(end > 0 ? (size_t)end : 1);
        got.size = end > 0 ? (size_t)end : 0;
        rewind(file);
        CHECK(fread(got.data, 1, got.size, file) == got.size, "%s: reading back the file", what);
        CHECK_BYTES(got.data, got.size, want->data, want->size, say("%s: kavlo_encode_file", what));
        check_progress(&seen, say("%s: kavlo_encode_file", what));
        bytes_free(&got);
        fclose(file);
    }

    options = options_for(no_text, &seen, height);
    status = kavlo_encode_callback(ctx, f->format, &options, bytes_write, &got);
    CHECK_STATUS(status, final_status(pc), say("%s: kavlo_encode_callback", what));
    CHECK_BYTES(got.data, got.size, want->data, want->size, say("%s: kavlo_encode_callback", what));
    check_progress(&seen, say("%s: kavlo_encode_callback", what));
    bytes_free(&got);
}

/* A stream: one encoding through the callback, then refusals. */
static void check_stream(const picture_case *pc, const format_case *f, int no_text, const bytes *want,
                         const char *message, int height, const char *what) {
    progress_seen seen;
    kavlo_encode_options options = options_for(no_text, &seen, height);
    bytes got = {NULL, 0};
    uint8_t row[1];
    void *data = NULL;
    size_t size = 1;
    opened o;
    open_input(&o, OPEN_STREAM, &pc->data, pc->headerless_mode, NULL);
    if (CHECK_STATUS(o.status, KAVLO_OK, say("%s: open", what))) {
        int status = kavlo_encode_callback(o.ctx, f->format, &options, bytes_write, &got);
        CHECK_STATUS(status, final_status(pc), say("%s: kavlo_encode_callback", what));
        CHECK_BYTES(got.data, got.size, want->data, want->size, say("%s: kavlo_encode_callback", what));
        CHECK_TEXT(kavlo_last_message(o.ctx), message, say("%s: the message", what));
        check_progress(&seen, say("%s: kavlo_encode_callback", what));
        if (!pc->truncated) {
            /* The rows are spent: nothing more is read or written. */
            CHECK_STATUS(kavlo_encode_memory(o.ctx, f->format, NULL, &data, &size), KAVLO_ESTATE,
                         say("%s: a second encoding", what));
            CHECK(data == NULL && size == 0, "%s: a refused encoding gives bytes", what);
            CHECK_STATUS(kavlo_read_row(o.ctx, KAVLO_ROW_STORED, row, sizeof row), KAVLO_ESTATE,
                         say("%s: a row after the encoding", what));
        }
    }
    bytes_free(&got);
    close_input(&o);
}

int main(void) {
    size_t count, i, k;
    const picture_case *table = picture_table(&count);
    for (i = 0; i < count; i++) {
        const picture_case *pc = &table[i];
        path in = work_path("%s.pic", pc->name);
        opened memory, file;
        kavlo_info info;
        int no_text;
        write_file(in.s, pc->data.data, pc->data.size);
        open_input(&memory, OPEN_MEMORY, &pc->data, pc->headerless_mode, NULL);
        open_input(&file, OPEN_FILE, &pc->data, pc->headerless_mode, say("%s.in", pc->name));
        info.struct_size = sizeof info;
        if (!CHECK_STATUS(memory.status, KAVLO_OK, say("%s: open from memory", pc->name)) ||
            !CHECK_STATUS(file.status, KAVLO_OK, say("%s: open from a FILE*", pc->name)) ||
            !CHECK_STATUS(kavlo_get_info(memory.ctx, &info), KAVLO_OK, say("%s: kavlo_get_info", pc->name))) {
            close_input(&memory);
            close_input(&file);
            continue;
        }
        for (k = 0; k < format_case_count; k++)
            for (no_text = 0; no_text <= 1; no_text++) {
                const format_case *f = &format_cases[k];
                char what[200]; /* a case's name, a format's and a few words: under 80 */
                char *message = NULL;
                bytes want = command_line(pc, f, no_text, &in, &message);
                if (want.data) {
                    snprintf(what, sizeof what, "%s, %s%s, memory", pc->name, f->name,
                             no_text ? ", no text" : "");
                    check_repositionable(memory.ctx, pc, f, no_text, &want, message, info.height, what);
                    snprintf(what, sizeof what, "%s, %s%s, FILE*", pc->name, f->name, no_text ? ", no text" : "");
                    check_repositionable(file.ctx, pc, f, no_text, &want, message, info.height, what);
                    snprintf(what, sizeof what, "%s, %s%s, read callback", pc->name, f->name,
                             no_text ? ", no text" : "");
                    check_stream(pc, f, no_text, &want, message, info.height, what);
                }
                bytes_free(&want);
                free(message);
            }
        close_input(&memory);
        close_input(&file);
    }
    return test_finish("encode");
}
