/* The firmware's half compiled as C99 by the host compiler: its functions run
 * against a block whose buffer addresses are offsets into an array here, and
 * it prints its layout (offsetof, sizeof) for the host reader's test to
 * compare with the reader's constants. Exit status 0 when every check held. */
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

static uint8_t arena[1 << 16];
static unsigned drained;
static void drain(void);

/* Addresses are offsets into arena; a waiting write drains the channel as a
 * host would. */
#define WEXEL_LOG_POINTER(address) (arena + (address))
#define WEXEL_LOG_ADDRESS(pointer) ((uint32_t)((const uint8_t *)(pointer) - arena))
#define WEXEL_LOG_IDLE() drain()
#define WEXEL_LOG_UP_SIZE 16
#define WEXEL_LOG_DOWN_SIZE 8
/* The buffers come from arena instead of the source's own arrays. */
#define up_buffer arena_up
#define down_buffer arena_down
static uint8_t (*const arena_up)[WEXEL_LOG_UP_SIZE] = (uint8_t (*)[WEXEL_LOG_UP_SIZE])(arena + 0x100);
static uint8_t (*const arena_down)[WEXEL_LOG_DOWN_SIZE] = (uint8_t (*)[WEXEL_LOG_DOWN_SIZE])(arena + 0x200);
#define WEXEL_LOG_BUFFERS_ELSEWHERE
#include "../../target/wexel_log.c"

static int failures;
static char host_got[256];
static size_t host_len;

#define CHECK(c)                                                  \
    do {                                                          \
        if (!(c)) {                                               \
            fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, #c); \
            ++failures;                                           \
        }                                                         \
    } while (0)

/* The host's side: takes what the up-channel holds. */
static void drain(void) {
    struct wexel_log_channel *c = &wexel_log_cb.channel[0];
    while (c->read != c->write && host_len < sizeof host_got) {
        host_got[host_len++] = (char)arena[c->buffer + c->read];
        c->read = (c->read + 1) % c->size;
    }
    ++drained;
}

int main(void) {
    struct wexel_log_channel *up = &wexel_log_cb.channel[0];
    struct wexel_log_channel *down = &wexel_log_cb.channel[1];
    char buf[16];

    printf("magic0 %lu\n", (unsigned long)offsetof(struct wexel_log_block, magic));
    printf("magic1 %lu\n", (unsigned long)offsetof(struct wexel_log_block, magic[1]));
    printf("up_count %lu\n", (unsigned long)offsetof(struct wexel_log_block, up_count));
    printf("down_count %lu\n", (unsigned long)offsetof(struct wexel_log_block, down_count));
    printf("channels %lu\n", (unsigned long)offsetof(struct wexel_log_block, channel));
    printf("channel_size %lu\n", (unsigned long)sizeof(struct wexel_log_channel));
    printf("buffer %lu\n", (unsigned long)offsetof(struct wexel_log_channel, buffer));
    printf("size %lu\n", (unsigned long)offsetof(struct wexel_log_channel, size));
    printf("write %lu\n", (unsigned long)offsetof(struct wexel_log_channel, write));
    printf("read %lu\n", (unsigned long)offsetof(struct wexel_log_channel, read));
    printf("flags %lu\n", (unsigned long)offsetof(struct wexel_log_channel, flags));
    printf("dropped %lu\n", (unsigned long)offsetof(struct wexel_log_channel, dropped));
    printf("magic_value %lu %lu\n", (unsigned long)WEXEL_LOG_MAGIC0, (unsigned long)WEXEL_LOG_MAGIC1);
    printf("wait_flag %lu\n", (unsigned long)WEXEL_LOG_FLAG_WAIT);

    /* Drop mode: whole writes or none; 15 of 16 bytes usable. */
    wexel_log_init(0);
    CHECK(wexel_log_cb.magic[0] == WEXEL_LOG_MAGIC0 && wexel_log_cb.magic[1] == WEXEL_LOG_MAGIC1);
    CHECK(up->buffer == 0x100 && up->size == 16 && down->buffer == 0x200 && down->size == 8);
    CHECK(wexel_log_write(0, "0123456789", 10) == 10);
    CHECK(wexel_log_write(0, "abcdef", 6) == 0); /* 5 free: dropped whole */
    CHECK(up->dropped == 6 && up->write == 10);
    CHECK(wexel_log_puts(0, "abcde") == 5); /* exactly full */
    CHECK(up->write == 15 && up->read == 0);
    drain();
    CHECK(host_len == 15 && memcmp(host_got, "0123456789abcde", 15) == 0);
    CHECK(wexel_log_puts(0, "WRAPPED!") == 8); /* across the end */
    CHECK(up->write == 7);
    drain();
    CHECK(host_len == 23 && memcmp(host_got + 15, "WRAPPED!", 8) == 0);

    /* Wait mode: a write four times the buffer arrives whole, in order. */
    wexel_log_init(1);
    host_len = 0;
    drained = 0;
    CHECK(up->flags == WEXEL_LOG_FLAG_WAIT);
    CHECK(wexel_log_write(0, "the quick brown fox jumps over the lazy dog, twice!", 51) == 51);
    drain();
    CHECK(host_len == 51 && memcmp(host_got, "the quick brown fox jumps over the lazy dog, twice!", 51) == 0);
    CHECK(drained >= 4 && up->dropped == 0);

    /* Down-channel: what the host put in, across the end. */
    down->read = 6;
    down->write = 6;
    memcpy(arena + 0x200 + 6, "hi", 2);
    memcpy(arena + 0x200, "!\n", 2);
    down->write = 2;
    CHECK(wexel_log_read(0, buf, sizeof buf) == 4 && memcmp(buf, "hi!\n", 4) == 0);
    CHECK(down->read == 2 && wexel_log_read(0, buf, sizeof buf) == 0);
    CHECK(wexel_log_write(1, "x", 1) == 0 && wexel_log_read(1, buf, 1) == 0); /* no such channel */
    return failures == 0 ? 0 : 1;
}
