/*
 * Tests the simulated bus and flash, mostly by direct Bus calls on a Board built from a settings
 * string. Time stands still between direct calls, so each test moves the clock with AdvanceUs and
 * probes just before and at the moment a busy period ends. Flash contents are also inspected
 * through the backing vector, which shows changes while the bus still refuses access. The last
 * test takes the long way, through JTAG frames and the MPSSE engine.
 */
#include "sim/bus.h"

#include <gtest/gtest.h>

#include "sim/board.h"
#include "sim/test_jtag.h"

namespace sim {
namespace {

// A parse failure marks the test as failed but does not stop it; the configuration is returned as
// far as it was filled in.
SimConfig Make(const std::string& settings) {
    SimConfig cfg;
    std::string err;
    EXPECT_TRUE(ParseSimSettings(settings, &cfg, &err)) << err;
    return cfg;
}

// Reads as the CPU side would be refused in the kolt window, since debugUnit is false. The 0 start
// value is what a failed read leaves unless the bus stores something else.
uint32_t ReadOk(Bus& bus, uint32_t address, unsigned size) {
    uint32_t v = 0;
    EXPECT_EQ(bus.Read(address, size, &v, false), BusResult::kOk) << std::hex << address;
    return v;
}

TEST(FlashTest, ReadIdThroughTheCommandPort) {
    struct Case {
        const char* settings;
        uint32_t port;
        uint8_t id[3];
    };
    // The first and third rows use the chip's default ID, the others override it with flash=. The
    // port must return the ID bytes in the order listed.
    const Case cases[] = {
        {"tovra2", 0x80000020, {0x1c, 0x30, 0x13}},
        {"tovra2,flash=1c3016", 0x80000020, {0x1c, 0x30, 0x16}},
        {"qm512", 0x30000020, {0x1c, 0x13, 0x30}},  // the host swaps bytes 2 and 3
        {"fesk,flash=1c1630", 0x30000020, {0x1c, 0x16, 0x30}},
    };
    for (const Case& c : cases) {
        Board board(Make(c.settings));
        Bus& bus = board.bus();
        EXPECT_EQ(bus.Write(c.port, 4, 0x9F, false), BusResult::kError) << "port is byte-wide";
        ASSERT_EQ(bus.Write(c.port, 1, 0x9F, false), BusResult::kOk);
        for (uint8_t b : c.id) {
            EXPECT_EQ(ReadOk(bus, c.port, 1), b) << c.settings;
        }
        // Once the three ID bytes are used up, the port answers 0xFF.
        EXPECT_EQ(ReadOk(bus, c.port, 1), 0xFFu);
    }
}

TEST(FlashTest, KoltPortNeedsTheStatusWaitBetweenBytes) {
    Board board(Make("kolt,flash=1c3014"));
    Bus& bus = board.bus();
    const uint32_t port = 0xF0000820, status = 0xF0000828;
    // The first read after the command returns the dummy byte and leaves a transfer running, so
    // status reads 0. Reading too early yields 0x00 without using up an ID byte: after the wait,
    // 0x1c is still next.
    ASSERT_EQ(bus.Write(port, 1, 0x9F, false), BusResult::kOk);
    EXPECT_EQ(ReadOk(bus, port, 1), 0xFFu);  // dummy byte clocked in with the command
    EXPECT_EQ(ReadOk(bus, status, 1), 0u);
    EXPECT_EQ(ReadOk(bus, port, 1), 0x00u);  // still transferring: not the ID byte
    board.AdvanceUs(150);
    EXPECT_NE(ReadOk(bus, status, 1), 0u);
    EXPECT_EQ(ReadOk(bus, port, 1), 0x1cu);
    board.AdvanceUs(150);
    EXPECT_EQ(ReadOk(bus, port, 1), 0x30u);
    board.AdvanceUs(150);
    EXPECT_EQ(ReadOk(bus, port, 1), 0x14u);
    // The last ID byte 0x14 goes with 1 << 0x14 = 0x100000 bytes of flash, and RAM then starts
    // right behind it.
    EXPECT_EQ(board.config().flashSize, 0x100000u);
    EXPECT_EQ(board.config().ramBase, 0x100000u);
}

TEST(FlashTest, EraseAndProgramWithBusyTimes) {
    Board board(Make("tovra2"));
    Bus& bus = board.bus();
    std::vector<uint8_t>& flash = bus.flash().contents();
    // Zeros everywhere make erased bytes, which become 0xFF, stand out from untouched neighbours.
    std::fill(flash.begin(), flash.end(), 0x00);

    // Sector erase of the sector holding 0x1000: only 0x1000-0x1FFF.
    ASSERT_EQ(bus.Write(0x80000018, 4, 0x1000, false), BusResult::kOk);
    EXPECT_EQ(flash[0xFFF], 0x00);
    EXPECT_EQ(flash[0x1000], 0xFF);
    EXPECT_EQ(flash[0x1FFF], 0xFF);
    EXPECT_EQ(flash[0x2000], 0x00);
    uint32_t v;
    EXPECT_EQ(bus.Read(0, 4, &v, false), BusResult::kNoAnswer);
    EXPECT_EQ(bus.Write(0x80000018, 4, 0x3000, false), BusResult::kNoAnswer);  // dropped
    EXPECT_EQ(flash[0x3000], 0x00);
    // 49 + 1 us brackets the 50 us sector erase: still refused at 49, answered at 50.
    board.AdvanceUs(49);
    EXPECT_EQ(bus.Read(0, 4, &v, false), BusResult::kNoAnswer);
    board.AdvanceUs(1);
    EXPECT_EQ(ReadOk(bus, 0x1000, 4), 0xFFFFFFFFu);

    // Programming only clears bits, and is busy for a while after each write.
    ASSERT_EQ(bus.Write(0x1000, 1, 0xF0, false), BusResult::kOk);
    EXPECT_EQ(bus.Write(0x1001, 1, 0x00, false), BusResult::kNoAnswer);
    board.AdvanceUs(10);
    // 0xF0 & 0x3C = 0x30, and the three neighbours are still erased, hence 0xFFFFFF30 below.
    ASSERT_EQ(bus.Write(0x1000, 1, 0x3C, false), BusResult::kOk);
    board.AdvanceUs(10);
    EXPECT_EQ(ReadOk(bus, 0x1000, 4), 0xFFFFFF30u);

    // Block erase: the whole 64 KiB block around the address.
    ASSERT_EQ(bus.Write(0x8000001C, 4, 0x10000, false), BusResult::kOk);
    board.AdvanceUs(199);
    EXPECT_EQ(bus.Read(0x10000, 4, &v, false), BusResult::kNoAnswer);
    board.AdvanceUs(1);
    EXPECT_EQ(flash[0xFFFF], 0x00);
    EXPECT_EQ(flash[0x10000], 0xFF);
    EXPECT_EQ(flash[0x1FFFF], 0xFF);
    EXPECT_EQ(flash[0x20000], 0x00);
    // The two erases are the sector and the block. The two dropped writes are the erase at 0x3000
    // and the program at 0x1001, both sent while busy; neither took effect.
    EXPECT_EQ(bus.flash().eraseCount(), 2u);
    EXPECT_EQ(bus.flash().droppedWrites(), 2u);
}

TEST(FlashTest, BusyForeverAndLongerTimes) {
    Board forever(Make("tovra2,flash_busy=forever"));
    ASSERT_EQ(forever.bus().Write(0x80000018, 4, 0, false), BusResult::kOk);
    // A full second passes, far beyond the normal 50 us, and the flash must still refuse.
    forever.AdvanceUs(1000000);
    uint32_t v;
    EXPECT_EQ(forever.bus().Read(0, 4, &v, false), BusResult::kNoAnswer);

    Board slow(Make("qm512,sector_erase_us=400"));
    ASSERT_EQ(slow.bus().Write(0x30000018, 4, 0, false), BusResult::kOk);
    slow.AdvanceUs(399);
    EXPECT_EQ(slow.bus().Read(0, 4, &v, false), BusResult::kNoAnswer);
    slow.AdvanceUs(1);
    EXPECT_EQ(slow.bus().Read(0, 4, &v, false), BusResult::kOk);
}

TEST(BusTest, MapAndFaults) {
    Board board(Make("kolt"));
    Bus& bus = board.bus();
    uint32_t v;
    EXPECT_EQ(bus.Read(0x7FFFC, 4, &v, false), BusResult::kOk);     // end of flash
    // The access would end at 0x80002, beyond the flash end at 0x80000. An access must fit in one
    // region, so it fails whatever follows the flash.
    EXPECT_EQ(bus.Read(0x7FFFE, 4, &v, false), BusResult::kError);  // straddles
    EXPECT_EQ(bus.Read(0xFFFC, 4, &v, false), BusResult::kOk);
    EXPECT_EQ(bus.Read(0x100000, 1, &v, false), BusResult::kError);  // past RAM
    // The window at 0xFFFF0000 answers the debug unit only.
    EXPECT_EQ(bus.Write(0xFFFF0000, 4, 0x1234, false), BusResult::kError);
    EXPECT_EQ(bus.Write(0xFFFF0000, 4, 0x1234, true), BusResult::kOk);
    EXPECT_EQ(bus.Read(0xFFFF0000, 4, &v, true), BusResult::kOk);
    EXPECT_EQ(v, 0x1234u);

    // Data bit 9 stuck high adds 0x200 to a word read, and address bit 4 is stuck low. The write
    // of 0x11 to 0x80010 therefore lands in the cell of 0x80000, which reads back as 0x11 | 0x200
    // = 0x211.
    Board stuck(Make("tovra2,stuck_data_bit=9:1,stuck_addr_bit=4"));
    ASSERT_EQ(stuck.bus().Write(0x80000, 4, 0, false), BusResult::kOk);
    EXPECT_EQ(ReadOk(stuck.bus(), 0x80000, 4), 0x200u);
    ASSERT_EQ(stuck.bus().Write(0x80010, 4, 0x11, false), BusResult::kOk);  // aliases 0x80000
    EXPECT_EQ(ReadOk(stuck.bus(), 0x80000, 4), 0x211u);
}

// A word written into the flash window with an 88-bit frame, then read back
// with word block reads: no answer while the program write is busy.
TEST(FlashTest, ProgramThroughFramesThenPollUntilReady) {
    Board board(Make("tovra2"));
    SimCounters counters;
    MpsseEngine engine(&board, &counters);
    testing::Jtag jtag(engine);
    jtag.Init();
    // One IR load serves all the DR frames below. Fields go most significant bit first but bytes
    // are shifted least significant bit first, so value byte 0x12 is written as 0x48, and address
    // 0x100 sets bit 39, the top bit of byte 4.
    jtag.Ir(8, 0x99);
    // Word write of 0x12345678 at 0x100: 1,0,0,1,0,0,1,0 | bit 12 | address | 0 | value.
    jtag.Dr(88, {0x49, 0x10, 0x00, 0x00, 0x80, 0x00, 0x00, 0x48, 0x2C, 0x6A, 0x1E});
    // One word at 0x100: 128 bits.
    const testing::Bytes read = {0x11, 0x90, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00,
                                 0,    0,    0,    0,    0,    0,    0,    0};
    testing::Bytes tdo = jtag.Dr(128, read);
    EXPECT_FALSE(testing::BitOf(tdo, 95));  // busy: no answer
    board.AdvanceUs(10);
    // The same frame is sent again after the 10 us program time. Bit 95 now reports an answer, and
    // the value fills bits 96 to 127.
    tdo = jtag.Dr(128, read);
    EXPECT_FALSE(testing::BitOf(tdo, 94));
    EXPECT_TRUE(testing::BitOf(tdo, 95));
    EXPECT_EQ(testing::MsbField(tdo, 96, 32), 0x12345678u);
}

}  // namespace
}  // namespace sim
