// The packet classifier: which row each packet reaches and what argument its
// handler gets, where rows' names share a start.
#include "gdb/gdb_queries.h"

#include <gtest/gtest.h>

namespace {

TEST(GdbClassifyTest, EachPacketReachesItsRowWithItsArgument) {
    const struct {
        const char* packet;
        const char* row;  // null: no row, the empty reply
        const char* argument;
    } cases[] = {
        {"qXfer:memory-map:read::0,fff", "qXfer:memory-map:read::", "0,fff"},
        {"qXfer:memory-map:read:x:0,10", nullptr, ""},  // another annex: not supported
        {"qXfer:features:read:target.xml:0,fff", "qXfer:features:read", "target.xml:0,fff"},
        {"vFlashErase:0,1000", "vFlashErase:", "0,1000"},
        {"vFlashWrite:0:\x01\x02", "vFlashWrite:", "0:\x01\x02"},
        {"vFlashDone", "vFlashDone", ""},
        {"vFlashDoneX", nullptr, ""},
        {"vCont?", "vCont?", ""},
        {"vCont;c", "vCont", "c"},
        {"vContX", nullptr, ""},
        {"qC", "qC", ""},
        {"qCRC:0,4", "qCRC", "0,4"},
        {"qSupported:swbreak+;hwbreak+", "qSupported", "swbreak+;hwbreak+"},
        {"qOffsets", nullptr, ""},
        {"m80000,4", "m", "m80000,4"},  // a letter's handler reads the whole packet
        {"G0011", "G", "G0011"},
        {"Z0,80000,2", "Z", "Z0,80000,2"},
        {"", nullptr, ""},
        {"y", nullptr, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.packet);
        std::string_view argument;
        const GdbPacketRow* row = GdbClassifyPacket(c.packet, &argument);
        if (c.row == nullptr) {
            EXPECT_EQ(row, nullptr);
            continue;
        }
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->name, c.row);
        EXPECT_EQ(argument, c.argument);
    }
}

}  // namespace
