/* Every function of kavlo.h called with what it must refuse, and the paths
 * the table tests do not take: versions and status texts, null arguments
 * and unknown values (KAVLO_EINVAL, after which the context works on),
 * structs of older, smaller sizes, the row reading's restarts and ends, a
 * FILE* opened part way and one on a pipe, and the failures of writing and
 * of libpng and libtiff, each against the command line's line. */
#include "support.h"

#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* A small asymmetric picture: 4 colours, 13 x 5, 4 bytes a line. */
static bytes small_picture(void) {
    uint8_t rows[5 * 4]; /* 5 rows of 4 bytes */
    random_fill(rows, sizeof rows, 77);
    return make_picture(13, 5, 4, 0, rows, sizeof rows);
}

static void check_versions(void) {
    char text[40]; /* three numbers of at most 11 characters and two dots */
    CHECK(kavlo_version() == KAVLO_VERSION, "kavlo_version() %d, the header's %d", kavlo_version(), KAVLO_VERSION);
    snprintf(text, sizeof text, "%d.%d.%d", KAVLO_VERSION_MAJOR, KAVLO_VERSION_MINOR, KAVLO_VERSION_PATCH);
    CHECK_TEXT(kavlo_version_string(), text, "kavlo_version_string()");
    CHECK(KAVLO_VERSION == (KAVLO_VERSION_MAJOR * 1000 + KAVLO_VERSION_MINOR) * 1000 + KAVLO_VERSION_PATCH,
          "KAVLO_VERSION %d is not made of its parts", KAVLO_VERSION);
}

/* Each status has a text of its own; every unknown one shares another. */
static void check_strerror(void) {
    static const int unknown[] = {2, -12, 100, INT_MIN, INT_MAX};
    const char *texts[13];
    int s, t;
    for (s = KAVLO_DONE; s >= KAVLO_EIMAGE; s--) {
        const char *text = kavlo_strerror(s);
        texts[KAVLO_DONE - s] = text;
        CHECK(text && *text, "kavlo_strerror(%d) is empty", s);
        if (!text) return;
        for (t = KAVLO_DONE; t > s; t--)
            CHECK(strcmp(text, texts[KAVLO_DONE - t]) != 0, "kavlo_strerror(%d) and (%d) are both \"%s\"", s, t, text);
    }
    CHECK_TEXT(kavlo_strerror(KAVLO_ENOPICTURE), "the input holds no picture", "kavlo_strerror(KAVLO_ENOPICTURE)");
    for (s = 0; s < (int)(sizeof unknown / sizeof unknown[0]); s++) {
        const char *text = kavlo_strerror(unknown[s]);
        CHECK(text && *text, "kavlo_strerror(%d) is empty", unknown[s]);
        if (!text) continue;
        CHECK_TEXT(text, kavlo_strerror(unknown[0]), say("kavlo_strerror(%d)", unknown[s]));
        for (t = KAVLO_DONE; t >= KAVLO_EIMAGE; t--)
            CHECK(strcmp(text, texts[KAVLO_DONE - t]) != 0, "kavlo_strerror(%d) is status %d's text", unknown[s], t);
    }
}

/* A context that has taken a wrong argument has not failed: it still reads
 * its first row and its facts. */
static void check_still_works(kavlo_ctx *ctx, const bytes *picture, const char *what) {
    uint8_t row[4]; /* a stored row of the small picture: 4 bytes */
    kavlo_info info;
    info.struct_size = sizeof info;
    CHECK_STATUS(kavlo_get_info(ctx, &info), KAVLO_OK, say("%s: kavlo_get_info afterwards", what));
    CHECK_STATUS(kavlo_read_row(ctx, KAVLO_ROW_STORED, row, sizeof row), KAVLO_OK,
                 say("%s: kavlo_read_row afterwards", what));
    CHECK_BYTES(row, sizeof row, picture->data + 10, sizeof row, say("%s: the first row afterwards", what));
    CHECK_TEXT(kavlo_last_message(ctx), "", say("%s: the message afterwards", what));
}

