/* The way back: kavlo_make against `kavlo --to-picture` of the same image
 * saved as a PNG by Pillow. For a table of images (indices with a palette,
 * RGB, RGBA) the library chooses the mode the command line chooses, moves
 * as many pixels with nearest, refuses what it refuses with its message,
 * and writes the very bytes of its screen picture (KAVLO_FORMAT_PICTURE);
 * the made picture's rows and other encodings are those of that picture. */
#include "support.h"

#include <stdlib.h>
#include <string.h>

static const uint8_t two[] = {0, 0, 0, 255, 255, 255};
static const uint8_t four[] = {0, 0, 0, 255, 0, 0, 0, 255, 0, 255, 255, 255};
static const uint8_t eight[] = {0, 0, 0, 255, 0, 0, 0, 255, 0, 255, 255, 0,
                                0, 0, 255, 255, 0, 255, 0, 255, 255, 255, 255, 255};
/* The 4 colours and two of no mode's. */
static const uint8_t four_and_others[] = {0, 0, 0, 255, 0, 0, 0, 255, 0, 255, 255, 255, 0x80, 0x40, 0xC0,
                                          0x30, 0xE0, 0x10};
/* The 4 colours, and white again: rule 2 holds while no index reaches 4. */
static const uint8_t four_and_white[] = {0, 0, 0, 255, 0, 0, 0, 255, 0, 255, 255, 255, 255, 255, 255};
static const uint8_t white_black[] = {255, 255, 255, 0, 0, 0};
static const uint8_t three[] = {0, 0, 0, 255, 0, 0, 0, 255, 0};
static const uint8_t white[] = {255, 255, 255};

#define COLOURS(table) table, sizeof table / 3

/* An image: its pixels drawn at random (seeded by the case) from `colours`
 * (RGB and RGBA) or from the indices `indices` of the palette `colours`;
 * with `paired` columns 2k and 2k + 1 are equal. */
