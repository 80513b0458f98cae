/* The firmware's half of the log channel (see wexel_log.h). */
#include "wexel_log.h"

/* How a 32-bit bus address becomes a pointer; a test on a 64-bit host maps
 * it into an array of its own. */
#ifndef WEXEL_LOG_POINTER
#define WEXEL_LOG_POINTER(address) ((volatile uint8_t *)(uintptr_t)(address))
#endif
#ifndef WEXEL_LOG_ADDRESS
#define WEXEL_LOG_ADDRESS(pointer) ((uint32_t)(uintptr_t)(pointer))
#endif
/* Called while a waiting write finds no room (a test drains the channel). */
#ifndef WEXEL_LOG_IDLE
#define WEXEL_LOG_IDLE() ((void)0)
#endif

struct wexel_log_block wexel_log_cb;
/* WEXEL_LOG_BUFFERS_ELSEWHERE: up_buffer and down_buffer are defined by the
 * includer (a test that maps addresses into an array of its own). */
#ifndef WEXEL_LOG_BUFFERS_ELSEWHERE
static uint8_t up_buffer[WEXEL_LOG_UP_CHANNELS][WEXEL_LOG_UP_SIZE];
static uint8_t down_buffer[WEXEL_LOG_DOWN_CHANNELS][WEXEL_LOG_DOWN_SIZE];
#endif

void wexel_log_init(int wait) {
    unsigned i;
    wexel_log_cb.magic[0] = 0;
    wexel_log_cb.up_count = WEXEL_LOG_UP_CHANNELS;
    wexel_log_cb.down_count = WEXEL_LOG_DOWN_CHANNELS;
    for (i = 0; i < WEXEL_LOG_UP_CHANNELS + WEXEL_LOG_DOWN_CHANNELS; ++i) {
        struct wexel_log_channel *c = &wexel_log_cb.channel[i];
        int up = i < WEXEL_LOG_UP_CHANNELS;
        c->buffer = up ? WEXEL_LOG_ADDRESS(up_buffer[i])
                       : WEXEL_LOG_ADDRESS(down_buffer[i - WEXEL_LOG_UP_CHANNELS]);
        c->size = up ? WEXEL_LOG_UP_SIZE : WEXEL_LOG_DOWN_SIZE;
        c->write = 0;
        c->read = 0;
        c->flags = (up && i == 0 && wait) ? WEXEL_LOG_FLAG_WAIT : 0;
        c->dropped = 0;
    }
    /* The magic is built at run time and stored last: a copy of it in the
     * program's own constants is two separate words, and the debugger never
     * sees the first word before the rest of the block is valid. */
    wexel_log_cb.magic[1] = WEXEL_LOG_MAGIC1;
    wexel_log_cb.magic[0] = WEXEL_LOG_MAGIC0;
}

static uint32_t room(uint32_t write, uint32_t read, uint32_t size) {
    return (read > write ? read - write : size - write + read) - 1;
}

/* Copies n bytes in at the write offset, then publishes the new offset. */
static void put(struct wexel_log_channel *c, const uint8_t *p, uint32_t n) {
    volatile uint8_t *buf = WEXEL_LOG_POINTER(c->buffer);
    uint32_t size = c->size;
    uint32_t w = c->write;
    uint32_t i;
    for (i = 0; i < n; ++i) {
        buf[w] = p[i];
        w = w + 1 == size ? 0 : w + 1;
    }
    c->write = w;
}

size_t wexel_log_write(unsigned ch, const void *data, size_t n) {
    const uint8_t *p = (const uint8_t *)data;
    struct wexel_log_channel *c;
    size_t done = 0;
    if (ch >= WEXEL_LOG_UP_CHANNELS) {
        return 0;
    }
    c = &wexel_log_cb.channel[ch];
    if (!(c->flags & WEXEL_LOG_FLAG_WAIT)) {
        /* Whole or not at all: the host never sees half a line. */
        if (n > room(c->write, c->read, c->size)) {
            c->dropped = c->dropped + (uint32_t)n;
            return 0;
        }
        put(c, p, (uint32_t)n);
        return n;
    }
    while (done < n) {
        uint32_t space = room(c->write, c->read, c->size);
        uint32_t k = n - done < space ? (uint32_t)(n - done) : space;
        if (k == 0) {
            WEXEL_LOG_IDLE();
            continue;
        }
        put(c, p + done, k);
        done += k;
    }
    return n;
}

size_t wexel_log_puts(unsigned ch, const char *text) {
    size_t n = 0;
    while (text[n] != '\0') {
        ++n;
    }
    return wexel_log_write(ch, text, n);
}

size_t wexel_log_read(unsigned ch, void *data, size_t n) {
    uint8_t *p = (uint8_t *)data;
    struct wexel_log_channel *c;
    volatile uint8_t *buf;
    uint32_t r, w, size;
    size_t k = 0;
    if (ch >= WEXEL_LOG_DOWN_CHANNELS) {
        return 0;
    }
    c = &wexel_log_cb.channel[WEXEL_LOG_UP_CHANNELS + ch];
    buf = WEXEL_LOG_POINTER(c->buffer);
    size = c->size;
    r = c->read;
    w = c->write;
    while (k < n && r != w) {
        p[k++] = buf[r];
        r = r + 1 == size ? 0 : r + 1;
    }
    c->read = r;
    return k;
}
