/*
 * Shared support for the library's tests, covering checks, files, child processes, reworded
 * messages, generated pictures and ways of opening them. A failed check prints a line and adds to
 * one static counter, and test_finish turns that counter into the exit status 0 or 1. Trouble that
 * leaves nothing to test, such as lack of memory, an unwritable file or a child that cannot start,
 * ends the program at once with status 2 and no summary. Input bytes come from picture_table and
 * go either to open_input, which reaches the library, or through a file to run_kavlo, whose last
 * error line is reworded so that the two can be compared.
 */
#include "support.h"

#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

/* POSIX leaves this declaration to the program. It is passed on to children so that they see the
   same environment as the test. */
extern char **environ;

/* ---- Checks ------------------------------------------------------------ */

static int failures;

/* Counts and reports a failure but returns normally, so one run can show several failed checks.
   The arguments are evaluated even when the check passes, so they must be valid in both cases. */
void check_at(int ok, const char *file, int line, const char *format, ...) {
    va_list args;
    if (ok) return;
    failures++;
    fprintf(stderr, "%s:%d: ", file, line);
    va_start(args, format);
    vfprintf(stderr, format, args);
    va_end(args);
    fputc('\n', stderr);
}

int check_status_at(int got, int want, const char *what, const char *file, int line) {
    check_at(got == want, file, line, "%s: status %d (%s), wanted %d (%s)", what, got, kavlo_strerror(got), want,
             kavlo_strerror(want));
    return got == want;
}

int check_text_at(const char *got, const char *want, const char *what, const char *file, int line) {
    /* A null on either side is a difference, even when both are null, so a missing text cannot
       pass as an expected one. */
    int same = got && want && strcmp(got, want) == 0;
    check_at(same, file, line, "%s:\n  got  \"%s\"\n  want \"%s\"", what, got ? got : "(null)",
             want ? want : "(null)");
    return same;
}

/* Compares sizes and contents, and on failure reports the first offset that differs. Got 01 02 03
   against wanted 01 02 09 04: common is 3, the scan stops at 2, and the line says 3 bytes, wanted
   4, first difference at byte 2: 0x03, wanted 0x09. */
int check_bytes_at(const void *got, size_t got_size, const void *want, size_t want_size, const char *what,
                   const char *file, int line) {
    const uint8_t *g = got, *w = want;
    size_t common = got_size < want_size ? got_size : want_size, at = 0;
    /* Two empty strings are equal whatever their pointers are. Testing common first keeps memcmp
       from being given null pointers. */
    if (got_size == want_size && (common == 0 || memcmp(g, w, common) == 0)) return 1;
    /* Nulls must be handled before the scan below, which reads through both pointers. */
    if (!g || !w) {
        check_at(0, file, line, "%s: %s bytes", what, !g ? "no" : "unexpected");
        return 0;
    }
    while (at < common && g[at] == w[at]) at++;
    /* When the scan used up the common part, one string is a prefix of the other and there is no
       byte to show: 4 bytes against 6 gives "the first 4 agree". */
    if (at < common)
        check_at(0, file, line, "%s: %zu bytes, wanted %zu; first difference at byte %zu: 0x%02X, wanted 0x%02X",
                 what, got_size, want_size, at, g[at], w[at]);
    else
        check_at(0, file, line, "%s: %zu bytes, wanted %zu; the first %zu agree", what, got_size, want_size,
                 common);
    return 0;
}

/* Meant as the last call of a test, its result being the program's exit status. The count is
   reduced to 1 because a large count used as a status could wrap round to 0. */
int test_finish(const char *name) {
    if (failures) {
        printf("%s: %d failed check%s\n", name, failures, failures == 1 ? "" : "s");
        return 1;
    }
    printf("%s: passed\n", name);
    return 0;
}

/* Eight buffers of 512 bytes: the arguments of one check use at most three
 * at once, and the longest text (a case's name, an opener's, a layout's
 * or format's and a few words) stays well under 512; vsnprintf cuts
 * anything longer. */
#define RING 8
#define RING_TEXT 512

