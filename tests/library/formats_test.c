/* The format list against the kavlo program: each entry's letters, given
 * to kavlo as its type option, and each of its extensions, given as the
 * output's, write the bytes the library encodes for its code; its pipe key
 * is the one pipe mode's format table (`kavlo -#`) gives those letters, and
 * a format the table lacks has none. The list is in the order the header
 * states, a size a caller of an older header passes is filled only as far
 * as it covers, and an index outside it is refused. */
#include "support.h"

#include <ctype.h>
#include <stdlib.h>
#include <string.h>

/* The codes in the header's order, and how people say them. */
static const struct {
    int format;
    const char *name;
} order[] = {
    {KAVLO_FORMAT_PCX, "PCX"},
    {KAVLO_FORMAT_BMP, "BMP"},
    {KAVLO_FORMAT_GIF, "GIF"},
    {KAVLO_FORMAT_PNG, "PNG"},
    {KAVLO_FORMAT_EPS, "EPS"},
    {KAVLO_FORMAT_TIFF_LZW, "TIFF (LZW)"},
    {KAVLO_FORMAT_TIFF_PACKBITS, "TIFF (PackBits)"},
    {KAVLO_FORMAT_TIFF_NONE, "TIFF (none)"},
    {KAVLO_FORMAT_PICTURE, "screen picture"},
};
#define FORMATS (sizeof order / sizeof order[0])

/* The key pipe mode's table gives the letters `letters` (in any case), or
 * "" when it has none. The table is "KEY:letters:name" entries, each ended
 * by a NUL, the last empty. */
static const char *pipe_key(const bytes *table, const char *letters, char key[8]) {
    size_t at = 0;
    key[0] = '\0';
    while (at < table->size && table->data[at] != '\0') {
        const char *entry = (const char *)table->data + at;
        const char *colon = strchr(entry, ':');
        const char *second = colon ? strchr(colon + 1, ':') : NULL;
        size_t n = strlen(letters), i;
        if (second && (size_t)(second - colon - 1) == n && (size_t)(colon - entry) < 8) {
            for (i = 0; i < n && tolower((unsigned char)letters[i]) == colon[1 + i]; i++) {
            }
            if (i == n) {
                memcpy(key, entry, (size_t)(colon - entry));
                key[colon - entry] = '\0';
                return key;
            }
        }
        at += strlen(entry) + 1;
    }
    return key;
}

/* `kavlo --quiet [-L [SUB]] card OUT`'s file. */
static bytes program_file(const char *letters, const char *out) {
    const char *argv[7];
    char option[3] = {'-', 0, 0}, sub[2] = {0, 0};
    path card = source_path("examples/testcard.pic");
    path out_path = work_path("%s", out);
    int n = 0;
    argv[n++] = kavlo_program();
    argv[n++] = "--quiet";
    if (letters && *letters) {
        option[1] = letters[0];
        argv[n++] = option;
        if (letters[1]) {
            sub[0] = letters[1];
            argv[n++] = sub;
        }
    }
    argv[n++] = card.s;
    argv[n++] = out_path.s;
    argv[n] = NULL;
    remove(out_path.s);
    CHECK(run_child(argv, NULL, NULL, NULL) == 0, "kavlo %s%s -> %s failed", option, sub, out);
    return read_file(out_path.s);
}