static void check_open_arguments(void) {
    bytes picture = small_picture();
    static const int bad_modes[] = {-2, 256, INT_MIN};
    kavlo_ctx *ctx, *const unset = (kavlo_ctx *)&picture; /* any address but null */
    stream_source s;
    size_t m;

    CHECK_STATUS(kavlo_open_memory(picture.data, picture.size, KAVLO_MODE_AUTO, NULL), KAVLO_EINVAL,
                 "kavlo_open_memory without ctx");
    CHECK_STATUS(kavlo_open_file(stdin, KAVLO_MODE_AUTO, NULL), KAVLO_EINVAL, "kavlo_open_file without ctx");
    CHECK_STATUS(kavlo_open_stream(stream_read, &s, KAVLO_MODE_AUTO, NULL), KAVLO_EINVAL,
                 "kavlo_open_stream without ctx");
    ctx = unset;
    CHECK_STATUS(kavlo_open_memory(NULL, 10, KAVLO_MODE_AUTO, &ctx), KAVLO_EINVAL, "kavlo_open_memory of null data");
    CHECK(ctx == NULL, "kavlo_open_memory of null data leaves *ctx set");
    ctx = unset;
    CHECK_STATUS(kavlo_open_file(NULL, KAVLO_MODE_AUTO, &ctx), KAVLO_EINVAL, "kavlo_open_file of null");
    CHECK(ctx == NULL, "kavlo_open_file of null leaves *ctx set");
    ctx = unset;
    CHECK_STATUS(kavlo_open_stream(NULL, &s, KAVLO_MODE_AUTO, &ctx), KAVLO_EINVAL, "kavlo_open_stream of null");
    CHECK(ctx == NULL, "kavlo_open_stream of null leaves *ctx set");
    for (m = 0; m < sizeof bad_modes / sizeof bad_modes[0]; m++) {
        ctx = unset;
        CHECK_STATUS(kavlo_open_memory(picture.data, picture.size, bad_modes[m], &ctx), KAVLO_EINVAL,
                     say("kavlo_open_memory, mode %d", bad_modes[m]));
        CHECK(ctx == NULL, "kavlo_open_memory, mode %d, leaves *ctx set", bad_modes[m]);
    }

    /* No bytes at all, even without an address, is an empty input. */
    ctx = NULL;
    CHECK_STATUS(kavlo_open_memory(NULL, 0, KAVLO_MODE_AUTO, &ctx), KAVLO_ENOPICTURE, "kavlo_open_memory(NULL, 0)");
    CHECK_TEXT(kavlo_last_message(ctx), "input: holds no picture", "kavlo_open_memory(NULL, 0)");
    kavlo_close(ctx);

    CHECK_TEXT(kavlo_last_message(NULL), "", "kavlo_last_message(NULL)");
    ctx = NULL;
    if (CHECK_STATUS(kavlo_open_memory(picture.data, picture.size, KAVLO_MODE_AUTO, &ctx), KAVLO_OK, "open"))
        CHECK_TEXT(kavlo_last_message(ctx), "", "kavlo_last_message of a fresh context");
    kavlo_close(ctx);
    kavlo_close(NULL);
    bytes_free(&picture);
}

/* kavlo_get_info and kavlo_get_palette: null arguments, and a struct of a
 * smaller size, of which only the fields it covers are filled. */
