/* The way back from an image file: kavlo_open_image_memory and
 * kavlo_open_image_file against `kavlo --to-picture` of the same file. For
 * a table of files (each input format, a JPEG turned by its EXIF
 * orientation, a WebP animation, and files refused), read from memory, from
 * a regular file at its start, from a file some bytes in and from a pipe,
 * the library makes the very bytes of the command's picture, counts as many
 * moved pixels, or refuses with the command's line in its own words and the
 * status of an image that cannot be a picture. */
#include "support.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static const struct image_case {
    const char *file;    /* made by way_back_images.py, or below */
    const char *mode;    /* -m's value, or null */
    int nearest;         /* --nearest */
    int status;          /* the library's: KAVLO_OK or KAVLO_EIMAGE */
} cases[] = {
    {"rgb4.png", NULL, 0, KAVLO_OK},
    {"interlaced4.gif", NULL, 0, KAVLO_OK},
    {"tiff_lzw.tif", NULL, 0, KAVLO_OK},
    {"bits24.bmp", NULL, 0, KAVLO_OK},
    {"bits8.pcx", "0", 0, KAVLO_OK},
    {"orientation6.jpg", "0", 1, KAVLO_OK},
    {"progressive.jpg", NULL, 1, KAVLO_OK},
    {"lossless.webp", NULL, 0, KAVLO_OK},
    {"animated.webp", NULL, 1, KAVLO_OK},
    {"off4.png", NULL, 0, KAVLO_EIMAGE},
    {"text.txt", NULL, 0, KAVLO_EIMAGE},
    {"text.gz", NULL, 0, KAVLO_EIMAGE},
    {"cut.jpg", NULL, 1, KAVLO_EIMAGE},
    {"cut.webp", NULL, 0, KAVLO_EIMAGE},
};

enum { FROM_MEMORY, FROM_FILE, FROM_FILE_SOME_BYTES_IN, FROM_PIPE, IMAGE_OPENERS };
static const char *const opener_names[IMAGE_OPENERS] = {"memory", "a file", "a file 7 bytes in", "a pipe"};

/* A file of the first half of `name`'s bytes, named `cut`. */
static void write_cut(const char *name, const char *cut) {
    path from = work_path("images/%s", name), to = work_path("images/%s", cut);
    bytes b = read_file(from.s);
    write_file(to.s, b.data, b.size / 2);
    bytes_free(&b);
}

/* Opens the image through `opener`. */
static int open_image(int opener, const bytes *file, const kavlo_make_options *options, kavlo_ctx **ctx,
                      FILE **stream) {
    int fds[2];
    *stream = NULL;
    switch (opener) {
        case FROM_MEMORY: return kavlo_open_image_memory(file->data, file->size, options, ctx);
        case FROM_FILE: *stream = open_bytes_file(file, "image.in"); break;
        case FROM_FILE_SOME_BYTES_IN: {
            bytes padded = {NULL, 0};
            bytes_append(&padded, "7 bytes", 7);
            bytes_append(&padded, file->data, file->size);
            *stream = open_bytes_file(&padded, "image.in");
            bytes_free(&padded);
            if (fseek(*stream, 7, SEEK_SET) != 0) exit(2);
            break;
        }
        default:
            if (pipe(fds) != 0 || write(fds[1], file->data, file->size) != (ssize_t)file->size) {
                fprintf(stderr, "pipe: %s\n", strerror(errno));
                exit(2);
            }
            close(fds[1]);
            *stream = fdopen(fds[0], "rb");
            break;
    }
    if (!*stream) exit(2);
    return kavlo_open_image_file(*stream, options, ctx);
}

