/* Every refusal of an input: its status, and kavlo_last_message equal to
 * the line the command line prints for the same input read from standard
 * input, its label the library's ("input"); for a dump without a mode the
 * line of --batch, which refuses one as the library does. A refused input
 * leaves a failed context that does no more work. Reads that fail give
 * KAVLO_EREAD and the command line's wording of a failed read. */
#include "support.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

/* A literal's bytes and its length, NULs included. */
#define LITERAL(text) (const uint8_t *)(text), sizeof(text) - 1

/* An input of its own bytes, or of `repeat` bytes of 0x30 (a dump) after
 * them. `batch`: the line to match is `kavlo --batch`'s, and the refused
 * dump still tells its facts. */
enum { CONVERT, BATCH };
static const struct refusal {
    const char *name;
    const uint8_t *data;
    size_t size;
    size_t repeat;
    int headerless_mode;
    int status;
    int batch;
} refusals[] = {
    {"empty", LITERAL(""), 0, KAVLO_MODE_AUTO, KAVLO_ENOPICTURE, CONVERT},
    {"empty, -m 2", LITERAL(""), 0, 2, KAVLO_ENOPICTURE, CONVERT},
    {"the magic's first byte", LITERAL("\x4A"), 0, KAVLO_MODE_AUTO, KAVLO_EREFUSED, CONVERT},
    {"nine bytes of a header", LITERAL("\x4A\xFC\x00\x08\x00\x02\x00\x01\x02"), 0, KAVLO_MODE_AUTO,
     KAVLO_EREFUSED, CONVERT},
    {"nine bytes of a header, -m 8", LITERAL("\x4A\xFC\x00\x08\x00\x02\x00\x01\x02"), 0, 8, KAVLO_EREFUSED, CONVERT},
    {"mode byte 1", LITERAL("\x4A\xFC\x00\x08\x00\x02\x00\x01\x01\x00\x0F\xF0"), 0, KAVLO_MODE_AUTO,
     KAVLO_EREFUSED, CONVERT},
    {"mode byte 5", LITERAL("\x4A\xFC\x00\x08\x00\x02\x00\x02\x05\x00\x0F\xF0\x0F\xF0"), 0, KAVLO_MODE_AUTO,
     KAVLO_EREFUSED, CONVERT},
    {"mode byte 255", LITERAL("\x4A\xFC\x00\x08\x00\x02\x00\x02\xFF\x00"), 0, KAVLO_MODE_AUTO, KAVLO_EREFUSED, CONVERT},
    {"negative width", LITERAL("\x4A\xFC\xFF\xF8\x00\x02\x00\x01\x02\x00\xFF\x00"), 0, KAVLO_MODE_AUTO,
     KAVLO_EREFUSED, CONVERT},
    {"negative height", LITERAL("\x4A\xFC\x00\x08\x80\x00\x00\x01\x02\x00"), 0, KAVLO_MODE_AUTO, KAVLO_EREFUSED, CONVERT},
    {"negative bytesPerLine", LITERAL("\x4A\xFC\x00\x08\x00\x02\xFF\xFF\x00\x00"), 0, KAVLO_MODE_AUTO,
     KAVLO_EREFUSED, CONVERT},
    {"width 9 in 2 colours, 1 byte a line", LITERAL("\x4A\xFC\x00\x09\x00\x02\x00\x01\x02\x00\xAA\x55"), 0,
     KAVLO_MODE_AUTO, KAVLO_EREFUSED, CONVERT},
    {"width 9 in 4 colours, 3 bytes a line", LITERAL("\x4A\xFC\x00\x09\x00\x01\x00\x03\x00\x00\xAA\x55\x0F"), 0,
     KAVLO_MODE_AUTO, KAVLO_EREFUSED, CONVERT},
    {"width 17 in 8 colours, 4 bytes a line", LITERAL("\x4A\xFC\x00\x11\x00\x01\x00\x04\x08\x00\xAA\x55\x0F\x33"),
     0, KAVLO_MODE_AUTO, KAVLO_EREFUSED, CONVERT},
    {"a PNG", LITERAL("\x89PNG\r\n\x1A\n\x00\x00\x00\x0DIHDR"), 0, KAVLO_MODE_AUTO, KAVLO_EREFUSED, CONVERT},
    {"a PNG, -m 0: a dump", LITERAL("\x89PNG\r\n\x1A\n\x00\x00\x00\x0DIHDR"), 0, 0, KAVLO_OK, CONVERT},
    {"a GIF", LITERAL("GIF89a\x08\x00\x02\x00\x80\x00\x00"), 0, KAVLO_MODE_AUTO, KAVLO_EREFUSED, CONVERT},
    {"an ELF file", LITERAL("\x7F" "ELF\x02\x01\x01"), 0, KAVLO_MODE_AUTO, KAVLO_EREFUSED, CONVERT},
    /* "BM" and the file's own size, 26 bytes: known only once a stream is read */
    {"a BMP", LITERAL("BM\x1A\x00\x00\x00\x00\x00\x00\x00\x1A\x00\x00\x00\x0C\x00\x00\x00\x01\x00\x01\x00\x01"
                      "\x00\x01\x00"),
     0, KAVLO_MODE_AUTO, KAVLO_EREFUSED, CONVERT},
    {"a dump, -m 5", LITERAL("\x31\x32\x33"), 125, 5, KAVLO_EREFUSED, CONVERT},
    {"a picture with the header, -m 5", LITERAL("\x4A\xFC\x00\x08\x00\x02\x00\x01\x02\x00\x0F\xF0"), 0, 5,
     KAVLO_OK, CONVERT},
    {"a dump of 32767 lines and a byte", LITERAL(""), 32767 * 128 + 1, KAVLO_MODE_AUTO, KAVLO_EREFUSED, CONVERT},
    {"a dump of 32768 lines, -m 8", LITERAL(""), 32768 * 128, 8, KAVLO_EREFUSED, CONVERT},
    {"a dump of 32767 lines, -m 0", LITERAL(""), 32767 * 128, 0, KAVLO_OK, CONVERT},
    /* Without a mode a dump is refused, long or short, as --batch refuses it. */
    {"a dump of 32767 lines", LITERAL(""), 32767 * 128, KAVLO_MODE_AUTO, KAVLO_EREFUSED, BATCH},
    {"a dump with a partial line", LITERAL("\x31\x32\x33"), 128 + 7, KAVLO_MODE_AUTO, KAVLO_EREFUSED, BATCH},
    {"a dump that begins like a header", LITERAL("\x4A\x4A"), 3 * 128, KAVLO_MODE_AUTO, KAVLO_EREFUSED, BATCH},
};