static void check_facts_arguments(void) {
    bytes picture = small_picture();
    kavlo_ctx *ctx = NULL;
    kavlo_info info, sentinel;
    /* kavlo_get_palette stores at most KAVLO_MAX_COLOURS entries */
    uint8_t rgb[KAVLO_MAX_COLOURS * 3], unset_rgb[KAVLO_MAX_COLOURS * 3];
    int colours;
    if (!CHECK_STATUS(kavlo_open_memory(picture.data, picture.size, KAVLO_MODE_AUTO, &ctx), KAVLO_OK, "open")) {
        kavlo_close(ctx);
        bytes_free(&picture);
        return;
    }
    info.struct_size = sizeof info;
    CHECK_STATUS(kavlo_get_info(NULL, &info), KAVLO_EINVAL, "kavlo_get_info(NULL, ...)");
    CHECK_STATUS(kavlo_get_info(ctx, NULL), KAVLO_EINVAL, "kavlo_get_info(ctx, NULL)");
    info.struct_size = 0;
    CHECK_STATUS(kavlo_get_info(ctx, &info), KAVLO_EINVAL, "kavlo_get_info, struct_size 0");
    info.struct_size = sizeof info.struct_size - 1;
    CHECK_STATUS(kavlo_get_info(ctx, &info), KAVLO_EINVAL, "kavlo_get_info, struct_size short of itself");

    /* A caller that knows the fields up to the width only. */
    memset(&info, 0xA5, sizeof info);
    info.struct_size = offsetof(kavlo_info, width) + sizeof info.width;
    sentinel = info;
    CHECK_STATUS(kavlo_get_info(ctx, &info), KAVLO_OK, "kavlo_get_info, a struct up to the width");
    CHECK(info.struct_size == offsetof(kavlo_info, width) + sizeof info.width, "struct_size changed to %zu",
          info.struct_size);
    CHECK(info.has_header == 1 && info.width == 13, "the short struct's fields: has_header %d, width %d",
          info.has_header, info.width);
    CHECK(memcmp((const uint8_t *)&info + offsetof(kavlo_info, height),
                 (const uint8_t *)&sentinel + offsetof(kavlo_info, height),
                 sizeof info - offsetof(kavlo_info, height)) == 0,
          "kavlo_get_info filled fields past the struct's size");

    CHECK_STATUS(kavlo_get_palette(NULL, rgb, &colours), KAVLO_EINVAL, "kavlo_get_palette(NULL, ...)");
    memset(rgb, 0xA5, sizeof rgb);
    memset(unset_rgb, 0xA5, sizeof unset_rgb);
    colours = 0;
    CHECK_STATUS(kavlo_get_palette(ctx, NULL, &colours), KAVLO_OK, "kavlo_get_palette without rgb");
    CHECK(colours == 4, "kavlo_get_palette without rgb: %d colours", colours);
    CHECK_STATUS(kavlo_get_palette(ctx, rgb, NULL), KAVLO_OK, "kavlo_get_palette without colours");
    CHECK_BYTES(rgb, 12, "\x00\x00\x00\xFF\x00\x00\x00\xFF\x00\xFF\xFF\xFF", 12, "the 4 colours' palette");
    CHECK_BYTES(rgb + 12, sizeof rgb - 12, unset_rgb + 12, sizeof rgb - 12, "the palette past its 4 colours");
    CHECK_STATUS(kavlo_get_palette(ctx, NULL, NULL), KAVLO_OK, "kavlo_get_palette(ctx, NULL, NULL)");
    check_still_works(ctx, &picture, "kavlo_get_info and kavlo_get_palette's refusals");
    kavlo_close(ctx);
    bytes_free(&picture);
}

/* kavlo_row_size and kavlo_read_row: unknown layouts, short buffers, what
 * lies past the row, the end, and the fresh start after an encoding. */
