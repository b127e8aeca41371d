/* What the C tests of libkavlo share: checks that count failures and say
 * where, files and bytes, the kavlo program and the Pillow helper run as
 * children, the command line's messages, and the table of pictures.
 *
 * Every test is a C99 program linked with the installed libkavlo. The runner
 * (run_tests.sh) passes where things are in the environment:
 *   KAVLO_PROGRAM  the built kavlo program
 *   KAVLO_SOURCE   the source tree (examples/testcard.pic)
 *   KAVLO_PILLOW   the Pillow helper, pillow.py
 *   KAVLO_WORK     a fresh folder for the test's files
 * Include this header first: it asks for POSIX's declarations. */
#ifndef KAVLO_TEST_SUPPORT_H
#define KAVLO_TEST_SUPPORT_H

#ifndef _POSIX_C_SOURCE
#define _POSIX_C_SOURCE 200809L
#endif

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <kavlo.h>

/* ---- Checks ------------------------------------------------------------ */

/* Each failed check prints one line "FILE:LINE: what" and is counted;
 * test_finish() prints the count and gives the program's exit status. */
void check_at(int ok, const char *file, int line, const char *format, ...);
#define CHECK(ok, ...) check_at((ok) != 0, __FILE__, __LINE__, __VA_ARGS__)

/* A status, named by kavlo_strerror in the failure line. Returns whether it
 * was the one wanted. */
int check_status_at(int got, int want, const char *what, const char *file, int line);
#define CHECK_STATUS(got, want, what) check_status_at((got), (want), (what), __FILE__, __LINE__)

/* Two texts, shown both when they differ. */
int check_text_at(const char *got, const char *want, const char *what, const char *file, int line);
#define CHECK_TEXT(got, want, what) check_text_at((got), (want), (what), __FILE__, __LINE__)

/* Two byte strings: their sizes and the first offset where they differ. */
int check_bytes_at(const void *got, size_t got_size, const void *want, size_t want_size, const char *what,
                   const char *file, int line);
#define CHECK_BYTES(got, got_size, want, want_size, what) \
    check_bytes_at((got), (got_size), (want), (want_size), (what), __FILE__, __LINE__)

/* Prints "NAME: N failed checks" or "NAME: passed"; returns 0 or 1. */
int test_finish(const char *name);

/* A text made like printf's, in a static ring of eight buffers: for the
 * arguments of a check, used before the next eight calls. Longer texts are
 * cut at the buffer's size. A `what` kept across calls goes in a buffer of
 * its own. */
const char *say(const char *format, ...);

/* ---- Memory, bytes and files ------------------------------------------ */

/* malloc that ends the test when memory is out. */
void *must_alloc(size_t size);
char *copy_text(const char *text);

typedef struct bytes {
    uint8_t *data;
    size_t size;
} bytes;

void bytes_free(bytes *b);
void bytes_append(bytes *b, const void *data, size_t size);

/* The whole file, or data null when it cannot be read. */
bytes read_file(const char *path);
/* Ends the test when the file cannot be written. */
void write_file(const char *path, const void *data, size_t size);

/* A path, held by value. 512 bytes hold the work folder's path (mktemp's,
 * under TMPDIR) and a case's file name; a longer path ends the test. */
typedef struct path {
    char s[512];
} path;

/* A path in the work folder, its name made like printf's. */
path work_path(const char *format, ...);
const char *kavlo_program(void);
path source_path(const char *name);

/* A FILE* opened for reading on `b`'s bytes: a regular file in the work
 * folder, named `name`. */
FILE *open_bytes_file(const bytes *b, const char *name);

/* ---- Children ---------------------------------------------------------- */

/* Runs argv (null-ended; argv[0] a path) with standard input from
 * `in_path` (null: /dev/null) and standard output into `out_path` (null:
 * /dev/null); returns its exit status, or -1 when it did not exit. When
 * `err_text` is not null it receives standard error's text (release it
 * with free). */
int run_child(const char *const *argv, const char *in_path, const char *out_path, char **err_text);

/* Runs the Pillow helper, pillow.py, with the arguments (null-ended) under
 * /usr/bin/python3; ends the test when it fails, as then nothing can be
 * compared. */
void run_pillow(const char *const *args);

/* The last line of a text, without its newline, in a new block. */
char *last_line(const char *text);