static bytes input_of(const struct refusal *r) {
    bytes b = {NULL, 0};
    bytes_append(&b, r->data, r->size);
    if (r->repeat) {
        uint8_t *dump = must_alloc(r->repeat);
        memset(dump, 0x30, r->repeat);
        bytes_append(&b, dump, r->repeat);
        free(dump);
    }
    return b;
}

/* `kavlo [-m N] -p < IN`'s status and its last line, relabelled; for a
 * `batch` case (never with -m) `kavlo --batch -p - < IN`'s and the line of
 * its item, the first, before the count. */
static char *command_line(const struct refusal *r, const path *in, int *status) {
    picture_case pc;
    const char *png_option[] = {"-p", NULL};
    char *message = NULL;
    if (r->batch) {
        const char *argv[] = {NULL, "--batch", "-p", "-", NULL};
        char *err = NULL, *end;
        argv[0] = kavlo_program();
        *status = run_child(argv, in->s, NULL, &err);
        end = err ? strchr(err, '\n') : NULL;
        if (end) *end = '\0';
        message = relabel(err ? err : "", "standard input", "input");
        free(err);
        return message;
    }
    memset(&pc, 0, sizeof pc);
    pc.headerless_mode = r->headerless_mode;
    *status = run_kavlo(&pc, png_option, NULL, NULL, in->s, &message);
    return message;
}