static void check_rows_arguments(void) {
    static const struct {
        int layout;
        size_t size;
    } sizes[] = {{KAVLO_ROW_INDICES, 13}, {KAVLO_ROW_RGB, 39}, {KAVLO_ROW_RGBA, 52}, {KAVLO_ROW_STORED, 4},
                 {0, 0}, {5, 0}, {-1, 0}};
    bytes picture = small_picture();
    kavlo_ctx *ctx = NULL;
    uint8_t row[64 + 16], first[4]; /* the widest row (RGBA, 52) and more */
    void *data = NULL;
    size_t size = 0, i;
    int status, y;
    if (!CHECK_STATUS(kavlo_open_memory(picture.data, picture.size, KAVLO_MODE_AUTO, &ctx), KAVLO_OK, "open")) {
        kavlo_close(ctx);
        bytes_free(&picture);
        return;
    }
    for (i = 0; i < sizeof sizes / sizeof sizes[0]; i++)
        CHECK(kavlo_row_size(ctx, sizes[i].layout) == sizes[i].size, "kavlo_row_size(ctx, %d) is %zu, wanted %zu",
              sizes[i].layout, kavlo_row_size(ctx, sizes[i].layout), sizes[i].size);
    CHECK(kavlo_row_size(NULL, KAVLO_ROW_RGB) == 0, "kavlo_row_size(NULL, ...) is not 0");

    CHECK_STATUS(kavlo_read_row(NULL, KAVLO_ROW_RGB, row, sizeof row), KAVLO_EINVAL, "kavlo_read_row(NULL, ...)");
    CHECK_STATUS(kavlo_read_row(ctx, KAVLO_ROW_RGB, NULL, sizeof row), KAVLO_EINVAL, "kavlo_read_row, null row");
    CHECK_STATUS(kavlo_read_row(ctx, KAVLO_ROW_RGB, row, 38), KAVLO_EINVAL, "kavlo_read_row, a byte short");
    CHECK_STATUS(kavlo_read_row(ctx, 0, row, sizeof row), KAVLO_EINVAL, "kavlo_read_row, layout 0");
    CHECK_STATUS(kavlo_read_row(ctx, 5, row, sizeof row), KAVLO_EINVAL, "kavlo_read_row, layout 5");
    check_still_works(ctx, &picture, "kavlo_read_row's refusals");

    /* The row goes into its own bytes of a larger buffer, no further. */
    memset(row, 0xA5, sizeof row);
    CHECK_STATUS(kavlo_read_row(ctx, KAVLO_ROW_RGBA, row, sizeof row), KAVLO_OK, "kavlo_read_row, larger buffer");
    for (i = 52; i < sizeof row && row[i] == 0xA5; i++) continue;
    CHECK(i == sizeof row, "kavlo_read_row stored past the row's 52 bytes, at byte %zu", i);

    /* An encoding starts from the first row, and so do the rows after it. */
    memcpy(first, picture.data + 10, sizeof first);
    CHECK_STATUS(kavlo_encode_memory(ctx, KAVLO_FORMAT_PCX, NULL, &data, &size), KAVLO_OK,
                 "an encoding in the middle of the rows");
    kavlo_free(data);
    CHECK_STATUS(kavlo_read_row(ctx, KAVLO_ROW_STORED, row, sizeof row), KAVLO_OK, "the row after the encoding");
    CHECK_BYTES(row, 4, first, 4, "the row after the encoding is the first");

    /* The end is the end, however often it is asked for. */
    for (y = 1; (status = kavlo_read_row(ctx, KAVLO_ROW_STORED, row, sizeof row)) == KAVLO_OK && y < 10; y++)
        continue;
    CHECK(y == 5, "%d rows of 5", y);
    CHECK_STATUS(status, KAVLO_DONE, "after the last row");
    CHECK_STATUS(kavlo_read_row(ctx, KAVLO_ROW_INDICES, row, sizeof row), KAVLO_DONE, "once more after the end");
    kavlo_close(ctx);
    bytes_free(&picture);
}

/* A picture 0 pixels wide: its rows have no bytes but the stored ones,
 * and need no buffer; one 0 rows high is done at once. */
static void check_empty_rows(void) {
    uint8_t rows[2] = {0x12, 0x34}; /* 2 rows of 1 byte */
    bytes narrow = make_picture(0, 2, 1, 2, rows, sizeof rows), flat = make_picture(8, 0, 1, 2, rows, 0);
    kavlo_ctx *ctx = NULL;
    uint8_t row[24]; /* a stored row, 1 byte; an RGB row of 8 pixels, 24 */
    if (CHECK_STATUS(kavlo_open_memory(narrow.data, narrow.size, KAVLO_MODE_AUTO, &ctx), KAVLO_OK, "width 0")) {
        CHECK(kavlo_row_size(ctx, KAVLO_ROW_RGB) == 0, "width 0: an RGB row of %zu bytes",
              kavlo_row_size(ctx, KAVLO_ROW_RGB));
        CHECK_STATUS(kavlo_read_row(ctx, KAVLO_ROW_RGB, NULL, 0), KAVLO_OK, "width 0: the first row, no buffer");
        CHECK_STATUS(kavlo_read_row(ctx, KAVLO_ROW_STORED, row, 1), KAVLO_OK, "width 0: the second row, stored");
        CHECK(row[0] == 0x34, "width 0: the second stored row is 0x%02X", row[0]);
        CHECK_STATUS(kavlo_read_row(ctx, KAVLO_ROW_INDICES, NULL, 0), KAVLO_DONE, "width 0: the end");
    }
    kavlo_close(ctx);
    ctx = NULL;
    if (CHECK_STATUS(kavlo_open_memory(flat.data, flat.size, KAVLO_MODE_AUTO, &ctx), KAVLO_OK, "height 0"))
        CHECK_STATUS(kavlo_read_row(ctx, KAVLO_ROW_RGB, row, 24), KAVLO_DONE, "height 0: the first row");
    kavlo_close(ctx);
    bytes_free(&narrow);
    bytes_free(&flat);
}

