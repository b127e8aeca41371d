/* Contexts used by several threads at once. Four threads, two over each of
 * two pictures, start together and encode their picture again and again in
 * formats that load libpng and libtiff on first use (which the threads race
 * to do), in GIF and BMP, and make a picture back from an image; every
 * result must be byte-equal to the same work done afterwards in one thread.
 * The threads only record; the checks run in the main thread. Built also
 * under ThreadSanitizer (scripts/test.sh, "== threads"). */
#include "support.h"

#include <pthread.h>
#include <stdlib.h>
#include <string.h>

#define THREADS 4
#define ROUNDS 6

/* What each round encodes: the formats, then the made picture as PNG. */
static const int formats[] = {KAVLO_FORMAT_PNG, KAVLO_FORMAT_TIFF_LZW, KAVLO_FORMAT_TIFF_PACKBITS,
                              KAVLO_FORMAT_TIFF_NONE, KAVLO_FORMAT_GIF, KAVLO_FORMAT_BMP};
#define FORMATS (sizeof formats / sizeof formats[0])
#define RESULTS (FORMATS + 1)

static bytes pictures[2];
static uint8_t *images[2]; /* RGB images of the 4 colours, 64 x 16 */
#define IMAGE_W 64
#define IMAGE_H 16

typedef struct work {
    int picture;   /* 0 or 1 */
    int stream;    /* open through the read callback, a fresh context each time */
    bytes result[RESULTS];
    int statuses_wrong, results_differ, first_bad_status;
    pthread_barrier_t *start;
} work;

static int encode_once(int which, int stream, int result, bytes *out) {
    kavlo_ctx *ctx = NULL;
    stream_source s;
    int status;
    void *data = NULL;
    size_t size = 0;
    if (result < (int)FORMATS) {
        if (stream) {
            stream_source_init(&s, &pictures[which], 512);
            status = kavlo_open_stream(stream_read, &s, KAVLO_MODE_AUTO, &ctx);
        } else {
            status = kavlo_open_memory(pictures[which].data, pictures[which].size, KAVLO_MODE_AUTO, &ctx);
        }
        if (status == KAVLO_OK) status = kavlo_encode_memory(ctx, formats[result], NULL, &data, &size);
    } else {
        kavlo_image im;
        memset(&im, 0, sizeof im);
        im.struct_size = sizeof im;
        im.width = IMAGE_W;
        im.height = IMAGE_H;
        im.layout = KAVLO_ROW_RGB;
        im.pixels = images[which];
        im.stride = 3 * IMAGE_W;
        status = kavlo_make(&im, NULL, &ctx);
        if (status == KAVLO_OK) status = kavlo_encode_memory(ctx, KAVLO_FORMAT_PNG, NULL, &data, &size);
    }
    out->data = NULL;
    out->size = 0;
    if (data) bytes_append(out, data, size);
    kavlo_free(data);
    kavlo_close(ctx);
    return status;
}

static void *run(void *arg) {
    work *w = arg;
    int round, r;
    pthread_barrier_wait(w->start);
    for (round = 0; round < ROUNDS; round++)
        for (r = 0; r < (int)RESULTS; r++) {
            bytes got;
            int status = encode_once(w->picture, w->stream, r, &got);
            if (status != KAVLO_OK) {
                if (!w->statuses_wrong++) w->first_bad_status = status;
            } else if (round == 0) {
                w->result[r] = got;
                continue;
            } else if (got.size != w->result[r].size || memcmp(got.data, w->result[r].data, got.size) != 0) {
                w->results_differ++;
            }
            bytes_free(&got);
        }
    return NULL;
}

static void make_inputs(void) {
    static const uint8_t four[] = {0, 0, 0, 255, 0, 0, 0, 255, 0, 255, 255, 255};
    uint8_t *rows = must_alloc(40 * 128);
    uint32_t seed = 31;
    int i, p;
    random_fill(rows, 40 * 128, 1);
    pictures[0] = make_picture(300, 40, 76, 0, rows, 40 * 76);
    random_fill(rows, 40 * 128, 2);
    pictures[1] = make_picture(203, 30, 52, 8, rows, 30 * 52);
    free(rows);
    for (i = 0; i < 2; i++) {
        images[i] = must_alloc(3 * IMAGE_W * IMAGE_H);
        for (p = 0; p < IMAGE_W * IMAGE_H; p++)
            memcpy(images[i] + 3 * p, four + 3 * (next_random(&seed) % (i == 0 ? 4u : 2u)), 3);
    }
}

int main(void) {
    pthread_t threads[THREADS];
    pthread_barrier_t start;
    work works[THREADS];
    int t, r;
    make_inputs();
    pthread_barrier_init(&start, NULL, THREADS);
    for (t = 0; t < THREADS; t++) {
        memset(&works[t], 0, sizeof works[t]);
        works[t].picture = t % 2;
        works[t].stream = t / 2;
        works[t].start = &start;
        if (pthread_create(&threads[t], NULL, run, &works[t]) != 0) {
            fprintf(stderr, "pthread_create failed\n");
            return 2;
        }
    }
    for (t = 0; t < THREADS; t++) pthread_join(threads[t], NULL);
    pthread_barrier_destroy(&start);

    /* The same work in this thread alone. */
    for (t = 0; t < THREADS; t++) {
        work *w = &works[t];
        CHECK(w->statuses_wrong == 0, "thread %d: %d encodings failed, the first with %d (%s)", t, w->statuses_wrong,
              w->first_bad_status, kavlo_strerror(w->first_bad_status));
        CHECK(w->results_differ == 0, "thread %d: %d encodings differ from its first round's", t, w->results_differ);
        for (r = 0; r < (int)RESULTS; r++) {
            bytes alone;
            CHECK_STATUS(encode_once(w->picture, w->stream, r, &alone), KAVLO_OK, say("alone, result %d", r));
            CHECK_BYTES(w->result[r].data, w->result[r].size, alone.data, alone.size,
                        say("thread %d, result %d, against one thread's", t, r));
            bytes_free(&alone);
            bytes_free(&w->result[r]);
        }
    }
    for (t = 0; t < 2; t++) {
        bytes_free(&pictures[t]);
        free(images[t]);
    }
    return test_finish("threads");
}
