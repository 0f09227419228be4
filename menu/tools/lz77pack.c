/* Packs a file for the GBA BIOS's LZ77 unpacking (SWI 0x11, LZ77UnCompReadNormalWrite8bit): a
   header word (0x10, then the unpacked size in 24 bits), then groups of a flag byte and eight
   items, highest flag bit first: 0 a byte as it is, 1 a copy of 3-18 bytes from 1-4096 bytes
   back (two bytes: length - 3 and the high 4 bits of distance - 1, then its low 8 bits). The
   output is padded to a multiple of 4. Greedy longest match, nearest first among equals: the
   same input always gives the same bytes.
   Usage: lz77pack IN OUT */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define WINDOW 4096
#define MIN_MATCH 3
#define MAX_MATCH 18
#define HASH_SIZE 65536
#define MAX_TRIES 1024

static unsigned hash3(const unsigned char *p) { return ((unsigned)p[0] << 8 ^ (unsigned)p[1] << 4 ^ p[2]) & (HASH_SIZE - 1); }

int main(int argc, char **argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: lz77pack IN OUT\n");
        return 2;
    }
    FILE *in = fopen(argv[1], "rb");
    if (!in) {
        perror(argv[1]);
        return 1;
    }
    fseek(in, 0, SEEK_END);
    long size = ftell(in);
    fseek(in, 0, SEEK_SET);
    if (size <= 0 || size >= (1L << 24)) {
        fprintf(stderr, "lz77pack: %s: size %ld out of range\n", argv[1], size);
        return 1;
    }
    unsigned char *data = malloc((size_t)size);
    unsigned char *packed = malloc((size_t)size * 2 + 16);
    long *head = malloc(sizeof(long) * HASH_SIZE), *previous = malloc(sizeof(long) * (size_t)size);
    if (!data || !packed || !head || !previous || fread(data, 1, (size_t)size, in) != (size_t)size) {
        fprintf(stderr, "lz77pack: cannot read %s\n", argv[1]);
        return 1;
    }
    fclose(in);
    for (long i = 0; i < HASH_SIZE; i++) head[i] = -1;

    long n = 0;
    packed[n++] = 0x10;
    packed[n++] = (unsigned char)size;
    packed[n++] = (unsigned char)(size >> 8);
    packed[n++] = (unsigned char)(size >> 16);
    long position = 0, flags_at = 0;
    int item = 8;
    while (position < size) {
        if (item == 8) {
            flags_at = n;
            packed[n++] = 0;
            item = 0;
        }
        long best_length = 0, best_distance = 0;
        if (position + MIN_MATCH <= size) {
            int tries = 0;
            for (long candidate = head[hash3(data + position)];
                 candidate >= 0 && position - candidate <= WINDOW && tries < MAX_TRIES;
                 candidate = previous[candidate], tries++) {
                long length = 0;
                while (length < MAX_MATCH && position + length < size && data[candidate + length] == data[position + length])
                    length++;
                if (length > best_length) {
                    best_length = length;
                    best_distance = position - candidate;
                }
            }
        }
        long step = 1;
        if (best_length >= MIN_MATCH) {
            packed[flags_at] |= (unsigned char)(0x80 >> item);
            packed[n++] = (unsigned char)((best_length - 3) << 4 | (best_distance - 1) >> 8);
            packed[n++] = (unsigned char)(best_distance - 1);
            step = best_length;
        } else {
            packed[n++] = data[position];
        }
        item++;
        for (long k = 0; k < step; k++, position++) {
            if (position + MIN_MATCH > size) continue;
            unsigned h = hash3(data + position);
            previous[position] = head[h];
            head[h] = position;
        }
    }
    while (n % 4) packed[n++] = 0;
    free(data);
    free(head);
    free(previous);

    FILE *out = fopen(argv[2], "wb");
    int written = out && fwrite(packed, 1, (size_t)n, out) == (size_t)n;
    if (out && fclose(out) != 0) written = 0;
    free(packed);
    if (!written) {
        fprintf(stderr, "lz77pack: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
