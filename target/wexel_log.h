/* The firmware's half of the log channel: a control block in RAM that the
 * debugger finds by its magic and reads over the debug port while the
 * processor runs, without stopping it.
 *
 * Layout (every field a little-endian 32-bit word, the block word-aligned):
 *
 *   +0   magic "WexelLog" (0x65786557, 0x676F4C6C)
 *   +8   number of up-channels (target to host), U
 *   +12  number of down-channels (host to target), D
 *   +16  U up-channel descriptors, then D down-channel descriptors, 24 bytes each:
 *          +0  buffer address
 *          +4  buffer size in bytes (one byte stays free: write == read is empty)
 *          +8  write offset: the next byte the writer fills
 *          +12 read offset: the next byte the reader takes
 *          +16 flags: bit 0 set, an up-channel's writer waits for room (else
 *              a write that does not fit is dropped whole)
 *          +20 bytes dropped so far (up-channels; the target counts, wrapping)
 *
 * The writer of a channel moves only its write offset, the reader only its
 * read offset, each with one aligned 32-bit store after the bytes it covers
 * are in place: neither side needs a lock, and a debugger may read the block
 * at any moment. Nothing here allocates or calls a library.
 */
#ifndef WEXEL_LOG_H
#define WEXEL_LOG_H

#include <stddef.h>
#include <stdint.h>

#ifndef WEXEL_LOG_UP_CHANNELS
#define WEXEL_LOG_UP_CHANNELS 1
#endif
#ifndef WEXEL_LOG_DOWN_CHANNELS
#define WEXEL_LOG_DOWN_CHANNELS 1
#endif
#ifndef WEXEL_LOG_UP_SIZE
#define WEXEL_LOG_UP_SIZE 1024
#endif
#ifndef WEXEL_LOG_DOWN_SIZE
#define WEXEL_LOG_DOWN_SIZE 64
#endif

#define WEXEL_LOG_MAGIC0 0x65786557u /* "Wexe" */
#define WEXEL_LOG_MAGIC1 0x676F4C6Cu /* "lLog" */
#define WEXEL_LOG_FLAG_WAIT 1u

struct wexel_log_channel {
    volatile uint32_t buffer;
    volatile uint32_t size;
    volatile uint32_t write;
    volatile uint32_t read;
    volatile uint32_t flags;
    volatile uint32_t dropped;
};

struct wexel_log_block {
    volatile uint32_t magic[2];
    volatile uint32_t up_count;
    volatile uint32_t down_count;
    struct wexel_log_channel channel[WEXEL_LOG_UP_CHANNELS + WEXEL_LOG_DOWN_CHANNELS];
};

/* The block the debugger looks for (`log` finds it by this symbol in the ELF
 * file, or by its magic in RAM). */
extern struct wexel_log_block wexel_log_cb;

/* Fills in the block; the magic goes in last, so a debugger never finds a
 * half-made block. wait: up-channel 0 waits for the host instead of dropping. */
void wexel_log_init(int wait);
/* Writes n bytes to up-channel ch. Returns the bytes taken: n, or 0 when the
 * channel drops and they did not fit (counted in its dropped word). In wait
 * mode it returns once all are in, however long the host takes. */
size_t wexel_log_write(unsigned ch, const void *data, size_t n);
/* Writes a NUL-terminated string to up-channel ch. */
size_t wexel_log_puts(unsigned ch, const char *text);
/* Takes up to n bytes from down-channel ch; returns how many (0: none). */
size_t wexel_log_read(unsigned ch, void *data, size_t n);

#endif
