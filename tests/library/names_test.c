/* Inputs named in messages: kavlo_open_path names its file as the kavlo
 * program names it, in every failure, the opening's (a missing file, a
 * folder, another format, a dump without -m) and the rows' (a picture cut
 * short), each line the program's own for the same name; its file is read
 * as a FILE*'s and closed with the context. kavlo_set_name gives any
 * context's input a name of the caller's for later messages, copied, and
 * refuses a null context or name and a failed context. */
#include "support.h"

#include <dirent.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

/* The program's last line on standard error for `kavlo --quiet OPTIONS... NAME [OUT]`. */
static char *program_line(const char *option, const char *name, const char *out, int *status) {
    const char *argv[6];
    char *err = NULL, *line;
    int n = 0;
    argv[n++] = kavlo_program();
    argv[n++] = "--quiet";
    argv[n++] = option;
    argv[n++] = name;
    if (out) argv[n++] = out;
    argv[n] = NULL;
    *status = run_child(argv, NULL, NULL, &err);
    line = last_line(err ? err : "");
    free(err);
    return line;
}

/* The descriptors this process has open. */
static int open_descriptors(void) {
    int count = 0;
    DIR *d = opendir("/proc/self/fd");
    struct dirent *e;
    if (!d) return -1;
    while ((e = readdir(d)) != NULL)
        if (e->d_name[0] != '.') count++;
    closedir(d);
    return count;
}

/* Reads every row; the status after the last. */
static int read_all_rows(kavlo_ctx *ctx) {
    uint8_t row[4 * 512]; /* RGBA of the widest picture here, the test card's 512 pixels */
    int status;
    while ((status = kavlo_read_row(ctx, KAVLO_ROW_RGBA, row, sizeof row)) == KAVLO_OK) {
    }
    return status;
}

