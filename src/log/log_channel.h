// The host's side of the log channel (the firmware's is target/wexel_log.h):
// finding the control block in target RAM and moving bytes through its
// channels with bus accesses only, so the processor runs on untouched.
//
// Block (little-endian words): +0 magic "WexelLog", +8 up-channel count,
// +12 down-channel count, +16 the up-channel descriptors, then the
// down-channel ones, kLogChannelSize bytes each:
//   +0 buffer address, +4 size, +8 write offset, +12 read offset,
//   +16 flags (bit 0: the up-channel's writer waits), +20 bytes dropped.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "chips/chip_table.h"

class CTargetBase;

constexpr uint32_t kLogMagic0 = 0x65786557;  // "Wexe"
constexpr uint32_t kLogMagic1 = 0x676F4C6C;  // "lLog"
constexpr uint32_t kLogUpCountOffset = 8;
constexpr uint32_t kLogDownCountOffset = 12;
constexpr uint32_t kLogChannelsOffset = 16;
constexpr uint32_t kLogChannelSize = 24;
constexpr uint32_t kLogBufferField = 0;
constexpr uint32_t kLogSizeField = 4;
constexpr uint32_t kLogWriteField = 8;
constexpr uint32_t kLogReadField = 12;
constexpr uint32_t kLogFlagsField = 16;
constexpr uint32_t kLogDroppedField = 20;
constexpr uint32_t kLogWaitFlag = 1;
// More channels than any firmware would set up: a count above it is not a block.
constexpr uint32_t kLogMaxChannels = 16;

class LogChannelReader {
public:
    // ram: where a channel's buffer may lie (the chip's RAM).
    LogChannelReader(CTargetBase& target, MemoryWindow ram) : target_(target), ram_(ram) {}

    // Searches ram for the block's magic, word by word from its start.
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