/* What a progress callback was called with. */
static int progress_calls;
static void count_progress(void *user, int rows_done, int height) {
    (void)user;
    (void)rows_done;
    (void)height;
    progress_calls++;
}

/* The encoders' null arguments and unknown formats, and options of an older,
 * smaller size: the fields past it are not read. */
static void check_encode_arguments(void) {
    static const int bad_formats[] = {0, 10, -1};
    bytes picture = small_picture(), got = {NULL, 0};
    kavlo_ctx *ctx = NULL;
    kavlo_encode_options options;
    void *data = &picture, *plain = NULL, *short_options = NULL;
    size_t size = 1, plain_size = 0, short_size = 0, i;
    if (!CHECK_STATUS(kavlo_open_memory(picture.data, picture.size, KAVLO_MODE_AUTO, &ctx), KAVLO_OK, "open")) {
        kavlo_close(ctx);
        bytes_free(&picture);
        return;
    }
    kavlo_encode_options_init(NULL);
    memset(&options, 0xA5, sizeof options);
    kavlo_encode_options_init(&options);
    CHECK(options.struct_size == sizeof options && options.no_text == 0 && !options.progress && !options.warning &&
              !options.user,
          "kavlo_encode_options_init's defaults");

    CHECK_STATUS(kavlo_encode_memory(NULL, KAVLO_FORMAT_PNG, NULL, &data, &size), KAVLO_EINVAL,
                 "kavlo_encode_memory(NULL, ...)");
    CHECK(data == NULL && size == 0, "a refused kavlo_encode_memory leaves *data and *size set");
    CHECK_STATUS(kavlo_encode_memory(ctx, KAVLO_FORMAT_PNG, NULL, NULL, &size), KAVLO_EINVAL,
                 "kavlo_encode_memory without data");
    CHECK_STATUS(kavlo_encode_memory(ctx, KAVLO_FORMAT_PNG, NULL, &data, NULL), KAVLO_EINVAL,
                 "kavlo_encode_memory without size");
    CHECK_STATUS(kavlo_encode_file(NULL, KAVLO_FORMAT_PNG, NULL, stdout), KAVLO_EINVAL, "kavlo_encode_file(NULL, ...)");
    CHECK_STATUS(kavlo_encode_file(ctx, KAVLO_FORMAT_PNG, NULL, NULL), KAVLO_EINVAL,
                 "kavlo_encode_file without a file");
    CHECK_STATUS(kavlo_encode_callback(NULL, KAVLO_FORMAT_PNG, NULL, bytes_write, &got), KAVLO_EINVAL,
                 "kavlo_encode_callback(NULL, ...)");
    CHECK_STATUS(kavlo_encode_callback(ctx, KAVLO_FORMAT_PNG, NULL, NULL, &got), KAVLO_EINVAL,
                 "kavlo_encode_callback without a callback");
    for (i = 0; i < sizeof bad_formats / sizeof bad_formats[0]; i++) {
        CHECK_STATUS(kavlo_encode_callback(ctx, bad_formats[i], NULL, bytes_write, &got), KAVLO_EINVAL,
                     say("kavlo_encode_callback, format %d", bad_formats[i]));
        CHECK_STATUS(kavlo_encode_memory(ctx, bad_formats[i], NULL, &data, &size), KAVLO_EINVAL,
                     say("kavlo_encode_memory, format %d", bad_formats[i]));
        CHECK_STATUS(kavlo_encode_file(ctx, bad_formats[i], NULL, stdout), KAVLO_EINVAL,
                     say("kavlo_encode_file, format %d", bad_formats[i]));
    }
    options.struct_size = 0;
    CHECK_STATUS(kavlo_encode_callback(ctx, KAVLO_FORMAT_PNG, &options, bytes_write, &got), KAVLO_EINVAL,
                 "kavlo_encode_callback, options of struct_size 0");
    CHECK(got.size == 0, "refused encodings wrote %zu bytes", got.size);
    check_still_works(ctx, &picture, "the encoders' refusals");

    /* Options that end before the progress callback: no_text is read, the
     * callback never. */
    kavlo_encode_options_init(&options);
    options.no_text = 1;
    CHECK_STATUS(kavlo_encode_memory(ctx, KAVLO_FORMAT_PNG, &options, &plain, &plain_size), KAVLO_OK,
                 "no text, whole options");
    options.progress = count_progress;
    options.struct_size = offsetof(kavlo_encode_options, progress);
    progress_calls = 0;
    CHECK_STATUS(kavlo_encode_memory(ctx, KAVLO_FORMAT_PNG, &options, &short_options, &short_size), KAVLO_OK,
                 "no text, options up to no_text");
    CHECK_BYTES(short_options, short_size, plain, plain_size, "options up to no_text against whole ones");
    CHECK(progress_calls == 0, "a progress callback past the options' size was called %d times", progress_calls);
    kavlo_free(plain);
    kavlo_free(short_options);
    kavlo_free(NULL);
    kavlo_close(ctx);
    bytes_free(&picture);
    bytes_free(&got);
}