static const struct make_case {
    const char *name;
    int layout, width, height;
    const uint8_t *colours;
    int colour_count;
    const char *indices; /* INDICES: the ones drawn, as bytes; their number in `index_count` */
    int index_count;
    int paired;
    int mode, nearest;  /* the options: -m and --nearest */
    int status;         /* KAVLO_OK or KAVLO_EIMAGE */
    int want_mode;      /* the mode byte the picture gets */
} cases[] = {
    /* Rule 2: a palette that begins with one mode's keeps its indices. */
    {"indices, the 4 colours' palette and more", KAVLO_ROW_INDICES, 17, 4, COLOURS(four_and_white), "\0\1\2\3", 4, 0,
     KAVLO_MODE_AUTO, 0, KAVLO_OK, 0},
    {"indices, the 4 colours' palette, black and white used", KAVLO_ROW_INDICES, 17, 4, COLOURS(four), "\0\3", 2, 0,
     KAVLO_MODE_AUTO, 0, KAVLO_OK, 0},
    {"indices, the 8 colours' palette", KAVLO_ROW_INDICES, 18, 3, COLOURS(eight), "\0\1\2\3\4\5\6\7", 8, 1,
     KAVLO_MODE_AUTO, 0, KAVLO_OK, 8},
    /* Rule 3: the fewest colours that hold those used. */
    {"indices, white and black swapped", KAVLO_ROW_INDICES, 19, 5, COLOURS(white_black), "\0\1", 2, 0,
     KAVLO_MODE_AUTO, 0, KAVLO_OK, 2},
    {"indices, the 4 colours' palette and white, index 4 used", KAVLO_ROW_INDICES, 9, 4, COLOURS(four_and_white),
     "\0\1\4", 3, 0, KAVLO_MODE_AUTO, 0, KAVLO_OK, 0},
    {"RGB, black and white", KAVLO_ROW_RGB, 13, 5, COLOURS(two), NULL, 0, 0, KAVLO_MODE_AUTO, 0, KAVLO_OK, 2},
    {"RGB, 4 colours", KAVLO_ROW_RGB, 301, 7, COLOURS(four), NULL, 0, 0, KAVLO_MODE_AUTO, 0, KAVLO_OK, 0},
    {"RGB, 8 colours in pairs", KAVLO_ROW_RGB, 22, 6, COLOURS(eight), NULL, 0, 1, KAVLO_MODE_AUTO, 0, KAVLO_OK, 8},
    {"RGBA, 4 colours, alpha ignored", KAVLO_ROW_RGBA, 21, 7, COLOURS(four), NULL, 0, 0, KAVLO_MODE_AUTO, 0, KAVLO_OK,
     0},
    {"RGB, 1 x 1, white", KAVLO_ROW_RGB, 1, 1, COLOURS(white), NULL, 0, 0, KAVLO_MODE_AUTO, 0, KAVLO_OK, 2},
    /* Rule 1: the mode forced. */
    {"RGB, black and white, mode 8", KAVLO_ROW_RGB, 14, 3, COLOURS(two), NULL, 0, 1, 8, 0, KAVLO_OK, 8},
    {"indices, the 4 colours' palette, mode 8", KAVLO_ROW_INDICES, 10, 3, COLOURS(four), "\0\1\2\3", 4, 1, 8, 0,
     KAVLO_OK, 8},
    {"RGB, black and white, mode 0", KAVLO_ROW_RGB, 11, 3, COLOURS(two), NULL, 0, 0, 0, 0, KAVLO_OK, 0},
    /* Nearest: colours outside the mode move, and are counted. */
    {"RGB, 4 colours, mode 2, nearest", KAVLO_ROW_RGB, 23, 5, COLOURS(four), NULL, 0, 0, 2, 1, KAVLO_OK, 2},
    {"RGB, other colours, nearest", KAVLO_ROW_RGB, 24, 6, COLOURS(four_and_others), NULL, 0, 1, KAVLO_MODE_AUTO, 1,
     KAVLO_OK, 8},
    {"indices, other colours, nearest", KAVLO_ROW_INDICES, 26, 6, COLOURS(four_and_others), "\0\1\2\3\4\5", 6, 1,
     KAVLO_MODE_AUTO, 1, KAVLO_OK, 8},
    {"indices, other colours, mode 0, nearest", KAVLO_ROW_INDICES, 25, 6, COLOURS(four_and_others),
     "\0\1\2\3\4\5", 6, 0, 0, 1, KAVLO_OK, 0},
    {"RGB, the 4 colours, nearest: none move", KAVLO_ROW_RGB, 15, 4, COLOURS(four), NULL, 0, 0, KAVLO_MODE_AUTO, 1,
     KAVLO_OK, 0},
    /* Refusals. */
    {"RGB, other colours", KAVLO_ROW_RGB, 12, 4, COLOURS(four_and_others), NULL, 0, 0, KAVLO_MODE_AUTO, 0,
     KAVLO_EIMAGE, -1},
    {"RGB, 8 colours not in pairs", KAVLO_ROW_RGB, 12, 4, COLOURS(eight), NULL, 0, 0, KAVLO_MODE_AUTO, 0, KAVLO_EIMAGE,
     -1},
    {"RGB, 4 colours, mode 2", KAVLO_ROW_RGB, 12, 4, COLOURS(four), NULL, 0, 0, 2, 0, KAVLO_EIMAGE, -1},
    {"RGB, black and white not in pairs, mode 8", KAVLO_ROW_RGB, 12, 4, COLOURS(two), NULL, 0, 0, 8, 0, KAVLO_EIMAGE,
     -1},
    {"RGB, other colours not in pairs, mode 8", KAVLO_ROW_RGB, 12, 4, COLOURS(four_and_others), NULL, 0, 0, 8, 0,
     KAVLO_EIMAGE, -1},
    {"indices past the palette", KAVLO_ROW_INDICES, 12, 4, COLOURS(three), "\0\1\2\3", 4, 0, KAVLO_MODE_AUTO, 0,
     KAVLO_EIMAGE, -1},
    {"RGB, 32768 x 1", KAVLO_ROW_RGB, 32768, 1, COLOURS(two), NULL, 0, 0, KAVLO_MODE_AUTO, 0, KAVLO_EIMAGE, -1},
};

/* Bytes of junk at each row's end: the image's stride is longer than its
 * pixels, and the junk must not be read as pixels. */
