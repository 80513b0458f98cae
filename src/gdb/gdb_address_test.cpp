// The listen address as the gdbserver command takes it, on every platform.
#include <gtest/gtest.h>

#include "gdb/gdb_link.h"

namespace {

TEST(GdbAddressTest, OnlyNumericIpv4Addresses) {
    const struct {
        const char* text;
        bool ok;
    } cases[] = {
        {"127.0.0.1", true}, {"0.0.0.0", true},     {"255.255.255.255", true}, {"1.2.3", false},
        {"1.2.3.4.", false}, {"1.2.3.4.5", false},  {"256.0.0.1", false},      {"1..2.3", false},
        {"+1.2.3.4", false}, {"01.2.3.4", false},   {"localhost", false},      {"", false},
        {"1.2.3.4 ", false}, {"1234.1.1.1", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GdbIsIpv4Address(c.text), c.ok) << c.text;
    }
}

}  // namespace