static void check_case(const struct image_case *c) {
    path input = work_path("images/%s", c->file), pic = work_path("image.pic");
    const char *argv[8];
    char *err = NULL, *last, *line;
    bytes file = read_file(input.s), want;
    long changed = 0;
    int a = 0, status, opener;
    kavlo_make_options options;

    argv[a++] = kavlo_program();
    argv[a++] = "--to-picture";
    if (c->mode) {
        argv[a++] = "-m";
        argv[a++] = c->mode;
    }
    if (c->nearest) argv[a++] = "--nearest";
    argv[a++] = input.s;
    argv[a++] = pic.s;
    argv[a] = NULL;
    remove(pic.s);
    status = run_child(argv, NULL, NULL, &err);
    CHECK(status == (c->status == KAVLO_OK ? 0 : 1), "%s: kavlo --to-picture exits %d: %s", c->file, status, err);
    last = last_line(err);
    line = relabel(last, input.s, "input");
    if (c->nearest && c->status == KAVLO_OK)
        CHECK(sscanf(line, "input: %ld pixel", &changed) == 1, "%s: no nearest line: %s", c->file, line);
    want = read_file(pic.s);

    kavlo_make_options_init(&options);
    options.mode = c->mode ? atoi(c->mode) : KAVLO_MODE_AUTO;
    options.nearest = c->nearest;
    for (opener = 0; opener < IMAGE_OPENERS; opener++) {
        const char *what = say("%s from %s", c->file, opener_names[opener]);
        kavlo_ctx *ctx = NULL;
        FILE *stream;
        void *data = NULL;
        size_t size = 0;
        status = open_image(opener, &file, &options, &ctx, &stream);
        if (CHECK_STATUS(status, c->status, what) && status == KAVLO_OK) {
            kavlo_info info;
            CHECK_STATUS(kavlo_encode_memory(ctx, KAVLO_FORMAT_PICTURE, NULL, &data, &size), KAVLO_OK, what);
            CHECK_BYTES(data, size, want.data, want.size, say("%s against --to-picture's", what));
            info.struct_size = sizeof info;
            CHECK_STATUS(kavlo_get_info(ctx, &info), KAVLO_OK, what);
            CHECK(info.pixels_changed == changed, "%s: pixels_changed %lld, the command line's %ld", what,
                  (long long)info.pixels_changed, changed);
            kavlo_free(data);
        } else if (status != KAVLO_OK) {
            char *worded = library_words(line);
            CHECK_TEXT(kavlo_last_message(ctx), worded, say("%s: against the command line", what));
            free(worded);
        }
        kavlo_close(ctx);
        if (stream) fclose(stream);
    }
    free(line);
    free(last);
    free(err);
    bytes_free(&file);
    bytes_free(&want);
}

/* Null arguments and options no picture has, as kavlo_make refuses them. */
static void check_arguments(void) {
    static const uint8_t none[1] = {0};
    kavlo_make_options options;
    kavlo_ctx *ctx = NULL;
    CHECK_STATUS(kavlo_open_image_memory(none, 1, NULL, NULL), KAVLO_EINVAL, "no ctx");
    CHECK_STATUS(kavlo_open_image_memory(NULL, 1, NULL, &ctx), KAVLO_EINVAL, "no bytes");
    CHECK(ctx == NULL, "no bytes gave a context");
    CHECK_STATUS(kavlo_open_image_file(NULL, NULL, &ctx), KAVLO_EINVAL, "no file");
    kavlo_make_options_init(&options);
    options.struct_size = 0;
    CHECK_STATUS(kavlo_open_image_memory(none, 1, &options, &ctx), KAVLO_EINVAL, "struct_size 0");
    kavlo_make_options_init(&options);
    options.mode = 5;
    CHECK_STATUS(kavlo_open_image_memory(none, 1, &options, &ctx), KAVLO_EINVAL, "mode 5");
    kavlo_close(ctx);
    ctx = NULL;
    CHECK_STATUS(kavlo_open_image_memory(none, 0, NULL, &ctx), KAVLO_ENOPICTURE, "no byte at all");
    CHECK_TEXT(kavlo_last_message(ctx), "input: is empty", "no byte at all: the message");
    kavlo_close(ctx);
}

int main(void) {
    path images = work_path("images"), script = source_path("tests/end_to_end/way_back_images.py");
    const char *argv[] = {"/usr/bin/python3", script.s, images.s, NULL};
    size_t i;
    mkdir(images.s, 0700);
    if (run_child(argv, NULL, NULL, NULL) != 0) {
        fprintf(stderr, "way_back_images.py failed\n");
        return 2;
    }
    write_cut("colour.jpg", "cut.jpg");
    write_cut("lossless.webp", "cut.webp");
    for (i = 0; i < sizeof cases / sizeof cases[0]; i++) check_case(&cases[i]);
    check_arguments();
    return test_finish("image");
}