/* A failed context refuses all work with KAVLO_EFAILED and keeps its
 * message. One that failed after its header was read still gives its facts
 * (`facts_known`): they say, for one, what a picture cut short lacked. */
static void check_failed(kavlo_ctx *ctx, const char *message, int facts_known, const char *what) {
    kavlo_info info;
    /* A palette's most entries; a row of the widest table picture in RGBA
     * (4 x 17) and more, though a failed context stores none. */
    uint8_t rgb[KAVLO_MAX_COLOURS * 3], row[600];
    int colours;
    void *data = NULL;
    size_t size = 1;
    bytes written = {NULL, 0};
    FILE *out = tmpfile();
    CHECK(out != NULL, "tmpfile failed");
    info.struct_size = sizeof info;
    CHECK_STATUS(kavlo_get_info(ctx, &info), facts_known ? KAVLO_OK : KAVLO_EFAILED,
                 say("%s: kavlo_get_info", what));
    CHECK_STATUS(kavlo_get_palette(ctx, rgb, &colours), facts_known ? KAVLO_OK : KAVLO_EFAILED,
                 say("%s: kavlo_get_palette", what));
    CHECK(kavlo_row_size(ctx, KAVLO_ROW_RGB) == 0, "%s: kavlo_row_size of a failed context is not 0", what);
    CHECK_STATUS(kavlo_read_row(ctx, KAVLO_ROW_RGBA, row, sizeof row), KAVLO_EFAILED,
                 say("%s: kavlo_read_row", what));
    CHECK_STATUS(kavlo_encode_memory(ctx, KAVLO_FORMAT_PNG, NULL, &data, &size), KAVLO_EFAILED,
                 say("%s: kavlo_encode_memory", what));
    CHECK(data == NULL && size == 0, "%s: a failed context's encoding gives bytes", what);
    CHECK_STATUS(kavlo_encode_callback(ctx, KAVLO_FORMAT_GIF, NULL, bytes_write, &written), KAVLO_EFAILED,
                 say("%s: kavlo_encode_callback", what));
    CHECK(written.size == 0, "%s: a failed context wrote %zu bytes", what, written.size);
    if (out) {
        CHECK_STATUS(kavlo_encode_file(ctx, KAVLO_FORMAT_TIFF_LZW, NULL, out), KAVLO_EFAILED,
                     say("%s: kavlo_encode_file", what));
        CHECK(ftell(out) == 0, "%s: a failed context wrote %ld bytes to its FILE*", what, ftell(out));
        fclose(out);
    }
    CHECK_TEXT(kavlo_last_message(ctx), message, say("%s: the message after the refusals", what));
    bytes_free(&written);
}

static void check_refusal(const struct refusal *r, size_t index) {
    path in = work_path("refusal%zu.in", index);
    bytes input = input_of(r);
    int status, opener;
    char *message;
    write_file(in.s, input.data, input.size);
    message = command_line(r, &in, &status);
    CHECK(status == (r->status == KAVLO_OK ? 0 : 1), "%s: kavlo exits %d: %s", r->name, status, message);
    if (r->status == KAVLO_OK) message[0] = '\0';
    for (opener = 0; opener < OPENERS; opener++) {
        char what[200]; /* a case's name and an opener's: under 80 */
        opened o;
        snprintf(what, sizeof what, "%s, %s", r->name, opener_name(opener));
        open_input(&o, opener, &input, r->headerless_mode, say("refusal%zu.file", index));
        CHECK_STATUS(o.status, r->status, say("%s: open", what));
        CHECK(o.ctx != NULL, "%s: no context", what);
        if (o.ctx) {
            CHECK_TEXT(kavlo_last_message(o.ctx), message, say("%s: against the command line", what));
            if (r->status != KAVLO_OK) check_failed(o.ctx, message, r->batch, what);
            if (r->batch) {
                kavlo_info info;
                info.struct_size = sizeof info;
                if (CHECK_STATUS(kavlo_get_info(o.ctx, &info), KAVLO_OK, say("%s: the refused dump's facts", what)))
                    CHECK(!info.has_header && info.width == 512 && info.mode == 0 &&
                              info.height == (int)((input.size + 127) / 128) && info.file_bytes == (int64_t)input.size,
                          "%s: the refused dump's facts: header %d, %d x %d, mode %d, %lld bytes", what,
                          info.has_header, info.width, info.height, info.mode, (long long)info.file_bytes);
            }
        }
        close_input(&o);
    }
    free(message);
    bytes_free(&input);
}