/* A FILE* part way into a file: the picture starts where it stands. One on
 * a pipe: read as a stream, once, and left just past the picture. */
static void check_file_positions(void) {
    bytes picture = small_picture(), junk = {NULL, 0};
    kavlo_ctx *ctx = NULL;
    uint8_t row[4]; /* a stored row of the small picture */
    void *data = NULL, *again = NULL;
    size_t size = 0, again_size = 0;
    int fds[2];
    FILE *file;

    bytes_append(&junk, "junk!", 5);
    bytes_append(&junk, picture.data, picture.size);
    file = open_bytes_file(&junk, "junk_first.pic");
    fseek(file, 5, SEEK_SET);
    if (CHECK_STATUS(kavlo_open_file(file, KAVLO_MODE_AUTO, &ctx), KAVLO_OK, "a FILE* 5 bytes in")) {
        kavlo_info info;
        info.struct_size = sizeof info;
        CHECK_STATUS(kavlo_get_info(ctx, &info), KAVLO_OK, "a FILE* 5 bytes in: kavlo_get_info");
        CHECK(info.file_bytes == (int64_t)picture.size, "a FILE* 5 bytes in: file_bytes %lld, wanted %zu",
              (long long)info.file_bytes, picture.size);
        CHECK_STATUS(kavlo_encode_memory(ctx, KAVLO_FORMAT_GIF, NULL, &data, &size), KAVLO_OK,
                     "a FILE* 5 bytes in: encoding");
        CHECK_STATUS(kavlo_read_row(ctx, KAVLO_ROW_STORED, row, sizeof row), KAVLO_OK, "a FILE* 5 bytes in: a row");
        CHECK_BYTES(row, sizeof row, picture.data + 10, sizeof row, "a FILE* 5 bytes in: the first row");
    }
    kavlo_close(ctx);
    fclose(file);
    ctx = NULL;

    /* The pipe holds the picture and a tail the library leaves unread. */
    if (pipe(fds) != 0 || write(fds[1], picture.data, picture.size) != (ssize_t)picture.size ||
        write(fds[1], "tail", 4) != 4) {
        fprintf(stderr, "pipe: %s\n", strerror(errno));
        exit(2);
    }
    close(fds[1]);
    file = fdopen(fds[0], "rb");
    if (CHECK_STATUS(kavlo_open_file(file, KAVLO_MODE_AUTO, &ctx), KAVLO_OK, "a FILE* on a pipe")) {
        CHECK_STATUS(kavlo_encode_memory(ctx, KAVLO_FORMAT_GIF, NULL, &again, &again_size), KAVLO_OK,
                     "a FILE* on a pipe: encoding");
        CHECK_BYTES(again, again_size, data, size, "a FILE* on a pipe against a file's");
        kavlo_free(again);
        again = NULL;
        CHECK_STATUS(kavlo_encode_memory(ctx, KAVLO_FORMAT_GIF, NULL, &again, &again_size), KAVLO_ESTATE,
                     "a FILE* on a pipe: a second encoding");
        CHECK(fgetc(file) == 't', "a FILE* on a pipe is not left just past the picture");
    }
    kavlo_close(ctx);
    fclose(file);
    kavlo_free(data);
    bytes_free(&picture);
    bytes_free(&junk);
}

