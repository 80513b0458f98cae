// The host's side of the log channel (the firmware's is target/wexel_log.h):
// finding the control block in target RAM and moving bytes through its
// channels with bus accesses only, so the processor runs on untouched.
//
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "chips/chip_table.h"
#include "log/log_layout.h"

class CTargetBase;


class LogChannelReader {
public:
    // ram: where a channel's buffer may lie (the chip's RAM).
    LogChannelReader(CTargetBase& target, MemoryWindow ram) : target_(target), ram_(ram) {}

    // Searches ram for the block's magic, word by word from its start, and
    // attaches to the first block found there that checks out.
    bool Search(uint32_t* address, std::string* error);
    // Reads and checks the block at address: magic, counts, and the first
    // up- and down-channel's buffer inside RAM with offsets inside the buffer.
    bool Attach(uint32_t address, std::string* error);

    // One look at up-channel 0: appends what arrived to *data, moves the read
    // offset past it, and sets *lost to the bytes the target dropped since the
    // last look. False with *error on a bus fault or a descriptor gone bad.
    bool Poll(std::string* data, uint32_t* lost, std::string* error);
    // Puts as much of text into down-channel 0 as fits; *taken says how much.
    bool Send(std::string_view text, size_t* taken, std::string* error);

    uint32_t address() const { return address_; }
    bool hasDownChannel() const { return downCount_ != 0; }

private:
    struct Channel {
        uint32_t buffer, size, write, read, flags, dropped;
    };
    bool ReadChannel(uint32_t at, const char* which, Channel* c, std::string* error);
    bool ReadRing(const Channel& c, uint32_t from, uint32_t n, std::string* data,
                  std::string* error);

    CTargetBase& target_;
    MemoryWindow ram_;
    uint32_t address_ = 0;
    uint32_t upCount_ = 0;
    uint32_t downCount_ = 0;
    uint32_t dropped_ = 0;  // the up-channel's dropped word at the last look
};
