/* A labeller written outside the project, in plain C, that keeps the
 * labeller contract and so runs next to the built-in labellers:
 *
 *     two_pass_c INPUT [OUTPUT]
 *
 * INPUT (a plain bitmap) and OUTPUT (the label image, a plain grey map) are
 * names under the folder in LABELBENCH_BASE_DIR, which labelbench sets for
 * every program it starts; run by hand without it, names are taken as given.
 * The two outer rows and columns are background whatever the file holds.
 * Prints the labelling time in milliseconds and nothing else; a failure is
 * one line on standard error and exit status 1.
 *
 * The method: two passes over the pixels. The first gives each foreground
 * pixel the label of a labelled neighbour among the four already scanned
 * (left, upper left, up, upper right), or a new one, and joins the labels it
 * sees in a union-find forest; the second numbers the classes from 1 and
 * writes every pixel's final label. Needs nothing but the C library. */
#define _POSIX_C_SOURCE 200809L
#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

enum { FRAME = 2 }; /* outer rows and columns that are background by contract */

static const char* name = "two_pass_c";

static void fail(const char* path, const char* reason) {
    fprintf(stderr, "%s: %s: %s\n", name, path, reason);
    exit(1);
}

static char* join(const char* base, const char* file) {
    char* path = malloc(strlen(base) + strlen(file) + 1);
    if (!path) fail(file, "out of memory");
    strcpy(path, base);
    strcat(path, file);
    return path;
}

/* The whole file, NUL-terminated. */
static char* slurp(const char* path, size_t* size) {
    FILE* f = fopen(path, "rb");
    if (!f) fail(path, strerror(errno));
    size_t capacity = 1 << 16, used = 0;
    char* data = malloc(capacity);
    for (;;) {
        if (!data) fail(path, "out of memory");
        used += fread(data + used, 1, capacity - used - 1, f);
        if (used < capacity - 1) break;
        capacity *= 2;
        data = realloc(data, capacity);
    }
    if (ferror(f)) fail(path, "cannot be read");
    fclose(f);
    data[used] = '\0';
    *size = used;
    return data;
}

/* Reads a plain bitmap: a two-character magic word, the width and height on
 * the rest of the first line or on the first later line that is not a
 * comment, then '0' and '1' pixels with anything else skipped. */
static unsigned char* read_bitmap(const char* path, long* width, long* height) {
    size_t size = 0;
    char* data = slurp(path, &size);
    char* line = data + (size >= 2 ? 2 : size);
    char* end = strchr(line, '\n');
    for (;;) {
        const char* p = line;
        while (*p == ' ' || *p == '\t' || *p == '\r') ++p;
        if (line == data + 2 ? (*p != '\0' && *p != '\n' && *p != '#') : *line != '#') break;
        if (!end) fail(path, "no image size in the header");
        line = end + 1;
        end = strchr(line, '\n');
    }
    char* after = NULL;
    *width = strtol(line, &after, 10);
    *height = strtol(after, &after, 10);
    if (after == line || *width < 2 || *height < 2 || *width > INT32_MAX / *height)
        fail(path, "no valid image size in the header");
    const size_t count = (size_t)*width * (size_t)*height;
    unsigned char* pixels = malloc(count);
    if (!pixels) fail(path, "out of memory");
    size_t found = 0;
    for (const char* p = end ? end + 1 : data + size; p < data + size && found < count; ++p)
        if (*p == '0' || *p == '1') pixels[found++] = (unsigned char)(*p - '0');
    if (found < count) fail(path, "truncated pixel data");
    free(data);
    return pixels;
}

static int32_t find(int32_t* parent, int32_t x) {
    while (parent[x] != x) {
        parent[x] = parent[parent[x]];
        x = parent[x];
    }
    return x;
}

static int32_t join_classes(int32_t* parent, int32_t a, int32_t b) {
    a = find(parent, a);
    b = find(parent, b);
    if (a < b) {
        parent[b] = a;
        return a;
    }
    parent[a] = b;
    return b;
}