#define ROW_JUNK 3

typedef struct image {
    kavlo_image image;
    uint8_t *pixels; /* with ROW_JUNK bytes after each row */
    uint8_t *tight;  /* the same rows without the junk, for Pillow */
    size_t tight_size;
} image;

static void make_image(const struct make_case *c, size_t index, image *im) {
    const size_t bpp = c->layout == KAVLO_ROW_INDICES ? 1 : c->layout == KAVLO_ROW_RGB ? 3 : 4;
    const size_t row = (size_t)c->width * bpp, stride = row + ROW_JUNK;
    uint32_t seed = 500u + (uint32_t)index;
    int x, y;
    im->pixels = must_alloc(stride * (size_t)c->height);
    im->tight_size = row * (size_t)c->height;
    im->tight = must_alloc(im->tight_size);
    for (y = 0; y < c->height; y++) {
        uint8_t *p = im->pixels + stride * (size_t)y;
        for (x = 0; x < c->width; x++) {
            uint8_t *px = p + bpp * (size_t)x;
            if (c->paired && x % 2 == 1) {
                memcpy(px, px - bpp, bpp);
                continue;
            }
            if (c->layout == KAVLO_ROW_INDICES) {
                px[0] = (uint8_t)c->indices[next_random(&seed) % (uint32_t)c->index_count];
            } else {
                memcpy(px, c->colours + 3 * (next_random(&seed) % (uint32_t)c->colour_count), 3);
                if (bpp == 4) px[3] = (uint8_t)(next_random(&seed) >> 24);
            }
        }
        memset(p + row, 0xEE, ROW_JUNK);
        memcpy(im->tight + row * (size_t)y, p, row);
    }
    memset(&im->image, 0, sizeof im->image);
    im->image.struct_size = sizeof im->image;
    im->image.width = c->width;
    im->image.height = c->height;
    im->image.layout = c->layout;
    im->image.pixels = im->pixels;
    im->image.stride = stride;
    if (c->layout == KAVLO_ROW_INDICES) {
        im->image.palette = c->colours;
        im->image.palette_size = c->colour_count;
    }
}

static void free_image(image *im) {
    free(im->pixels);
    free(im->tight);
}

/* The image as a PNG, and `kavlo --to-picture [-m N] [--nearest] PNG PIC`:
 * its status, its failure line or its nearest line (relabelled "image"). */
