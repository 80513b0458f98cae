// Everything the log shows goes through here: the bytes of a channel as
// text, and the notes about them. One place, so that another front end (an
// event stream) needs to change only this.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class LogPrinter {
public:
    // Shows a chunk of the up-channel: printable ASCII, line ends and tabs
    // as they are, "\r\n" as a line end, a backslash doubled, every other
    // byte as \xHH, so nothing the target sends reaches the terminal raw.
    void Chunk(std::string_view bytes);
    // "[log: N bytes lost]" on a line of its own (the target dropped them).
    void Lost(uint32_t bytes);
    // "[log: control block at 0x...]" when the log starts.
    void Found(uint32_t address);
    // Ends a line the target left open, so that what follows starts afresh.
    void Finish();

    // The text Chunk would show for bytes (a held "\r" stays held).
    std::string Escape(std::string_view bytes);

private:
    bool lineOpen_ = false;
    bool heldCr_ = false;  // a "\r" whose next byte has not come yet
};