static char *ring_next(void) {
    static char ring[RING][RING_TEXT];
    static int next;
    char *text = ring[next];
    /* Wraps from 7 to 0, so the ninth call hands out the first buffer again and overwrites its
       text. */
    next = (next + 1) % RING;
    return text;
}

const char *say(const char *format, ...) {
    char *text = ring_next();
    va_list args;
    va_start(args, format);
    vsnprintf(text, RING_TEXT, format, args);
    va_end(args);
    return text;
}

/* ---- Memory, bytes and files ------------------------------------------ */

void *must_alloc(size_t size) {
    /* malloc(0) may return null, which would look like lack of memory. Asking for one byte keeps
       null as a sign of failure alone. */
    void *block = malloc(size ? size : 1);
    if (!block) {
        fprintf(stderr, "out of memory\n");
        exit(2);
    }
    return block;
}

char *copy_text(const char *text) {
    /* The terminator is counted, so the memcpy below copies it too. */
    size_t n = strlen(text) + 1;
    char *copy = must_alloc(n);
    memcpy(copy, text, n);
    return copy;
}

/* Leaves the value empty but usable: it can be appended to again, and a second call does no harm. */
void bytes_free(bytes *b) {
    free(b->data);
    b->data = NULL;
    b->size = 0;
}

/* Grows the block to fit and adds the data at its end. The value must start as {NULL, 0} or come
   from an earlier append, and `data` must not point into the same block, which realloc may move. */
void bytes_append(bytes *b, const void *data, size_t size) {
    uint8_t *grown;
    if (size == 0) {
        /* An append of nothing still makes data non-null while size stays 0. read_file relies on
           this to tell an empty file from one it could not read. */
        if (!b->data) b->data = must_alloc(1);
        return;
    }
    grown = realloc(b->data, b->size + size);
    if (!grown) {
        fprintf(stderr, "out of memory\n");
        exit(2);
    }
    /* The old size is the offset of the new bytes, so it is increased only after the copy. */
    memcpy(grown + b->size, data, size);
    b->data = grown;
    b->size += size;
}

bytes read_file(const char *path) {
    bytes b = {NULL, 0};
    uint8_t block[65536]; /* one fread's worth; bytes_append copies it out */
    size_t got;
    FILE *f = fopen(path, "rb");
    if (!f) return b;
    /* Marks the file as opened before anything is read, so an empty file returns a block with size
       0 rather than null. */
    bytes_append(&b, block, 0);
    while ((got = fread(block, 1, sizeof block, f)) > 0) bytes_append(&b, block, got);
    /* A read error drops the part already read, so the caller gets null and never a shortened
       file. */
    if (ferror(f)) bytes_free(&b);
    fclose(f);
    return b;
}

void write_file(const char *path, const void *data, size_t size) {
    FILE *f = fopen(path, "wb");
    /* The tests run left to right and stop at the first failure. With size 0 the fwrite is
       skipped, so `data` may be null and an empty file is made. fclose is checked because buffered
       bytes may reach the disk only then, and a full disk would show up there. */
    if (!f || (size && fwrite(data, 1, size, f) != size) || fclose(f) != 0) {
        fprintf(stderr, "cannot write %s: %s\n", path, strerror(errno));
        exit(2);
    }
}

/* An empty value is refused like a missing one, since it would give paths that start at the root.
   The text belongs to the environment and must not be freed. */
static const char *environment(const char *name) {
    const char *value = getenv(name);
    if (!value || !*value) {
        fprintf(stderr, "%s is not set; run the tests through run_tests.sh\n", name);
        exit(2);
    }
    return value;
}

static path path_of(const char *folder, const char *name) {
    path p;
    /* snprintf returns the length it needed, without the terminator: 511 characters fit in the 512
       bytes, 512 do not. The cast turns a negative error result into a huge number, which fails
       here too. */
    if ((size_t)snprintf(p.s, sizeof p.s, "%s/%s", folder, name) >= sizeof p.s) {
        fprintf(stderr, "path too long: %s/%s\n", folder, name);
        exit(2);
    }
    return p;
}

path work_path(const char *format, ...) {
    char name[sizeof(path)]; /* a name as long as a whole path fails path_of anyway */
    va_list args;
    va_start(args, format);
    vsnprintf(name, sizeof name, format, args);
    va_end(args);
    return path_of(environment("KAVLO_WORK"), name);
}