int main(void) {
    path card = source_path("examples/testcard.pic");
    bytes table = {NULL, 0};
    path table_path = work_path("pipe-table");
    const char *argv[] = {NULL, "-#", NULL};
    kavlo_ctx *ctx = NULL;
    kavlo_format_info info;
    int i;
    FILE *in = fopen(card.s, "rb");

    argv[0] = kavlo_program();
    CHECK(run_child(argv, NULL, table_path.s, NULL) == 0, "kavlo -# failed");
    table = read_file(table_path.s);
    CHECK(table.data != NULL && table.size > 0, "kavlo -# wrote no table");
    if (!in || kavlo_open_file(in, KAVLO_MODE_AUTO, &ctx) != KAVLO_OK) {
        fprintf(stderr, "cannot open the test card\n");
        return 2;
    }

    CHECK(kavlo_format_count() == (int)FORMATS, "%d formats, not %d", kavlo_format_count(), (int)FORMATS);
    for (i = 0; i < kavlo_format_count() && i < (int)FORMATS; i++) {
        char key[8], extensions[64]; /* a key is a letter or two; ".tif .tiff" */
        char *next, *extension;
        void *data = NULL;
        size_t size = 0;
        memset(&info, 0, sizeof info);
        info.struct_size = sizeof info;
        if (!CHECK_STATUS(kavlo_format_get(i, &info), KAVLO_OK, say("kavlo_format_get(%d)", i))) continue;
        CHECK(info.format == order[i].format, "entry %d is format %d, not %d", i, info.format, order[i].format);
        CHECK_TEXT(info.name, order[i].name, say("entry %d's name", i));
        CHECK(info.mime_type && strchr(info.mime_type, '/'), "%s: no MIME type", info.name);
        CHECK_STATUS(kavlo_encode_memory(ctx, info.format, NULL, &data, &size), KAVLO_OK, info.name);
        if (info.format == KAVLO_FORMAT_PICTURE) {
            /* No type option writes it, nor does pipe mode. */
            CHECK_TEXT(info.letters, "", "the screen picture's letters");
            CHECK_TEXT(info.pipe_key, "", "the screen picture's pipe key");
            kavlo_free(data);
            continue;
        }
        {
            bytes by_letters = program_file(info.letters, "by-letters");
            CHECK_BYTES(data, size, by_letters.data, by_letters.size, say("%s: against kavlo -%s", info.name, info.letters));
            bytes_free(&by_letters);
        }
        CHECK_TEXT(info.pipe_key, pipe_key(&table, info.letters, key), say("%s: the pipe key", info.name));
        CHECK(strlen(info.extensions) < sizeof extensions, "%s: extensions too long", info.name);
        strncpy(extensions, info.extensions, sizeof extensions - 1);
        extensions[sizeof extensions - 1] = '\0';
        for (extension = strtok_r(extensions, " ", &next); extension; extension = strtok_r(NULL, " ", &next)) {
            bytes by_name = program_file(NULL, say("out%s", extension));
            CHECK(extension[0] == '.', "%s: the extension %s", info.name, extension);
            CHECK_BYTES(data, size, by_name.data, by_name.size, say("%s: against kavlo card out%s", info.name, extension));
            bytes_free(&by_name);
        }
        kavlo_free(data);
    }

    /* An older caller's struct, of the fields up to the name: the rest stays. */
    memset(&info, 0xA5, sizeof info);
    info.struct_size = offsetof(kavlo_format_info, letters);
    CHECK_STATUS(kavlo_format_get(5, &info), KAVLO_OK, "an older struct");
    CHECK(info.format == KAVLO_FORMAT_TIFF_LZW && strcmp(info.name, "TIFF (LZW)") == 0,
          "an older struct's fields");
    {
        unsigned char after[sizeof info - offsetof(kavlo_format_info, letters)];
        memset(after, 0xA5, sizeof after);
        CHECK(memcmp((unsigned char *)&info + offsetof(kavlo_format_info, letters), after, sizeof after) == 0,
              "the fields past an older struct's size are written");
    }
    info.struct_size = sizeof info;
    CHECK_STATUS(kavlo_format_get(-1, &info), KAVLO_EINVAL, "index -1");
    CHECK_STATUS(kavlo_format_get(kavlo_format_count(), &info), KAVLO_EINVAL, "the index past the last");
    CHECK_STATUS(kavlo_format_get(0, NULL), KAVLO_EINVAL, "a null info");
    info.struct_size = 0;
    CHECK_STATUS(kavlo_format_get(0, &info), KAVLO_EINVAL, "a struct_size of 0");

    kavlo_close(ctx);
    fclose(in);
    bytes_free(&table);
    return test_finish("formats");
}