/* Labels `pixels` into `labels` (same shape); returns the component count.
 * `parent` has room for one label per two pixels and one more. */
static int32_t label(const unsigned char* pixels, int32_t* labels, int32_t* parent, long width, long height) {
    int32_t next = 1;
    for (long r = FRAME; r < height - FRAME; ++r) {
        for (long c = FRAME; c < width - FRAME; ++c) {
            const long at = r * width + c;
            if (!pixels[at]) continue;
            /* The frame's labels are 0, so the neighbours need no bounds test. */
            const int32_t left = labels[at - 1], up_left = labels[at - width - 1];
            const int32_t up = labels[at - width], up_right = labels[at - width + 1];
            int32_t mine = left ? left : up_left ? up_left : up ? up : up_right;
            if (!mine) {
                parent[next] = next;
                mine = next++;
            } else {
                if (up_right) mine = join_classes(parent, mine, up_right);
                if (up_left) mine = join_classes(parent, mine, up_left);
                if (up) mine = join_classes(parent, mine, up);
            }
            labels[at] = mine;
        }
    }
    int32_t count = 0;
    for (int32_t x = 1; x < next; ++x) parent[x] = parent[x] == x ? ++count : parent[parent[x]];
    for (long at = 0; at < width * height; ++at)
        if (labels[at]) labels[at] = parent[labels[at]];
    return count;
}

static void write_labels(const char* path, const int32_t* labels, long width, long height, int32_t count) {
    FILE* f = fopen(path, "w");
    if (!f) fail(path, strerror(errno));
    fprintf(f, "P2\n%ld %ld\n%d\n", width, height, (int)count);
    for (long r = 0; r < height; ++r) {
        for (long c = 0; c < width; ++c) fprintf(f, "%4d ", (int)labels[r * width + c]);
        fputc('\n', f);
    }
    if (ferror(f) | fclose(f)) fail(path, "cannot be written");
}

/* calloc may hand out pages that the kernel maps only when first written,
   which would be inside the clock; a write to every page takes those
   faults now. The writes are volatile, so that no compiler drops them as
   stores of what calloc already gave. */
static void touch_pages(void* memory, size_t bytes) {
    volatile unsigned char* byte = memory;
    for (size_t at = 0; at < bytes; at += 4096) byte[at] = 0;
    if (bytes) byte[bytes - 1] = 0;
}

static double now_ms(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec * 1e3 + (double)t.tv_nsec / 1e6;
}

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3 || strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0) {
        fprintf(stderr, "usage: %s INPUT [OUTPUT]   (names under LABELBENCH_BASE_DIR)\n", name);
        return 2;
    }
    const char* base = getenv("LABELBENCH_BASE_DIR");
    if (!base) base = "";
    char* input = join(base, argv[1]);
    long width = 0, height = 0;
    unsigned char* pixels = read_bitmap(input, &width, &height);
    const size_t count = (size_t)width * (size_t)height;
    /* Working memory is taken, cleared and every page of it touched before
       the clock starts, as the built-in labellers do. */
    int32_t* labels = calloc(count, sizeof *labels);
    int32_t* parent = calloc(count / 2 + 2, sizeof *parent);
    if (!labels || !parent) fail(input, "out of memory");
    touch_pages(labels, count * sizeof *labels);
    touch_pages(parent, (count / 2 + 2) * sizeof *parent);

    const double start = now_ms();
    const int32_t components = label(pixels, labels, parent, width, height);
    const double ms = now_ms() - start;

    if (argc == 3) {
        char* output = join(base, argv[2]);
        write_labels(output, labels, width, height, components);
        free(output);
    }
    printf("%.6f", ms);
    free(parent);
    free(labels);
    free(pixels);
    free(input);
    return fflush(stdout) == 0 ? 0 : 1;
}
