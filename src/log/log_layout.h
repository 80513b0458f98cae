// The log channel's control block in target RAM, as the host reads it and
// the simulated firmware lays it (the firmware's own half is
// target/wexel_log.h, checked against these by a test).
//
// Block (little-endian words): +0 magic "WexelLog", +8 up-channel count,
// +12 down-channel count, +16 the up-channel descriptors, then the
// down-channel ones, kLogChannelSize bytes each:
//   +0 buffer address, +4 size, +8 write offset, +12 read offset,
//   +16 flags (bit 0: the up-channel's writer waits), +20 bytes dropped.
#pragma once

#include <cstdint>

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