/* A write callback that fails: on the first call, or on a later one,
 * setting errno or not. */
typedef struct failing_writer {
    int fail_on_call, calls, error;
} failing_writer;

static int failing_write(void *user, const void *data, size_t size) {
    failing_writer *w = user;
    (void)data;
    (void)size;
    if (++w->calls < w->fail_on_call) return 0;
    errno = w->error;
    return -1;
}

/* Writing that fails, in each format, gives KAVLO_EWRITE and the line the
 * command line prints for a standard output on /dev/full, with the
 * library's "output": the system's words for the full output, libtiff's
 * writes too. The context has then failed. */
static void check_write_failures(void) {
    path testcard = source_path("examples/testcard.pic");
    bytes picture = read_file(testcard.s), big = {NULL, 0};
    char full_line[200]; /* "output: " and strerror's text of ENOSPC */
    size_t k;
    uint8_t *dump, row[128]; /* the test card's stored row */
    kavlo_ctx *ctx = NULL;
    failing_writer w;

    snprintf(full_line, sizeof full_line, "output: %s", strerror(ENOSPC));
    for (k = 0; k < format_case_count; k++) {
        const format_case *f = &format_cases[k];
        const char *argv[5];
        char *err = NULL, *line, *message;
        const char *got;
        FILE *full;
        int status, n = 0, way;
        argv[n++] = kavlo_program();
        argv[n++] = "--quiet";
        argv[n++] = f->option;
        if (f->variant) argv[n++] = f->variant;
        argv[n] = NULL;
        status = run_child(argv, testcard.s, "/dev/full", &err);
        CHECK(status == 1, "%s: kavlo writing to /dev/full exits %d", f->name, status);
        line = last_line(err);
        message = relabel(line, "standard output", "output");
        free(line);
        free(err);
        CHECK_TEXT(message, full_line, say("%s: kavlo writing to /dev/full", f->name));

        for (way = 0; way < 2; way++) {
            const char *what = say("%s: %s", f->name, way == 0 ? "kavlo_encode_file to /dev/full"
                                                              : "a write callback failing with ENOSPC");
            char kept[200]; /* `what`: a format's name and a few words */
            snprintf(kept, sizeof kept, "%s", what);
            ctx = NULL;
            kavlo_open_memory(picture.data, picture.size, KAVLO_MODE_AUTO, &ctx);
            if (way == 0) {
                full = fopen("/dev/full", "wb");
                status = full ? kavlo_encode_file(ctx, f->format, NULL, full) : KAVLO_EWRITE;
                if (full) fclose(full);
            } else {
                w.calls = 0;
                w.fail_on_call = 1;
                w.error = ENOSPC;
                status = kavlo_encode_callback(ctx, f->format, NULL, failing_write, &w);
            }
            CHECK_STATUS(status, KAVLO_EWRITE, kept);
            got = kavlo_last_message(ctx);
            CHECK_TEXT(got, full_line, kept);
            CHECK_STATUS(kavlo_read_row(ctx, KAVLO_ROW_STORED, row, sizeof row), KAVLO_EFAILED,
                         say("%s: a row after the failure", kept));
            kavlo_close(ctx);
        }
        free(message);
    }

    /* The first or a later call fails, without errno, in a file of several
     * buffers' worth: a dump of 8 colours, 2048 lines of noise, is 256 KiB
     * without compression. The callback is not called again after it
     * fails (a TIFF's copy out of its temporary file once read past its
     * buffer then, and crashed). */
    dump = must_alloc(2048 * 128);
    random_fill(dump, 2048 * 128, 99);
    dump[0] = 0x33;
    bytes_append(&big, dump, 2048 * 128);
    free(dump);
    for (k = 0; k < format_case_count; k++) {
        int fail_on;
        for (fail_on = 1; fail_on <= 2; fail_on++) {
            char kept[200]; /* a format's name and a few words */
            snprintf(kept, sizeof kept, "%s: a write callback failing on call %d", format_cases[k].name, fail_on);
            ctx = NULL;
            kavlo_open_memory(big.data, big.size, 8, &ctx);
            w.calls = 0;
            w.fail_on_call = fail_on;
            w.error = 0;
            CHECK_STATUS(kavlo_encode_callback(ctx, format_cases[k].format, NULL, failing_write, &w), KAVLO_EWRITE,
                         kept);
            CHECK(w.calls == fail_on, "%s: the callback was called %d times", kept, w.calls);
            CHECK_TEXT(kavlo_last_message(ctx), say("output: %s", strerror(EIO)), kept);
            kavlo_close(ctx);
        }
    }
    bytes_free(&big);
    bytes_free(&picture);
}

