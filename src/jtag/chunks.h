// Splitting a transfer of any length into the frames a protocol can carry.
// Every generation's bus and register frames take a bounded element count (16
// on the second and third generation), so the loop that walks a long transfer
// frame by frame is written once here and each caller supplies its frame size
// and the operation that moves one frame.
#pragma once

#include <algorithm>
#include <cstdint>

// Calls op(done, n) for consecutive chunks covering elements 0 .. count - 1:
// done is the index of the chunk's first element, n its length (1 ..
// chunkSize). Stops at the first op that returns false and returns false;
// earlier chunks stay done. Count 0 calls nothing and succeeds; chunkSize 0
// moves nothing and fails.
template <typename ChunkOp>
bool ForEachChunk(uint32_t count, uint32_t chunkSize, ChunkOp&& op) {
    if (chunkSize == 0) {
        return count == 0;
    }
    for (uint32_t done = 0; done < count;) {
        const uint32_t n = std::min(count - done, chunkSize);
        if (!op(done, n)) {
            return false;
        }
        done += n;
    }
    return true;
}
