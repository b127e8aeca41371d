/* libkavlo timed as a program that links it would use it: opens a picture
 * file, then either encodes it into a file as `kavlo OPTION IN OUT` does, or
 * reads every row in one layout (the cost a viewer pays).
 *
 *   library_bench encode OPTION IN OUT   OPTION: -x -b -g -p -s -t -Tp -Tn
 *   library_bench rows LAYOUT IN         LAYOUT: indices rgb rgba stored
 *
 * Exits 1, with the library's message, when anything fails. */
#include <kavlo.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int fail(kavlo_ctx *ctx, int status) {
    fprintf(stderr, "library_bench: %s (%s)\n", kavlo_last_message(ctx), kavlo_strerror(status));
    kavlo_close(ctx);
    return 1;
}

static int format_of(const char *option) {
    static const struct { const char *option; int format; } formats[] = {
        {"-x", KAVLO_FORMAT_PCX}, {"-b", KAVLO_FORMAT_BMP}, {"-g", KAVLO_FORMAT_GIF},
        {"-p", KAVLO_FORMAT_PNG}, {"-s", KAVLO_FORMAT_EPS}, {"-t", KAVLO_FORMAT_TIFF_LZW},
        {"-Tp", KAVLO_FORMAT_TIFF_PACKBITS}, {"-Tn", KAVLO_FORMAT_TIFF_NONE},
    };
    for (size_t i = 0; i < sizeof formats / sizeof formats[0]; i++)
        if (strcmp(option, formats[i].option) == 0) return formats[i].format;
    return 0;
}

static int layout_of(const char *name) {
    static const char *const names[] = {"indices", "rgb", "rgba", "stored"};
    for (int i = 0; i < 4; i++)
        if (strcmp(name, names[i]) == 0) return KAVLO_ROW_INDICES + i;
    return 0;
}

int main(int argc, char **argv) {
    const int encode = argc == 5 && strcmp(argv[1], "encode") == 0;
    const int rows = argc == 4 && strcmp(argv[1], "rows") == 0;
    const int choice = encode ? format_of(argv[2]) : rows ? layout_of(argv[2]) : 0;
    if (!choice) {
        fprintf(stderr, "usage: library_bench encode OPTION IN OUT | rows LAYOUT IN\n");
        return 2;
    }
    FILE *in = fopen(argv[3], "rb");
    if (!in) {
        perror(argv[3]);
        return 1;
    }
    kavlo_ctx *ctx;
    int status = kavlo_open_file(in, KAVLO_MODE_AUTO, &ctx);
    if (status != KAVLO_OK) return fail(ctx, status);
    if (encode) {
        FILE *out = fopen(argv[4], "wb");
        if (!out) {
            perror(argv[4]);
            return 1;
        }
        status = kavlo_encode_file(ctx, choice, NULL, out);
        if (fclose(out) != 0 && status == KAVLO_OK) status = KAVLO_EWRITE;
        if (status != KAVLO_OK) return fail(ctx, status);
    } else {
        const size_t size = kavlo_row_size(ctx, choice);
        unsigned char *row = malloc(size ? size : 1);
        if (!row) return 1;
        while ((status = kavlo_read_row(ctx, choice, row, size)) == KAVLO_OK) {
        }
        free(row);
        if (status != KAVLO_DONE) return fail(ctx, status);
    }
    kavlo_close(ctx);
    fclose(in);
    return 0;
}