/* What the warning callback was given. */
static void collect_warning(void *user, const char *line) {
    bytes *lines = user;
    bytes_append(lines, line, strlen(line));
    bytes_append(lines, "\n", 1);
}

/* A picture of no pixels, which PNG and TIFF cannot hold, is refused before
 * libpng or libtiff is asked: KAVLO_EREFUSED, the command line's one line
 * with the library's label, no warning and no byte written. */
static void check_no_pixels_refused(void) {
    static const struct {
        int format;
        const char *option;
    } refused[] = {{KAVLO_FORMAT_PNG, "-p"}, {KAVLO_FORMAT_TIFF_LZW, "-t"}};
    static const struct {
        const char *name;
        int width, height;
    } sizes[] = {{"0 x 0", 0, 0}, {"8 x 0", 8, 0}, {"0 x 3", 0, 3}};
    size_t f, s;
    for (s = 0; s < sizeof sizes / sizeof sizes[0]; s++)
        for (f = 0; f < sizeof refused / sizeof refused[0]; f++) {
            uint8_t rows[3] = {1, 2, 3}; /* at most 3 rows of 1 byte */
            bytes picture = make_picture(sizes[s].width, sizes[s].height, 1, 2, rows, (size_t)sizes[s].height);
            path in = work_path("empty.pic"), out = work_path("empty.out");
            char *err = NULL, *want;
            const char *argv[6];
            bytes warnings = {NULL, 0}, written = {NULL, 0}, made;
            kavlo_encode_options o;
            kavlo_ctx *ctx = NULL;
            int status;
            write_file(in.s, picture.data, picture.size);
            remove(out.s);
            argv[0] = kavlo_program();
            argv[1] = "--quiet";
            argv[2] = refused[f].option;
            argv[3] = in.s;
            argv[4] = out.s;
            argv[5] = NULL;
            status = run_child(argv, NULL, NULL, &err);
            CHECK(status == 1, "%s %s: kavlo exits %d", sizes[s].name, refused[f].option, status);
            CHECK(strchr(err, '\n') == err + strlen(err) - 1, "%s %s: kavlo printed more than one line: %s",
                  sizes[s].name, refused[f].option, err);
            made = read_file(out.s);
            CHECK(made.data == NULL, "%s %s: kavlo made its output", sizes[s].name, refused[f].option);
            bytes_free(&made);
            want = relabel(err, in.s, "input");
            want[strcspn(want, "\n")] = '\0';

            kavlo_encode_options_init(&o);
            o.warning = collect_warning;
            o.user = &warnings;
            kavlo_open_memory(picture.data, picture.size, KAVLO_MODE_AUTO, &ctx);
            status = kavlo_encode_callback(ctx, refused[f].format, &o, bytes_write, &written);
            CHECK_STATUS(status, KAVLO_EREFUSED, say("%s %s", sizes[s].name, refused[f].option));
            CHECK_TEXT(kavlo_last_message(ctx), want, say("%s %s: the message", sizes[s].name, refused[f].option));
            CHECK(warnings.size == 0, "%s %s: %zu bytes of warnings", sizes[s].name, refused[f].option,
                  warnings.size);
            CHECK(written.size == 0, "%s %s: %zu bytes written", sizes[s].name, refused[f].option, written.size);
            free(want);
            free(err);
            bytes_free(&warnings);
            bytes_free(&written);
            bytes_free(&picture);
            kavlo_close(ctx);
        }
}

int main(void) {
    check_versions();
    check_strerror();
    check_open_arguments();
    check_facts_arguments();
    check_rows_arguments();
    check_empty_rows();
    check_encode_arguments();
    check_file_positions();
    check_write_failures();
    check_no_pixels_refused();
    return test_finish("api");
}
