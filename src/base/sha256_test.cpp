/*
 * Checks Sha256Hex against known digests for empty, short, very long and block-edge inputs.
 */
#include "base/sha256.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The digests sha256sum prints: FIPS 180-4's examples, a million 'a's, and
// the lengths where the padding spills into a second block (bytes
// (7i + 3) mod 256).
TEST(Sha256Test, MatchesSha256sum) {
    auto hex = [](const std::string& s) {
        return Sha256Hex(reinterpret_cast<const uint8_t*>(s.data()), s.size());
    };
    EXPECT_EQ(hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // These 56 characters already need a second block for the padding.
    EXPECT_EQ(hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    // 1000000 is 15625 blocks of 64 bytes exactly, so the padding fills a block of its own.
    EXPECT_EQ(hex(std::string(1000000, 'a')),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
    // Padding takes at least 9 bytes, a marker and an 8-byte length: 55 + 9 = 64 fills one block
    // and 56 needs two; likewise 119 + 9 = 128 fills two and 120 needs three.
    const struct {
        size_t length;
        const char* digest;
    } edges[] = {
        {55, "e7313d333c272e639f790978283f9eb392e843d0f29b7016828bb1daa4aac70b"},
        {56, "4324d65f3c103567f5589c710bc08f8523f929a9272e3af36fc968e52abc6c27"},
        {63, "81c80242132f230c3bd41b3e63bbcff16107339549214a99614ff26664625055"},
        {64, "39e3d7b6b5d075d37d053ad89b24b41bef4f3c29760c84447cab3f3be1882241"},
        {65, "aacca6ff74fdbb296d165a45cecfa04e5127bc008770fbbdd48006f2d2fae95e"},
        {119, "9ce7368e4daf32341631b492e80359dc9f594b48453cd0dd5bf0b19279cc177e"},
        {120, "7836b787757e95e58b3ca5aec90b1b004e8deba1e50e9675af9cabf1a13a04b5"},
    };
    for (const auto& e : edges) {
        std::string bytes(e.length, '\0');
        for (size_t i = 0; i < e.length; ++i) {
            // The bytes run 3, 10, 17 and wrap after i = 36, which gives 255; i = 37 gives 262 -
            // 256 = 6.
            bytes[i] = char((7 * i + 3) % 256);
        }
        EXPECT_EQ(hex(bytes), e.digest) << e.length;
    }
}

}  // namespace