/* Files of the cases, made in the work folder, which is the current one. */
static void make_files(void) {
    bytes card = read_file(source_path("examples/testcard.pic").s);
    static const uint8_t png[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    uint8_t dump[3 * 128 + 5]; /* three lines and a part */
    if (!card.data) {
        fprintf(stderr, "cannot read the test card\n");
        exit(2);
    }
    if (mkdir("pics", 0777) != 0) {
        perror("pics");
        exit(2);
    }
    write_file("pics/card.pic", card.data, card.size);
    write_file("pics/short.pic", card.data, 1000);
    write_file("pics/photo.pic", png, sizeof png);
    random_fill(dump, sizeof dump, 11);
    dump[0] = 0x31;
    write_file("pics/dump.bin", dump, sizeof dump);
    write_file("pics/bad\033name.pic", card.data, 600);
    bytes_free(&card);
}

/* Each name opened by path: the opening's status, then (once open) the
 * rows' status; the message after, against the program's for the name
 * (`kavlo -p NAME out.png`, or --batch's for a dump without -m). */
static const struct named {
    const char *name;
    int open_status;
    int rows_status;
    int batch;
} named[] = {
    {"pics/card.pic", KAVLO_OK, KAVLO_DONE, 0},
    {"pics/short.pic", KAVLO_OK, KAVLO_ETRUNCATED, 0},
    {"pics/bad\033name.pic", KAVLO_OK, KAVLO_ETRUNCATED, 0},
    {"pics/missing.pic", KAVLO_EREAD, 0, 0},
    {"pics", KAVLO_EREAD, 0, 0},
    {"pics/photo.pic", KAVLO_EREFUSED, 0, 0},
    {"pics/dump.bin", KAVLO_EREFUSED, 0, 1},
};

static void check_open_path(void) {
    size_t i;
    for (i = 0; i < sizeof named / sizeof named[0]; i++) {
        const struct named *n = &named[i];
        int program_status, status, before = open_descriptors();
        char *want;
        kavlo_ctx *ctx = NULL;
        if (n->batch) {
            /* --batch's last line is its count; the item's is the first. */
            const char *argv[] = {NULL, "--batch", "-p", NULL, NULL};
            char *err = NULL, *end;
            argv[0] = kavlo_program();
            argv[3] = n->name;
            program_status = run_child(argv, NULL, NULL, &err);
            end = err ? strchr(err, '\n') : NULL;
            if (end) *end = '\0';
            /* In the library's words: the setting it names is its own. */
            want = library_words(err ? err : "");
            free(err);
        } else {
            want = program_line("-p", n->name, "out.png", &program_status);
        }
        CHECK(program_status == (n->rows_status == KAVLO_DONE ? 0 : 1), "%s: kavlo exits %d", n->name,
              program_status);
        if (n->rows_status == KAVLO_DONE) want[0] = '\0';
        status = kavlo_open_path(n->name, KAVLO_MODE_AUTO, &ctx);
        CHECK_STATUS(status, n->open_status, say("%s: kavlo_open_path", n->name));
        CHECK(ctx != NULL, "%s: no context", n->name);
        if (ctx && status == KAVLO_OK) {
            bytes got = {NULL, 0};
            bytes png;
            CHECK_STATUS(read_all_rows(ctx), n->rows_status, say("%s: the rows", n->name));
            /* The file is read again from its start, for an encoding the
             * program's bytes. */
            CHECK_STATUS(kavlo_encode_callback(ctx, KAVLO_FORMAT_PNG, NULL, bytes_write, &got),
                         n->rows_status == KAVLO_DONE ? KAVLO_OK : KAVLO_EFAILED, say("%s: PNG", n->name));
            png = read_file("out.png");
            if (n->rows_status == KAVLO_DONE)
                CHECK_BYTES(got.data, got.size, png.data, png.size, say("%s: against kavlo -p", n->name));
            bytes_free(&got);
            bytes_free(&png);
        }
        if (ctx) CHECK_TEXT(kavlo_last_message(ctx), want, say("%s: the message", n->name));
        kavlo_close(ctx);
        CHECK(open_descriptors() == before, "%s: %d descriptors open after kavlo_close, %d before", n->name,
              open_descriptors(), before);
        remove("out.png");
        free(want);
    }
    CHECK_STATUS(kavlo_open_path(NULL, KAVLO_MODE_AUTO, &(kavlo_ctx *){NULL}), KAVLO_EINVAL, "a null path");
    CHECK_STATUS(kavlo_open_path("pics/card.pic", KAVLO_MODE_AUTO, NULL), KAVLO_EINVAL, "a null ctx");
}

/* kavlo_set_name: later messages of each opener's context, and a made
 * picture's, take the name; the name is copied. */
static void check_set_name(void) {
    bytes card = read_file("pics/short.pic");
    int program_status, opener;
    char *want = program_line("-p", "pics/short.pic", "out.png", &program_status);
    char given[32]; /* "pics/short.pic" and its end */
    for (opener = 0; opener < OPENERS; opener++) {
        opened o;
        bytes got = {NULL, 0};
        const char *what = opener_name(opener);
        open_input(&o, opener, &card, KAVLO_MODE_AUTO, "short.in");
        if (!CHECK_STATUS(o.status, KAVLO_OK, say("%s: open", what))) {
            close_input(&o);
            continue;
        }
        strcpy(given, "pics/short.pic");
        CHECK_STATUS(kavlo_set_name(o.ctx, given), KAVLO_OK, say("%s: kavlo_set_name", what));
        CHECK_STATUS(kavlo_set_name(o.ctx, NULL), KAVLO_EINVAL, say("%s: a null name", what));
        memset(given, 'x', sizeof given - 1); /* the library keeps its own copy */
        CHECK_STATUS(kavlo_encode_callback(o.ctx, KAVLO_FORMAT_GIF, NULL, bytes_write, &got), KAVLO_ETRUNCATED,
                     say("%s: a short picture's GIF", what));
        CHECK_TEXT(kavlo_last_message(o.ctx), want, say("%s: the message names the file", what));
        /* A failed context keeps its message and takes no name. */
        CHECK_STATUS(kavlo_set_name(o.ctx, "other.pic"), KAVLO_EFAILED, say("%s: a failed context", what));
        CHECK_TEXT(kavlo_last_message(o.ctx), want, say("%s: the message after", what));
        bytes_free(&got);
        close_input(&o);
    }
    CHECK_STATUS(kavlo_set_name(NULL, "a.pic"), KAVLO_EINVAL, "a null context");
    free(want);
    bytes_free(&card);
}

int main(void) {
    if (chdir(getenv("KAVLO_WORK")) != 0) {
        perror("KAVLO_WORK");
        return 2;
    }
    make_files();
    check_open_path();
    check_set_name();
    return test_finish("names");
}