static int command_line(const struct make_case *c, const image *im, const path *png, const path *pic,
                        char **line) {
    static const char *const modes[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8"};
    path raw = work_path("image.raw"), palette = work_path("image.pal");
    const char *encode[8], *options[5];
    char width[16], height[16]; /* a side of at most 32768: 5 digits */
    char *message = NULL;
    int n = 0, status;
    snprintf(width, sizeof width, "%d", c->width);
    snprintf(height, sizeof height, "%d", c->height);
    write_file(raw.s, im->tight, im->tight_size);
    if (c->layout == KAVLO_ROW_INDICES) write_file(palette.s, c->colours, (size_t)c->colour_count * 3);
    encode[0] = "encode";
    encode[1] = width;
    encode[2] = height;
    encode[3] = c->layout == KAVLO_ROW_INDICES ? "indices" : c->layout == KAVLO_ROW_RGB ? "rgb" : "rgba";
    encode[4] = raw.s;
    encode[5] = c->layout == KAVLO_ROW_INDICES ? palette.s : "-";
    encode[6] = png->s;
    encode[7] = NULL;
    run_pillow(encode);

    options[n++] = "--to-picture";
    if (c->mode >= 0) {
        options[n++] = "-m";
        options[n++] = modes[c->mode];
    }
    if (c->nearest) options[n++] = "--nearest";
    options[n] = NULL;
    remove(pic->s);
    /* --quiet would keep the nearest line back: run without it. */
    {
        const char *argv[10];
        char *err = NULL, *last;
        int a = 0;
        argv[a++] = kavlo_program();
        for (n = 0; options[n]; n++) argv[a++] = options[n];
        argv[a++] = png->s;
        argv[a++] = pic->s;
        argv[a] = NULL;
        status = run_child(argv, NULL, NULL, &err);
        last = last_line(err);
        message = relabel(last, png->s, "image");
        free(last);
        free(err);
    }
    *line = message;
    return status;
}

static void check_encodings(kavlo_ctx *ctx, const path *pic, const char *what) {
    size_t k;
    for (k = 0; k < format_case_count; k++) {
        const format_case *f = &format_cases[k];
        path out = work_path("made.out");
        const char *options[3];
        void *data = NULL;
        size_t size = 0;
        bytes want;
        options[0] = f->option;
        options[1] = f->variant;
        options[2] = NULL;
        CHECK(run_kavlo(NULL, options, pic->s, out.s, NULL, NULL) == 0, "%s: kavlo %s of the picture failed", what,
              f->option);
        want = read_file(out.s);
        CHECK_STATUS(kavlo_encode_memory(ctx, f->format, NULL, &data, &size), KAVLO_OK, say("%s: %s", what, f->name));
        CHECK_BYTES(data, size, want.data, want.size, say("%s: %s against kavlo %s of the picture", what, f->name,
                                                         f->option));
        kavlo_free(data);
        bytes_free(&want);
    }
}

static void check_made(kavlo_ctx *ctx, const struct make_case *c, const bytes *pic_bytes, const path *pic,
                       const char *line, const char *what) {
    kavlo_info info;
    long changed = 0;
    void *data = NULL;
    size_t size = 0;
    bytes stored = {NULL, 0};
    uint8_t *row;
    size_t row_size;
    int status, round;

    CHECK(pic_bytes->size > 10 && pic_bytes->data[8] == c->want_mode, "%s: the command line wrote mode %d, wanted %d",
          what, pic_bytes->size > 10 ? pic_bytes->data[8] : -1, c->want_mode);
    info.struct_size = sizeof info;
    if (!CHECK_STATUS(kavlo_get_info(ctx, &info), KAVLO_OK, say("%s: kavlo_get_info", what))) return;
    CHECK(info.mode == c->want_mode && info.has_header && info.width == c->width && info.height == c->height,
          "%s: mode %d, header %d, %d x %d", what, info.mode, info.has_header, info.width, info.height);
    CHECK(info.file_bytes == (int64_t)pic_bytes->size && info.missing_bytes == 0,
          "%s: file_bytes %lld (the picture's %zu), missing_bytes %lld", what, (long long)info.file_bytes,
          pic_bytes->size, (long long)info.missing_bytes);
    if (c->nearest) {
        CHECK(sscanf(line, "image: %ld pixel", &changed) == 1, "%s: no nearest line: %s", what, line);
    }
    CHECK(info.pixels_changed == changed, "%s: pixels_changed %lld, the command line's %ld", what,
          (long long)info.pixels_changed, changed);

    for (round = 1; round <= 2; round++) {
        status = kavlo_encode_memory(ctx, KAVLO_FORMAT_PICTURE, NULL, &data, &size);
        CHECK_STATUS(status, KAVLO_OK, say("%s: KAVLO_FORMAT_PICTURE", what));
        CHECK_BYTES(data, size, pic_bytes->data, pic_bytes->size,
                    say("%s: KAVLO_FORMAT_PICTURE, round %d, against --to-picture's", what, round));
        kavlo_free(data);
    }

    row_size = kavlo_row_size(ctx, KAVLO_ROW_STORED);
    row = must_alloc(row_size);
    while ((status = kavlo_read_row(ctx, KAVLO_ROW_STORED, row, row_size)) == KAVLO_OK)
        bytes_append(&stored, row, row_size);
    CHECK_STATUS(status, KAVLO_DONE, say("%s: the rows' end", what));
    if (pic_bytes->size >= 10)
        CHECK_BYTES(stored.data, stored.size, pic_bytes->data + 10, pic_bytes->size - 10,
                    say("%s: the stored rows against --to-picture's", what));
    free(row);
    bytes_free(&stored);
    check_encodings(ctx, pic, what);
}

static void check_case(const struct make_case *c, size_t index) {
    path png = work_path("made%zu.png", index), pic = work_path("made%zu.pic", index);
    kavlo_make_options options;
    kavlo_ctx *ctx = NULL;
    char *line = NULL;
    image im;
    int status;
    make_image(c, index, &im);
    status = command_line(c, &im, &png, &pic, &line);
    CHECK(status == (c->status == KAVLO_OK ? 0 : 1), "%s: kavlo --to-picture exits %d: %s", c->name, status, line);

    kavlo_make_options_init(&options);
    options.mode = c->mode;
    options.nearest = c->nearest;
    status = kavlo_make(&im.image, &options, &ctx);
    CHECK_STATUS(status, c->status, c->name);
    if (c->status == KAVLO_OK) {
        bytes pic_bytes = read_file(pic.s);
        CHECK_TEXT(kavlo_last_message(ctx), "", say("%s: the message", c->name));
        if (status == KAVLO_OK && pic_bytes.data) check_made(ctx, c, &pic_bytes, &pic, line, c->name);
        bytes_free(&pic_bytes);
    } else {
        /* The command line's line, its hint in the library's words: the
         * fields of kavlo_make_options, never an option. */
        const char *message = kavlo_last_message(ctx);
        CHECK_TEXT(message, line, say("%s: against the command line", c->name));
        CHECK(!strstr(message, "--nearest") && !strstr(message, "-m "), "%s: the hint names an option: %s", c->name,
              message);
    }
    kavlo_close(ctx);
    free(line);
    free_image(&im);
}

/* What kavlo_make refuses before it looks at a pixel: null and unknown
 * arguments (KAVLO_EINVAL), sizes no screen picture has (KAVLO_EIMAGE, as
 * the command line refuses an image of them), a mode no picture has, as
 * the command line's -m. */
static void check_arguments(void) {
    static const uint8_t pixels[4 * 3 * 2] = {0};
    kavlo_image good, im;
    kavlo_make_options options;
    kavlo_ctx *ctx = NULL;
    char *line = NULL, *err = NULL;
    const char *argv[6];
    size_t i;
    static const struct {
        const char *name;
        int width, height, layout;
        int null_pixels;
        size_t stride;
        int null_palette, palette_size;
        size_t struct_size;
        int status;
    } bad[] = {
        {"layout 0", 4, 2, 0, 0, 12, 0, 4, sizeof(kavlo_image), KAVLO_EINVAL},
        {"layout STORED", 4, 2, KAVLO_ROW_STORED, 0, 12, 0, 4, sizeof(kavlo_image), KAVLO_EINVAL},
        {"layout 5", 4, 2, 5, 0, 12, 0, 4, sizeof(kavlo_image), KAVLO_EINVAL},
        {"no pixels", 4, 2, KAVLO_ROW_RGB, 1, 12, 0, 4, sizeof(kavlo_image), KAVLO_EINVAL},
        {"a stride shorter than a row", 4, 2, KAVLO_ROW_RGB, 0, 11, 0, 4, sizeof(kavlo_image), KAVLO_EINVAL},
        {"indices without a palette", 4, 2, KAVLO_ROW_INDICES, 0, 4, 1, 4, sizeof(kavlo_image), KAVLO_EINVAL},
        {"a palette of 0 colours", 4, 2, KAVLO_ROW_INDICES, 0, 4, 0, 0, sizeof(kavlo_image), KAVLO_EINVAL},
        {"a palette of 257 colours", 4, 2, KAVLO_ROW_INDICES, 0, 4, 0, 257, sizeof(kavlo_image), KAVLO_EINVAL},
        {"struct_size 0", 4, 2, KAVLO_ROW_RGB, 0, 12, 0, 4, 0, KAVLO_EINVAL},
        {"width 0", 0, 2, KAVLO_ROW_RGB, 0, 12, 0, 4, sizeof(kavlo_image), KAVLO_EIMAGE},
        {"height 0", 4, 0, KAVLO_ROW_RGB, 0, 12, 0, 4, sizeof(kavlo_image), KAVLO_EIMAGE},
        {"height 32768", 4, 32768, KAVLO_ROW_RGB, 0, 12, 0, 4, sizeof(kavlo_image), KAVLO_EIMAGE},
    };

    memset(&good, 0, sizeof good);
    good.struct_size = sizeof good;
    good.palette = four;
    good.pixels = pixels;

    kavlo_make_options_init(NULL);
    memset(&options, 0xA5, sizeof options);
    kavlo_make_options_init(&options);
    CHECK(options.struct_size == sizeof options && options.mode == KAVLO_MODE_AUTO && options.nearest == 0,
          "kavlo_make_options_init's defaults");
    im = good;
    im.width = 4;
    im.height = 2;
    im.layout = KAVLO_ROW_RGB;
    im.stride = 12;
    CHECK_STATUS(kavlo_make(NULL, NULL, &ctx), KAVLO_EINVAL, "kavlo_make(NULL, ...)");
    CHECK(ctx == NULL, "kavlo_make(NULL, ...) gave a context");
    CHECK_STATUS(kavlo_make(&im, NULL, NULL), KAVLO_EINVAL, "kavlo_make without ctx");
    /* Null options are the defaults; all-black pixels make 2 colours. */
    CHECK_STATUS(kavlo_make(&im, NULL, &ctx), KAVLO_OK, "kavlo_make with null options");
    kavlo_close(ctx);
    ctx = NULL;

    for (i = 0; i < sizeof bad / sizeof bad[0]; i++) {
        im = good;
        im.width = bad[i].width;
        im.height = bad[i].height;
        im.layout = bad[i].layout;
        im.stride = bad[i].stride;
        im.struct_size = bad[i].struct_size;
        im.palette_size = bad[i].palette_size;
        if (bad[i].null_pixels) im.pixels = NULL;
        if (bad[i].null_palette) im.palette = NULL;
        CHECK_STATUS(kavlo_make(&im, NULL, &ctx), bad[i].status, bad[i].name);
        kavlo_close(ctx);
        ctx = NULL;
    }

    /* A mode to-picture cannot write: the command line's refusal, in the
     * library's words. */
    argv[0] = kavlo_program();
    argv[1] = "--to-picture";
    argv[2] = "-m";
    argv[3] = "5";
    argv[4] = NULL;
    CHECK(run_child(argv, NULL, NULL, &err) != 0, "kavlo --to-picture -m 5 succeeded");
    {
        char *last = last_line(err);
        line = library_words(last);
        free(last);
    }
    im = good;
    im.width = 4;
    im.height = 2;
    im.layout = KAVLO_ROW_RGB;
    im.stride = 12;
    kavlo_make_options_init(&options);
    options.mode = 5;
    CHECK_STATUS(kavlo_make(&im, &options, &ctx), KAVLO_EINVAL, "kavlo_make, mode 5");
    CHECK_TEXT(kavlo_last_message(ctx), line, "kavlo_make, mode 5, against --to-picture -m 5");
    kavlo_close(ctx);
    ctx = NULL;
    options.mode = -2;
    CHECK_STATUS(kavlo_make(&im, &options, &ctx), KAVLO_EINVAL, "kavlo_make, mode -2");
    kavlo_close(ctx);
    ctx = NULL;
    options.struct_size = 0;
    options.mode = KAVLO_MODE_AUTO;
    CHECK_STATUS(kavlo_make(&im, &options, &ctx), KAVLO_EINVAL, "kavlo_make, options of struct_size 0");
    kavlo_close(ctx);
    ctx = NULL;
    /* Options of an older size that ends before `nearest`: the mode is read,
     * nearest never, so a colour outside the mode is refused. */
    {
        static const uint8_t red[4 * 3 * 2] = {255, 0, 0, 255, 0, 0};
        kavlo_make_options_init(&options);
        options.mode = 2;
        options.nearest = 1;
        options.struct_size = offsetof(kavlo_make_options, nearest);
        im.pixels = red;
        CHECK_STATUS(kavlo_make(&im, &options, &ctx), KAVLO_EIMAGE, "kavlo_make, options up to the mode");
        kavlo_close(ctx);
        ctx = NULL;
    }
    free(line);
    free(err);
}

int main(void) {
    size_t i;
    for (i = 0; i < sizeof cases / sizeof cases[0]; i++) check_case(&cases[i], i);
    check_arguments();
    return test_finish("make");
}
