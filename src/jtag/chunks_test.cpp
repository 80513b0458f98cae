#include "jtag/chunks.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

using Chunks = std::vector<std::pair<uint32_t, uint32_t>>;

Chunks Walk(uint32_t count, uint32_t chunkSize, bool* ok, uint32_t failAt = UINT32_MAX) {
    Chunks seen;
    *ok = ForEachChunk(count, chunkSize, [&](uint32_t done, uint32_t n) {
        seen.emplace_back(done, n);
        return done != failAt;
    });
    return seen;
}

TEST(ForEachChunk, CoversTheCountInOrder) {
    struct Case {
        uint32_t count, chunkSize;
        Chunks expected;
    };
    const Case cases[] = {
        {0, 16, {}},
        {1, 16, {{0, 1}}},
        {16, 16, {{0, 16}}},
        {17, 16, {{0, 16}, {16, 1}}},
        {40, 16, {{0, 16}, {16, 16}, {32, 8}}},
        {5, 2, {{0, 2}, {2, 2}, {4, 1}}},
        {0xFFFFFFFFu, 0x80000000u, {{0, 0x80000000u}, {0x80000000u, 0x7FFFFFFFu}}},
    };
    for (const Case& c : cases) {
        bool ok = false;
        EXPECT_EQ(Walk(c.count, c.chunkSize, &ok), c.expected) << c.count << "/" << c.chunkSize;
        EXPECT_TRUE(ok);
    }
}

TEST(ForEachChunk, StopsAtTheFirstFailingChunk) {
    bool ok = true;
    EXPECT_EQ(Walk(40, 16, &ok, 16), (Chunks{{0, 16}, {16, 16}}));
    EXPECT_FALSE(ok);
}

TEST(ForEachChunk, ChunkSizeZeroMovesNothing) {
    bool ok = true;
    EXPECT_TRUE(Walk(3, 0, &ok).empty());
    EXPECT_FALSE(ok);
    EXPECT_TRUE(Walk(0, 0, &ok).empty());
    EXPECT_TRUE(ok);
}

}  // namespace
