/* pic2ppm: a screen picture into a binary PPM file, through libkavlo.
 *
 *     pic2ppm [-m MODE] IN.pic OUT.ppm
 *
 * IN.pic or OUT.ppm may be "-" for standard input or output. -m gives the
 * colour mode of a headerless dump, 0 (4 colours), 2 or 8, as kavlo's -m
 * does; without it a dump is refused, as kavlo --batch refuses one. A failure prints one line on standard error, the line kavlo itself
 * would print, and exits with status 1 (2 for a wrong command line); a
 * named output is then removed, so no half-written PPM is left behind.
 *
 * Build it against the installed library:
 *
 *     cc -std=c99 -o pic2ppm pic2ppm.c $(pkg-config --cflags --libs kavlo)
 *
 * A PPM (P6) is a short text header, "P6", the width, the height and the
 * largest sample value (255), then the rows top first, three bytes a pixel:
 * red, green and blue. libkavlo gives every row in exactly that layout
 * (KAVLO_ROW_RGB), so the program only writes the header and copies rows.
 */
#include <kavlo.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static const char usage[] = "usage: pic2ppm [-m MODE] IN.pic OUT.ppm  (\"-\": standard input/output)\n";

/* Prints the line for a failed call. The context's message is the whole
 * line kavlo would print ("input: input ends 6 bytes before the end of the
 * picture"); without a context (it could not even be made) or without a
 * message, the status's name is all there is to say. */
static void report(const kavlo_ctx *ctx, int status)
{
    const char *message = kavlo_last_message(ctx);
    if (message[0] == '\0')
        message = kavlo_strerror(status);
    fprintf(stderr, "pic2ppm: %s\n", message);
}

/* Writes the PPM header and every row; returns KAVLO_OK, or the status
 * that stopped it. KAVLO_ETRUNCATED counts as a failure here: all rows have
 * been written then (those past the input's end as kavlo converts them),
 * but the picture is not the whole one its header promises. */
static int write_ppm(kavlo_ctx *ctx, FILE *out)
{
    kavlo_info info;
    info.struct_size = sizeof info;  /* the fields this program knows of */
    int status = kavlo_get_info(ctx, &info);
    if (status != KAVLO_OK)
        return status;

    size_t size = kavlo_row_size(ctx, KAVLO_ROW_RGB);  /* width * 3 bytes */
    unsigned char *row = malloc(size);
    if (row == NULL)
        return KAVLO_ENOMEM;

    fprintf(out, "P6\n%d %d\n255\n", info.width, info.height);
    while ((status = kavlo_read_row(ctx, KAVLO_ROW_RGB, row, size)) == KAVLO_OK)
        fwrite(row, 1, size, out);
    free(row);
    /* KAVLO_DONE: every row has been read. Anything else is a failure, the
     * rows cut short (KAVLO_ETRUNCATED) or the input unreadable. */
    return status == KAVLO_DONE ? KAVLO_OK : status;
}

/* Writes the PPM to the file `name` ("-": standard output); returns 0, or 1
 * after printing why it failed. A named file that is not complete is
 * removed. */
static int write_output(kavlo_ctx *ctx, const char *name)
{
    int to_stdout = strcmp(name, "-") == 0;
    FILE *out = to_stdout ? stdout : fopen(name, "wb");
    if (out == NULL) {
        perror(name);
        return 1;
    }
    int failed = 0;
    int status = write_ppm(ctx, out);
    if (status != KAVLO_OK) {
        report(ctx, status);
        failed = 1;
    }
    /* The rows were written with plain fwrite calls: a full disk shows only
     * now, in the stream's error flag or in the last flush. */
    if (fflush(out) != 0 || ferror(out)) {
        if (!failed)
            perror(name);
        failed = 1;
    }
    if (!to_stdout) {
        if (fclose(out) != 0 && !failed) {
            perror(name);
            failed = 1;
        }
        if (failed)
            remove(name);
    }
    return failed;
}

int main(int argc, char **argv)
{
    int mode = KAVLO_MODE_AUTO;  /* a picture with the header only: dumps and other formats refused */
    int arg = 1;
    if (arg < argc && strcmp(argv[arg], "-m") == 0) {
        if (arg + 1 >= argc || (strcmp(argv[arg + 1], "0") != 0 && strcmp(argv[arg + 1], "2") != 0 &&
                                strcmp(argv[arg + 1], "8") != 0)) {
            fprintf(stderr, "pic2ppm: -m takes 0, 2 or 8\n%s", usage);
            return 2;
        }
        mode = atoi(argv[arg + 1]);
        arg += 2;
    }
    if (argc - arg != 2) {
        fputs(usage, stderr);
        return 2;
    }
    const char *in_name = argv[arg];
    const char *out_name = argv[arg + 1];

    FILE *in = strcmp(in_name, "-") == 0 ? stdin : fopen(in_name, "rb");
    if (in == NULL) {
        perror(in_name);
        return 1;
    }

    /* Opening reads and checks the header: a picture libkavlo refuses
     * fails here, before any output file is made. On a failure ctx is a
     * failed context that holds the message, or null; kavlo_close takes
     * either. */
    kavlo_ctx *ctx = NULL;
    int status = kavlo_open_file(in, mode, &ctx);
    int failed;
    if (status == KAVLO_OK) {
        failed = write_output(ctx, out_name);
    } else {
        report(ctx, status);
        failed = 1;
    }
    kavlo_close(ctx);
    if (in != stdin)
        fclose(in);
    return failed;
}