/* The command line's message as the library words it: "LABEL: ..." becomes
 * "LIBRARY_LABEL: ..." ("input", "output", "image"), another line keeps its
 * start, and the options it names become the library's arguments and fields
 * (library_words). Release it with free. */
char *relabel(const char *line, const char *label, const char *library_label);

/* `line` with each of the command line's words for a setting (a hint's
 * --nearest, -m 0, "without -m"; a dump's "(from -m)") replaced by the
 * library's, and a leading "-m N" (a mode refused) by "mode N". Release it
 * with free. */
char *library_words(const char *line);

struct picture_case;

/* Runs `kavlo --quiet [-m N] OPTIONS... [IN [OUT]]` (OPTIONS null-ended; the
 * -m of the case `pc` when it is a dump given a mode; pc may be null), its
 * standard input from the file `standard_input` (null: /dev/null); returns
 * its exit status. When `message` is not null it receives the last line
 * kavlo printed on standard error with its input's label (IN, or "standard
 * input") made the library's "input" (release it with free): the failure
 * line of a conversion. */
int run_kavlo(const struct picture_case *pc, const char *const *options, const char *in, const char *out,
              const char *standard_input, char **message);

/* ---- The command line's --info ---------------------------------------- */

/* The number after "\"key\":" in a JSON line of --info; `found` says whether
 * it was there (a boolean counts as 0 or 1). */
long long json_number(const char *json, const char *key, int *found);

/* ---- Pictures ---------------------------------------------------------- */

/* A deterministic generator of bytes, so every run sees the same pictures. */
uint32_t next_random(uint32_t *state);
void random_fill(uint8_t *data, size_t size, uint32_t seed);

/* The fewest bytes a stored row of `width` pixels takes in header mode `mode`. */
int least_bytes_per_line(int width, int mode);

/* A header of the given fields and `rows` after it. */
bytes make_picture(int width, int height, int bytes_per_line, int mode, const uint8_t *rows, size_t rows_size);

/* One input of the table: a picture with its header, whole or cut short, a
 * headerless dump, or the bundled test card. Random rows are asymmetric, so
 * a flipped, mirrored or colour-swapped reading does not pass. */
typedef struct picture_case {
    const char *name;
    bytes data;
    int headerless_mode;  /* KAVLO_MODE_AUTO, or the -m the command line is given */
    int truncated;        /* has the header and ends before its last row */
} picture_case;

/* The table; `count` receives its length. Built once. */
const picture_case *picture_table(size_t *count);

/* The command line's options before the file names for a case: "-m N" for
 * a dump given a mode, nothing otherwise. Fills argv from `at` and returns
 * the next free index. */
int add_mode_option(const char **argv, int at, const picture_case *pc);

/* ---- Openers ----------------------------------------------------------- */

/* The three ways in. */
enum opener { OPEN_MEMORY, OPEN_FILE, OPEN_STREAM };
#define OPENERS 3
const char *opener_name(int opener);

/* A read callback over bytes, handing out at most `chunk` bytes a call (the
 * reads of a pipe come in pieces); it fails with `fail_errno` once
 * `fail_at` bytes have been read when fail_at is not negative. */
typedef struct stream_source {
    const uint8_t *data;
    size_t size, at, chunk;
    long fail_at;
    int fail_errno;
    int calls_after_end;  /* calls made after it returned 0 or -1 */
    int ended;
} stream_source;

void stream_source_init(stream_source *s, const bytes *b, size_t chunk);
long stream_read(void *user, void *buffer, size_t size);

/* An open input: the context, with what it reads from, closed together. */
typedef struct opened {
    kavlo_ctx *ctx;
    int status;
    FILE *file;
    stream_source stream;
} opened;

/* Opens `b` through `opener` (its file named `name` for OPEN_FILE). */
void open_input(opened *o, int opener, const bytes *b, int headerless_mode, const char *name);
void close_input(opened *o);

/* ---- Encoding ---------------------------------------------------------- */

/* The formats, with the command line's options that write them. */
typedef struct format_case {
    int format;
    const char *name;
    const char *option;   /* -x, -b, ... */
    const char *variant;  /* -T's argument, or null */
} format_case;

extern const format_case format_cases[];
extern const size_t format_case_count;

/* A write callback that appends to a `bytes`. */
int bytes_write(void *user, const void *data, size_t size);

#endif