const char *kavlo_program(void) { return environment("KAVLO_PROGRAM"); }

path source_path(const char *name) { return path_of(environment("KAVLO_SOURCE"), name); }

/* Writes the bytes, closes the file and opens it again, so reading starts at offset 0. A later
   call with the same name overwrites the file, so inputs open at the same time need different
   names. The caller closes the FILE. */
FILE *open_bytes_file(const bytes *b, const char *name) {
    path p = work_path("%s", name);
    FILE *f;
    write_file(p.s, b->data, b->size);
    f = fopen(p.s, "rb");
    if (!f) {
        fprintf(stderr, "cannot open %s: %s\n", p.s, strerror(errno));
        exit(2);
    }
    return f;
}

/* ---- Children ---------------------------------------------------------- */

int run_child(const char *const *argv, const char *in_path, const char *out_path, char **err_text) {
    /* Each run truncates and reuses this one file, so the text must be read before the next child
       starts, and two children must not run at once. */
    path err_path = work_path("child.stderr");
    posix_spawn_file_actions_t actions;
    pid_t pid;
    int status, failed;
    posix_spawn_file_actions_init(&actions);
    /* The three opens take place in the child, on descriptors 0, 1 and 2, so the test's own
       standard streams stay as they are. */
    posix_spawn_file_actions_addopen(&actions, 0, in_path ? in_path : "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_path ? out_path : "/dev/null",
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.s, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    /* posix_spawn's argv is char *const[]; the child gets its own copy. */
    failed = posix_spawn(&pid, argv[0], &actions, NULL, (char *const *)argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed) {
        /* posix_spawn returns the error number instead of setting errno, hence strerror(failed). */
        fprintf(stderr, "cannot run %s: %s\n", argv[0], strerror(failed));
        exit(2);
    }
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) {
            /* Reached for errors other than EINTR. A wait interrupted by a signal is simply
               repeated, as the child still has to be collected. */
            fprintf(stderr, "waitpid: %s\n", strerror(errno));
            exit(2);
        }
    if (err_text) {
        bytes err = read_file(err_path.s);
        /* Adds the terminator that makes the bytes a C string. If the file could not be read, this
           gives an empty text, so callers get a non-null pointer. */
        bytes_append(&err, "", 1);
        *err_text = (char *)err.data;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

/* The helper's standard output goes to /dev/null, so its results have to come back in files named
   in the arguments. */
void run_pillow(const char *const *args) {
    /* The interpreter, the script, at most encode's 7 arguments and the
     * null: 10 of the 16; a longer list would be cut at 15. */
    const char *argv[16];
    char *err = NULL;
    int n = 0;
    argv[n++] = "/usr/bin/python3";
    argv[n++] = environment("KAVLO_PILLOW");
    while (*args && n < 15) argv[n++] = *args++;
    argv[n] = NULL;
    if (run_child(argv, NULL, NULL, &err) != 0) {
        fprintf(stderr, "pillow.py %s failed:\n%s", argv[2], err);
        exit(2);
    }
    free(err);
}

/* Newlines at the end are skipped first, so "a\nb\n\n" gives "b". An empty text, or one of
   newlines alone, gives an empty string. */
char *last_line(const char *text) {
    size_t end = strlen(text), start;
    char *line;
    while (end > 0 && text[end - 1] == '\n') end--;
    start = end;
    while (start > 0 && text[start - 1] != '\n') start--;
    line = must_alloc(end - start + 1);
    memcpy(line, text + start, end - start);
    line[end - start] = '\0';
    return line;
}

/* The command line's words for its options in messages, and the library's
 * for the same settings, as a caller of kavlo_open_... and kavlo_make sets
 * them. A hint that holds another ends with it: the longer comes first. */
static const struct {
    /* Matched character for character, spaces and punctuation included. If the program's wording
       changes, the entry silently stops matching and the text stays as it was. */
    const char *option, *library;
} setting_words[] = {
    {" (from -m) ", " (from headerless_mode) "},
    {"; give -m to convert headerless dumps", "; give headerless_mode to convert headerless dumps"},
    {"-m 0 --nearest makes it in 4 colours",
     "kavlo_make_options.mode 0 with kavlo_make_options.nearest makes it in 4 colours"},
    {"-m 0 makes it in 4 colours", "kavlo_make_options.mode 0 makes it in 4 colours"},
    {"--nearest makes it in 4 colours", "kavlo_make_options.nearest makes it in 4 colours"},
    {"--nearest moves such colours to the nearest", "kavlo_make_options.nearest moves such colours to the nearest"},
    {", or without -m the picture takes ", ", or kavlo_make_options.mode KAVLO_MODE_AUTO takes "},
    {"; --to-picture reads ", "; kavlo_open_image_memory and kavlo_open_image_file read "},
};

char *library_words(const char *line) {
    char *worded;
    size_t i;
    /* A line that starts this way gets only this change and skips the table. */
    if (strncmp(line, "-m ", 3) == 0) {
        /* Three characters go and five come, plus the terminator: the length grows by 2 + 1. */
        worded = must_alloc(strlen(line) + 3);
        strcpy(worded, "mode ");
        strcat(worded, line + 3);
        return worded;
    }
    worded = copy_text(line);
    for (i = 0; i < sizeof setting_words / sizeof setting_words[0]; i++) {
        /* Replaces the first occurrence of each entry. The search runs on the text as already
           changed, so a replacement must not contain the option text of a later entry. */
        const char *at = strstr(worded, setting_words[i].option);
        if (at) {
            size_t before = (size_t)(at - worded), n = strlen(setting_words[i].option);
            /* The old length without the option, plus the new words and the terminator. " (from
               -m) " has 11 characters and its replacement 24, so such a line grows by 13. */
            char *next = must_alloc(strlen(worded) - n + strlen(setting_words[i].library) + 1);
            memcpy(next, worded, before);
            strcpy(next + before, setting_words[i].library);
            strcat(next, at + n);
            free(worded);
            worded = next;
        }
    }
    return worded;
}

/* Rewords the options first, then swaps the label at the start. With label "a.pic" and library
   label "input", "a.pic: too short" becomes "input: too short". */
char *relabel(const char *line, const char *label, const char *library_label) {
    size_t n = strlen(label);
    char *worded = library_words(line);
    /* The ": " must follow directly, so the label "a" does not match a line that begins "a.pic: ".
       `rest` starts at the colon and keeps it. */
    if (strncmp(worded, label, n) == 0 && strncmp(worded + n, ": ", 2) == 0) {
        const char *rest = worded + n;
        char *relabelled = must_alloc(strlen(library_label) + strlen(rest) + 1);
        strcpy(relabelled, library_label);
        strcat(relabelled, rest);
        free(worded);
        return relabelled;
    }
    return worded;
}

int run_kavlo(const picture_case *pc, const char *const *options, const char *in, const char *out,
              const char *standard_input, char **message) {
    /* The program, -m and its value, at most 5 options, two names and the
     * null: 11 of the 16; a longer list of options would be cut. */
    const char *argv[16];
    char *err = NULL;
    int n = 0, status;
    argv[n++] = kavlo_program();
    argv[n++] = "--quiet";
    if (pc) n = add_mode_option(argv, n, pc);
    while (*options && n < 13) argv[n++] = *options++;
    /* The names are told apart by position alone, so `out` without `in` would be taken as the
       first name. */
    if (in) argv[n++] = in;
    if (out) argv[n++] = out;
    argv[n] = NULL;
    status = run_child(argv, standard_input, NULL, &err);
    if (message) {
        /* The label to replace is the one the program prints: the input's name exactly as passed,
           or "standard input" when there is none. */
        char *line = last_line(err);
        *message = relabel(line, in ? in : "standard input", "input");
        free(line);
    }
    free(err);
    return status;
}

/* ---- The command line's --info ---------------------------------------- */

long long json_number(const char *json, const char *key, int *found) {
    char pattern[64]; /* the longest key, "bytesPerLine", and its quotes and colon */
    const char *at;
    /* The quotes and colon are part of the pattern, so a key does not match inside a longer one.
       The colon must follow the quote directly, and the first match in the text counts. */
    snprintf(pattern, sizeof pattern, "\"%s\":", key);
    at = strstr(json, pattern);
    *found = at != NULL;
    /* A missing key and a stored 0 both return 0; only `found` tells them apart. */
    if (!at) return 0;
    at += strlen(pattern);
    /* strtoll would read both words as 0, so booleans are handled before it. */
    if (strncmp(at, "true", 4) == 0) return 1;
    if (strncmp(at, "false", 5) == 0) return 0;
    return strtoll(at, NULL, 10);
}

/* ---- Pictures ---------------------------------------------------------- */

uint32_t next_random(uint32_t *state) {
    /* xorshift32: any non-zero state. */
    uint32_t x = *state ? *state : 0x9E3779B9u;
    /* The three shifts turn a non-zero state into another non-zero one. Zero would stay zero for
       ever, which is why it is replaced above. */
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return *state = x;
}

void random_fill(uint8_t *data, size_t size, uint32_t seed) {
    size_t i;
    /* Takes the top byte of each state. The seed is a local copy, so the same seed and size give
       the same bytes on each call. */
    for (i = 0; i < size; i++) data[i] = (uint8_t)(next_random(&seed) >> 24);
}

/* Rows are stored in groups of 8 pixels, rounded up: 1 byte a group in mode 2, 2 bytes in the
   others. Width 9 makes 2 groups, so 2 bytes in mode 2 and 4 in mode 0 or 8. */
int least_bytes_per_line(int width, int mode) {
    int groups = (width + 7) / 8;
    return mode == 2 ? groups : 2 * groups;
}

/* The 16-bit fields are stored high byte first: width 511 becomes 0x01 0xFF. `rows_size` is not
   compared with height times bytes_per_line, which is how the cut pictures are made. The caller
   releases the result with bytes_free. */
bytes make_picture(int width, int height, int bytes_per_line, int mode, const uint8_t *rows, size_t rows_size) {
    const uint8_t header[10] = {0x4A,
                                0xFC,
                                (uint8_t)((unsigned)width >> 8),
                                (uint8_t)width,
                                (uint8_t)((unsigned)height >> 8),
                                (uint8_t)height,
                                (uint8_t)((unsigned)bytes_per_line >> 8),
                                (uint8_t)bytes_per_line,
                                (uint8_t)mode,
                                0};
    bytes b = {NULL, 0};
    bytes_append(&b, header, sizeof header);
    bytes_append(&b, rows, rows_size);
    return b;
}

/* Pictures with the header: each colour mode at odd widths, a line longer
 * than its pixels need, and three cut short (right after the header, inside
 * a row, one byte before the end). */
static const struct {
    const char *name;
    /* The rows take height * bytes_per_line bytes. The long_line entries exceed the least a row
       needs: two_w13_long_line has 5 bytes where 2 would do. */
    int mode, width, height, bytes_per_line;
    long kept; /* bytes of the rows the file holds; -1 for all */
} headered[] = {
    {"two_w1", 2, 1, 3, 1, -1},
    {"two_w7", 2, 7, 5, 1, -1},
    {"two_w9", 2, 9, 4, 2, -1},
    {"two_w13_long_line", 2, 13, 4, 5, -1},
    {"two_w511", 2, 511, 3, 64, -1},
    {"four_w1", 0, 1, 3, 2, -1},
    {"four_w7", 0, 7, 4, 2, -1},
    {"four_w9", 0, 9, 3, 4, -1},
    {"four_w13_long_line", 0, 13, 5, 7, -1},
    {"four_w511", 0, 511, 3, 128, -1},
    {"eight_w1", 8, 1, 3, 2, -1},
    {"eight_w7", 8, 7, 4, 2, -1},
    {"eight_w9", 8, 9, 3, 4, -1},
    {"eight_w13", 8, 13, 4, 4, -1},
    {"eight_w511_long_line", 8, 511, 2, 131, -1},
    {"two_cut_after_header", 2, 9, 3, 2, 0},
    {"four_cut_inside_a_row", 0, 13, 5, 4, 2 * 4 + 1},
    {"eight_cut_before_the_end", 8, 9, 4, 4, 4 * 4 - 1},
};

/* Headerless dumps: each -m, and last lines cut short. (Without a mode the
 * library refuses a dump: refusals_test.c.) */
static const struct {
    const char *name;
    int mode;
    size_t size;
} dumps[] = {
    {"dump_m0", 0, 3 * 128},
    {"dump_m2_partial", 2, 2 * 128 + 37},
    {"dump_m8", 8, 4 * 128},
    {"dump_m0_partial", 0, 128 + 1},
};

#define HEADERED (sizeof headered / sizeof headered[0])
#define DUMPS (sizeof dumps / sizeof dumps[0])
/* The 1 is for the test card, which takes the last slot, after the headered pictures and the
   dumps. */
#define CASES (HEADERED + DUMPS + 1)

/* Fills the static table on the first call and returns the same one afterwards. The entries and
   their bytes are shared by all callers, who must not change or free them. */
const picture_case *picture_table(size_t *count) {
    static picture_case table[CASES];
    static int built;
    size_t i;
    *count = CASES;
    if (built) return table;
    built = 1;
    for (i = 0; i < HEADERED; i++) {
        size_t whole = (size_t)headered[i].height * (size_t)headered[i].bytes_per_line;
        /* four_cut_inside_a_row has 5 rows of 4 bytes, so whole is 20 and kept is 9: two full rows
           and one byte of the third. It is then marked as truncated. */
        size_t kept = headered[i].kept < 0 ? whole : (size_t)headered[i].kept;
        uint8_t *rows = must_alloc(whole);
        /* The seed depends on the position, so inserting an entry changes the bytes of those after
           it. The dumps start from 2000 to stay apart from these. */
        random_fill(rows, whole, 1000u + (uint32_t)i);
        table[i].name = headered[i].name;
        table[i].data = make_picture(headered[i].width, headered[i].height, headered[i].bytes_per_line,
                                     headered[i].mode, rows, kept);
        table[i].headerless_mode = KAVLO_MODE_AUTO;
        table[i].truncated = kept < whole;
        free(rows);
    }
    for (i = 0; i < DUMPS; i++) {
        picture_case *pc = &table[HEADERED + i];
        pc->name = dumps[i].name;
        pc->data.data = must_alloc(dumps[i].size);
        pc->data.size = dumps[i].size;
        /* The first byte is a digit, 0x30 to 0x39, which begins neither
         * the header (0x4A) nor any other format's file that is refused
         * without -m (PNG's 0x89, GIF's 'G', PostScript's '%', ...): the
         * dump is taken as a dump. */
        random_fill(pc->data.data, pc->data.size, 2000u + (uint32_t)i);
        pc->data.data[0] = (uint8_t)(0x30 + pc->data.data[0] % 10);
        pc->headerless_mode = dumps[i].mode;
        pc->truncated = 0;
    }
    table[CASES - 1].name = "testcard";
    {
        path testcard = source_path("examples/testcard.pic");
        table[CASES - 1].data = read_file(testcard.s);
        table[CASES - 1].headerless_mode = KAVLO_MODE_AUTO;
        /* Tests the pointer and not the size, since read_file returns null only when reading
           failed. */
        if (!table[CASES - 1].data.data) {
            fprintf(stderr, "cannot read %s\n", testcard.s);
            exit(2);
        }
    }
    return table;
}

/* Modes 0 to 8 add two entries, so argv needs room for both; other values leave it unchanged. The
   digits are static strings, so the pointers stay valid after the return. */
int add_mode_option(const char **argv, int at, const picture_case *pc) {
    static const char *const modes[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8"};
    if (pc->headerless_mode >= 0 && pc->headerless_mode <= 8) {
        argv[at++] = "-m";
        argv[at++] = modes[pc->headerless_mode];
    }
    return at;
}

/* ---- Openers ----------------------------------------------------------- */

const char *opener_name(int opener) {
    switch (opener) {
        case OPEN_MEMORY: return "memory";
        case OPEN_FILE: return "FILE*";
        case OPEN_STREAM: return "read callback";
        default: return "?";
    }
}

/* Borrows the bytes of `b`, which must stay in place while the source is read. A chunk of 0 sets
   no limit. */
void stream_source_init(stream_source *s, const bytes *b, size_t chunk) {
    memset(s, 0, sizeof *s);
    s->data = b->data;
    s->size = b->size;
    s->chunk = chunk;
    /* The memset left 0 here, which would make the very first read fail; a negative value turns
       the failure off. */
    s->fail_at = -1;
}

/* Hands out the smallest of the size asked for, the chunk, the bytes before fail_at and the bytes
   left. With 20 bytes, chunk 7 and fail_at 10, large requests return 7, then 3, then -1. */
long stream_read(void *user, void *buffer, size_t size) {
    stream_source *s = user;
    size_t n = size;
    /* Stands before `ended` is set below, so the call that first reports the end or the failure is
       not counted, only those after it. */
    if (s->ended) s->calls_after_end++;
    if (s->fail_at >= 0 && s->at >= (size_t)s->fail_at) {
        s->ended = 1;
        errno = s->fail_errno;
        return -1;
    }
    if (s->chunk && n > s->chunk) n = s->chunk;
    /* Shortens the read so that it stops exactly at fail_at; the failure comes with the next call.
       The subtraction cannot wrap, as the test above has already returned when `at` reached
       fail_at. */
    if (s->fail_at >= 0 && n > (size_t)s->fail_at - s->at) n = (size_t)s->fail_at - s->at;
    if (n > s->size - s->at) n = s->size - s->at;
    if (n == 0) s->ended = 1;
    memcpy(buffer, s->data + s->at, n);
    s->at += n;
    return (long)n;
}

/* Stores the library's status without checking it, so the caller has to look at o->status.
   close_input releases what was opened. */
void open_input(opened *o, int opener, const bytes *b, int headerless_mode, const char *name) {
    /* Clears `file` for the openers that do not set it, since close_input closes whatever non-null
       FILE it finds there. */
    memset(o, 0, sizeof *o);
    switch (opener) {
        case OPEN_MEMORY: o->status = kavlo_open_memory(b->data, b->size, headerless_mode, &o->ctx); break;
        case OPEN_FILE:
            o->file = open_bytes_file(b, name);
            o->status = kavlo_open_file(o->file, headerless_mode, &o->ctx);
            break;
        default:
            /* 7 bytes a call: the header comes in two reads, rows across calls. */
            stream_source_init(&o->stream, b, 7);
            /* The library is given the address of o->stream, so `o` must not be copied or moved
               while it is open, and the bytes of `b` must outlive it. */
            o->status = kavlo_open_stream(stream_read, &o->stream, headerless_mode, &o->ctx);
            break;
    }
}

void close_input(opened *o) {
    /* The context is closed first, while the FILE or stream it was opened on still exists. */
    kavlo_close(o->ctx);
    o->ctx = NULL;
    if (o->file) fclose(o->file);
    o->file = NULL;
}

/* ---- Encoding ---------------------------------------------------------- */

const format_case format_cases[] = {
    {KAVLO_FORMAT_PCX, "PCX", "-x", NULL},
    {KAVLO_FORMAT_BMP, "BMP", "-b", NULL},
    {KAVLO_FORMAT_GIF, "GIF", "-g", NULL},
    {KAVLO_FORMAT_PNG, "PNG", "-p", NULL},
    {KAVLO_FORMAT_EPS, "EPS", "-s", NULL},
    {KAVLO_FORMAT_TIFF_LZW, "TIFF LZW", "-t", NULL},
    {KAVLO_FORMAT_TIFF_PACKBITS, "TIFF PackBits", "-T", "p"},
    {KAVLO_FORMAT_TIFF_NONE, "TIFF none", "-T", "n"},
};
/* Computed here because the header declares the array without a length, so sizeof cannot be used
   on it elsewhere. */
const size_t format_case_count = sizeof format_cases / sizeof format_cases[0];

/* `user` must point to a bytes value that is ready for appending. It reports success each time, as
   lack of memory ends the test inside bytes_append. */
int bytes_write(void *user, const void *data, size_t size) {
    bytes_append(user, data, size);
    return 0;
}