/* The command line's line for standard input that cannot be read: a
 * folder. */
static char *folder_read_message(void) {
    picture_case pc;
    const char *png_option[] = {"-p", NULL};
    char *message = NULL;
    path folder = work_path("%s", ".");
    int status;
    memset(&pc, 0, sizeof pc);
    pc.headerless_mode = KAVLO_MODE_AUTO;
    status = run_kavlo(&pc, png_option, NULL, NULL, folder.s, &message);
    CHECK(status == 1, "kavlo reading a folder exits %d", status);
    return message;
}

/* A read callback that says it read more than it was asked for. */
static long overfull_read(void *user, void *buffer, size_t size) {
    (void)user;
    memset(buffer, 0x4A, size);
    return (long)size + 1;
}

/* Reads that fail: at the first byte, as the command line's of a folder;
 * a callback's count past its buffer; inside a dump's bytes, read whole on
 * opening; inside the rows of a picture with the header, when a row or an
 * encoding reads them. */
static void check_read_errors(void) {
    char *folder_line = folder_read_message();
    char io_line[200]; /* "input: " and strerror's text of EIO, some twenty letters */
    uint8_t rows[4 * 3]; /* 3 rows of 4 bytes */
    bytes picture, dump = {NULL, 0};
    stream_source s;
    kavlo_ctx *ctx = NULL;
    FILE *folder;
    int status, way;
    uint8_t row[4]; /* a stored row: 4 bytes */

    snprintf(io_line, sizeof io_line, "input: %s", strerror(EIO));

    /* The first read fails. */
    picture = make_picture(9, 3, 4, 0, rows, 0);
    stream_source_init(&s, &picture, 0);
    s.fail_at = 0;
    s.fail_errno = EISDIR;
    status = kavlo_open_stream(stream_read, &s, KAVLO_MODE_AUTO, &ctx);
    CHECK_STATUS(status, KAVLO_EREAD, "a read callback failing at once");
    CHECK_TEXT(kavlo_last_message(ctx), folder_line, "a read callback failing with EISDIR");
    if (ctx) check_failed(ctx, folder_line, 0, "a read callback failing at once");
    kavlo_close(ctx);

    folder = fopen(work_path("%s", ".").s, "r");
    CHECK(folder != NULL, "cannot open the work folder as a FILE*");
    if (folder) {
        ctx = NULL;
        CHECK_STATUS(kavlo_open_file(folder, KAVLO_MODE_AUTO, &ctx), KAVLO_EREAD, "a FILE* of a folder");
        CHECK_TEXT(kavlo_last_message(ctx), folder_line, "a FILE* of a folder");
        kavlo_close(ctx);
        fclose(folder);
    }

    /* Inside the first bytes: the read that fails is the failure, not what
     * the bytes before it were, though the line tells them: 4 bytes of a
     * header, and 6 of a PNG's signature read as the start of a dump. */
    {
        static const struct {
            const char *what, *line;
            uint8_t start[8];
            int fail_at;
        } cut[] = {
            {"a read failing inside the header", "input: incomplete header (4 of 10 bytes)",
             {0x4A, 0xFC, 0x00, 0x08}, 4},
            {"a read failing inside a PNG's signature", "input: is a PNG file, not a screen picture",
             {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}, 8},
        };
        static const uint8_t after[4 * 3] = {0}; /* bytes past the failing read, never reached */
        size_t k;
        for (k = 0; k < sizeof cut / sizeof cut[0]; k++) {
            bytes start = {NULL, 0};
            bytes_append(&start, cut[k].start, sizeof cut[k].start);
            bytes_append(&start, after, sizeof after);
            stream_source_init(&s, &start, 0);
            s.fail_at = cut[k].fail_at;
            s.fail_errno = EIO;
            ctx = NULL;
            CHECK_STATUS(kavlo_open_stream(stream_read, &s, KAVLO_MODE_AUTO, &ctx), KAVLO_EREAD, cut[k].what);
            CHECK_TEXT(kavlo_last_message(ctx), cut[k].line, cut[k].what);
            kavlo_close(ctx);
            bytes_free(&start);
        }
    }

    /* A count past the buffer is a failed read, not bytes. */
    ctx = NULL;
    CHECK_STATUS(kavlo_open_stream(overfull_read, NULL, KAVLO_MODE_AUTO, &ctx), KAVLO_EREAD,
                 "a read callback giving more than asked");
    CHECK_TEXT(kavlo_last_message(ctx), io_line, "a read callback giving more than asked");
    kavlo_close(ctx);

    /* Inside a dump: the whole of it is read on opening. */
    {
        uint8_t lines[3 * 128]; /* 3 lines of a dump */
        random_fill(lines, sizeof lines, 7);
        lines[0] = 0x31;
        bytes_append(&dump, lines, sizeof lines);
    }
    stream_source_init(&s, &dump, 0);
    s.fail_at = 200;
    s.fail_errno = EIO;
    ctx = NULL;
    CHECK_STATUS(kavlo_open_stream(stream_read, &s, 2, &ctx), KAVLO_EREAD, "a dump's read failing");
    CHECK_TEXT(kavlo_last_message(ctx), io_line, "a dump's read failing");
    kavlo_close(ctx);

    /* Inside the rows, read by kavlo_read_row, then by an encoding that
     * reads them in order, then by BMP's, which holds a stream's rows first
     * to write them bottom first: a read error all the same. */
    bytes_free(&picture);
    random_fill(rows, sizeof rows, 8);
    picture = make_picture(9, 3, 4, 0, rows, sizeof rows);
    for (way = 0; way < 3; way++) {
        const char *what = way == 0   ? "a row's read failing"
                           : way == 1 ? "an encoding's read failing"
                                      : "a BMP encoding's read failing";
        stream_source_init(&s, &picture, 0);
        s.fail_at = 10 + 5;
        s.fail_errno = EIO;
        ctx = NULL;
        if (!CHECK_STATUS(kavlo_open_stream(stream_read, &s, KAVLO_MODE_AUTO, &ctx), KAVLO_OK, what)) {
            kavlo_close(ctx);
            continue;
        }
        if (way == 0) {
            status = kavlo_read_row(ctx, KAVLO_ROW_STORED, row, sizeof row);
            while (status == KAVLO_OK) status = kavlo_read_row(ctx, KAVLO_ROW_STORED, row, sizeof row);
        } else {
            bytes written = {NULL, 0};
            status = kavlo_encode_callback(ctx, way == 1 ? KAVLO_FORMAT_PCX : KAVLO_FORMAT_BMP, NULL,
                                           bytes_write, &written);
            bytes_free(&written);
        }
        CHECK_STATUS(status, KAVLO_EREAD, what);
        CHECK_TEXT(kavlo_last_message(ctx), io_line, what);
        check_failed(ctx, io_line, 1, what);
        kavlo_close(ctx);
    }
    bytes_free(&picture);
    bytes_free(&dump);
    free(folder_line);
}

int main(void) {
    size_t i;
    for (i = 0; i < sizeof refusals / sizeof refusals[0]; i++) check_refusal(&refusals[i], i);
    check_read_errors();
    return test_finish("refusals");
}
