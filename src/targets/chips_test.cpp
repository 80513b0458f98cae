// qm512, fesk, kolt and dummy at the probe library: what differs between the
// second- and third-generation targets, in tables across the chips where they
// share a shape, with frames checked against bytes worked out by hand.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/output.h"
#include "jtag/frame_bits.h"
#include "targets/dummy.h"
#include "targets/fesk.h"
#include "targets/kolt.h"
#include "targets/qm512.h"
#include "targets/target_list.h"
#include "targets/tovra2.h"
#include "testing/bus_replies.h"
#include "testing/recording_library.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Factory = std::unique_ptr<CTargetBase> (*)(ProbeLibrary&);

// TDO of a one-register read answering `value` (bits 25..56, MSB first).
Bytes RegReply(uint32_t value) {
    Bytes tdo(8, 0);
    frame::PutField(tdo.data(), 25, 32, value);
    return tdo;
}

// TDO of an acknowledged one-byte block read: ack bit 95 (byte 11 bit 7),
// the byte MSB first from bit 96 (byte 12, bit-reversed).
Bytes OneByteReply(uint8_t reversed) {
    Bytes tdo(13, 0);
    tdo[11] = 0x80;
    tdo[12] = reversed;
    return tdo;
}

// A one-byte block read of `address` as sent: 0x15 0x80, the address, N-1 = 0.
Bytes OneByteRead(uint8_t a0, uint8_t a1, uint8_t a2, uint8_t a3) {
    return {0x15, 0x80, a0, a1, a2, a3, 0, 0, 0, 0, 0, 0, 0};
}

std::string Capture(const std::function<void()>& run) {
    testing::internal::CaptureStdout();
    run();
    return testing::internal::GetCapturedStdout();
}

void ExpectCalls(const RecordingLibrary& lib,
                 const std::vector<std::pair<std::string, Bytes>>& want) {
    ASSERT_EQ(lib.calls.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(lib.calls[i].op, want[i].first) << i;
        EXPECT_EQ(lib.calls[i].tdi, want[i].second) << i;
        EXPECT_EQ(lib.calls[i].end, kEndRunTestIdle) << i;
    }
}

TEST(TargetList, HoldsTheChipsInCreationOrder) {
    RecordingLibrary lib;
    ASSERT_TRUE(BuildTargetList(lib));
    struct Row {
        const char* name;
        const char* description;
        uint32_t idCode;
    };
    const Row want[] = {
        {"tovra", "32bit High performance MCU", 0x22b7e1},
        {"qm512", "QM512 SOC", 0x2db7e1},
        {"dummy", "Dummy , supports only Read/Write", 0},
        {"kolt", "KOLT ,VARN", 0x2cb7e1},
        {"tovra2", "tovra2 SOC", 0x32b7e1},
        {"fesk", "Ultra Low Power Sensor Network", 0x20b7e1},
    };
    ASSERT_EQ(TargetList().size(), std::size(want));
    for (size_t i = 0; i < std::size(want); ++i) {
        SCOPED_TRACE(want[i].name);
        EXPECT_EQ(TargetList()[i]->name, want[i].name);
        EXPECT_EQ(TargetList()[i]->description, want[i].description);
        EXPECT_EQ(TargetList()[i]->targetIdCode, want[i].idCode);
        EXPECT_EQ(TargetList()[i]->flashSize, 0u);
    }
    EXPECT_TRUE(lib.calls.empty());  // building touches no hardware
    DestroyTargetList();
    EXPECT_TRUE(TargetList().empty());
}

// ExitDebugMode is one 8-bit data-register scan ending in Run-Test/Idle:
// 0x18 on the second generation, 0x08 on the third. EnterDebugMode is 0x00
// on both.
TEST(Chips, DebugModeCommandsPerGeneration) {
    struct Row {
        Factory make;
        uint8_t exitCode;
    };
    const Row rows[] = {
        {MakeTarget_Tovra2, 0x18}, {MakeTarget_QM512, 0x18}, {MakeTarget_fesk, 0x18},
        {MakeTarget_kolt, 0x08},   {MakeTarget_Dummy, 0x08},
    };
    for (const Row& row : rows) {
        RecordingLibrary lib;
        std::unique_ptr<CTargetBase> target = row.make(lib);
        SCOPED_TRACE(target->name);
        EXPECT_TRUE(target->ExitDebugMode());
        EXPECT_TRUE(target->EnterDebugMode());
        ASSERT_EQ(lib.calls.size(), 2u);
        EXPECT_EQ(lib.calls[0].op, "scan");
        EXPECT_EQ(lib.calls[0].reg, kDataRegister);
        EXPECT_EQ(lib.calls[0].bits, 8u);
        EXPECT_EQ(lib.calls[0].tdi, Bytes{row.exitCode});
        EXPECT_EQ(lib.calls[0].end, kEndRunTestIdle);
        EXPECT_EQ(lib.calls[1].tdi, Bytes{0x00});
    }
}

// Apart from the exit command, a third-generation target sends exactly the
// scans a second-generation one sends: bus memory below kolt's window,
// registers, processor-view memory, breakpoints and run control.
TEST(Chips, ThirdGenerationScansMatchTheSecond) {
    uint8_t b[3] = {1, 2, 3};
    uint16_t h[2] = {0x1234, 0x5678};
    uint32_t w[20] = {};
    const std::vector<std::function<bool(CTargetBase&)>> operations = {
        [&](CTargetBase& t) { return t.ReadBytes(0x80001, b, 3); },
        [&](CTargetBase& t) { return t.ReadHalfWords(0x80002, h, 2); },
        [&](CTargetBase& t) { return t.ReadWords(0x80000, w, 20); },
        [&](CTargetBase& t) { return t.WriteBytes(0x80001, b, 3); },
        [&](CTargetBase& t) { return t.WriteHalfWords(0x80002, h, 2); },
        [&](CTargetBase& t) { return t.WriteWords(0x80000, w, 20); },
        [&](CTargetBase& t) { return t.ReadRegister(0, w, 20); },
        [](CTargetBase& t) { return t.WriteRegister(22, 0x80000); },
        [&](CTargetBase& t) { return t.ProcReadWords(0x80000, w, 2); },
        [&](CTargetBase& t) { return t.ProcWriteHalfWords(0x80000, h, 1); },
        [](CTargetBase& t) { return t.SetInstructionBreakpoint(0x80010, true); },
        [](CTargetBase& t) { return t.SetDataBreakpoint(0x80020, true, 0xFC); },
        [](CTargetBase& t) { return t.SetInstructionBreakpoint(0x80010, false); },
        [](CTargetBase& t) { return t.Halt() && t.Step() && t.Resume() && t.Reset(); },
        [](CTargetBase& t) { return t.InitDebugPort() && t.EnterDebugMode(); },
    };
    // Every read acknowledges with zeros; register reads answer 0x4000 (halted).
    auto answer = [](const RecordedCall& c, uint8_t* tdo) {
        AnswerBlockRead(c, tdo, [](uint32_t) { return uint8_t(0); });
        if ((c.op == "writeread" || c.op == "queue-writeread") && !c.tdi.empty() &&
            c.tdi[0] == 0x07) {
            frame::PutField(tdo, 25, 32, c.tdi[1] == 0x24 ? 1 : 0x4000);  // bus status 1
        }
    };
    for (size_t i = 0; i < operations.size(); ++i) {
        SCOPED_TRACE(i);
        RecordingLibrary gen2Lib, gen3Lib;
        gen2Lib.responder = gen3Lib.responder = answer;
        CTarget_fesk fesk(gen2Lib);
        CTarget_kolt kolt(gen3Lib);
        EXPECT_TRUE(operations[i](fesk));
        EXPECT_TRUE(operations[i](kolt));
        ASSERT_EQ(gen2Lib.calls.size(), gen3Lib.calls.size());
        for (size_t k = 0; k < gen2Lib.calls.size(); ++k) {
            EXPECT_EQ(gen2Lib.calls[k].op, gen3Lib.calls[k].op) << k;
            EXPECT_EQ(gen2Lib.calls[k].reg, gen3Lib.calls[k].reg) << k;
            EXPECT_EQ(gen2Lib.calls[k].bits, gen3Lib.calls[k].bits) << k;
            EXPECT_EQ(gen2Lib.calls[k].tdi, gen3Lib.calls[k].tdi) << k;
        }
    }
}

// Open: the clock each chip connects at, and when the ID line is printed.
TEST(Chips, OpenClockAndIdLine) {
    const std::string idLine =
        "JTAG Device ID(2cb7e1):version(0),PartNum(2c),M-ID(b7e),JTAG(1)\r\n";
    struct Row {
        Factory make;
        bool matches;  // the chip answers 0x2cb7e1 (kolt's ID code)
        bool printsId;
    };
    const Row rows[] = {
        {MakeTarget_QM512, false, true},  {MakeTarget_fesk, false, true},
        {MakeTarget_kolt, true, false},   {MakeTarget_Dummy, true, true},
        {MakeTarget_Tovra2, false, true},
    };
    for (const Row& row : rows) {
        RecordingLibrary lib;
        lib.replies = {{0xe1, 0xb7, 0x2c, 0x00}};
        std::unique_ptr<CTargetBase> target = row.make(lib);
        SCOPED_TRACE(target->name);
        bool ok = !row.matches;
        std::string out = Capture([&] { ok = target->Open(); });
        EXPECT_EQ(ok, row.matches);
        const bool tovra2 = target->name == "tovra2";
        EXPECT_NE(out.find(tovra2 ? "Jtag Frequency : 10000 kHz\n" : "Jtag Frequency : 3000 kHz\n"),
                  std::string::npos);
        EXPECT_EQ(out.find(idLine) != std::string::npos, row.printsId) << out;
        EXPECT_EQ(out.find("Device ID is not match\n") != std::string::npos, !row.matches);
        // A match ends with pin 1 driven low; the dummy drives it before its ID read.
        const char* last = target->name == "dummy" ? "read" : row.matches ? "pins" : "close";
        EXPECT_EQ(lib.calls.back().op, last);
        EXPECT_EQ(target->targetIdCode == 0x2cb7e1, row.matches || target->name == "kolt");
    }
}

// The dummy drives pin 1 low before it reads the ID, and its Close leaves
// the pin alone; the shared Close raises it first.
TEST(Chips, DummyOpenAndClose) {
    RecordingLibrary lib;
    lib.replies = {{0x78, 0x56, 0x34, 0x12}};
    CTarget_Dummy dummy(lib);
    std::string out = Capture([&] { EXPECT_TRUE(dummy.Open()); });
    EXPECT_NE(out.find("JTAG Device ID(12345678):version(1),PartNum(234),M-ID(567),JTAG(8)\r\n"),
              std::string::npos);
    EXPECT_EQ(dummy.targetIdCode, 0x12345678u);
    EXPECT_EQ(dummy.highPins[0].level, 0u);
    EXPECT_EQ(lib.calls.back().op, "read");  // the ID read comes after the pin write
    EXPECT_EQ(lib.calls[lib.calls.size() - 4].op, "pins");

    lib.calls.clear();
    EXPECT_TRUE(dummy.Close());
    EXPECT_EQ(dummy.highPins[0].level, 0u);
    EXPECT_EQ(lib.calls.back().op, "close");

    // A chip that does not answer its ID read: the probe is closed again.
    RecordingLibrary silent;
    silent.status = [](const RecordedCall& c) { return c.op == "read" ? kProbeIoError : kProbeOk; };
    CTarget_Dummy none(silent);
    Capture([&] { EXPECT_FALSE(none.Open()); });
    EXPECT_EQ(silent.calls.back().op, "close");
}

// Slots that keep the CTargetBase default return false and touch no probe.
TEST(Chips, DefaultSlotsTouchNoProbe) {
    using Slot = std::function<bool(CTargetBase&)>;
    uint8_t b[4] = {};
    uint16_t h[2] = {};
    uint32_t w[2] = {};
    const std::vector<std::pair<const char*, Slot>> dummySlots = {
        {"FlashInit", [](CTargetBase& t) { return t.FlashInit(); }},
        {"FlashEraseAll", [](CTargetBase& t) { return t.FlashEraseAll(); }},
        {"FlashEraseSectors", [](CTargetBase& t) { return t.FlashEraseSectors(0, 1); }},
        {"FlashWrite", [&](CTargetBase& t) { return t.FlashWrite(0, b, 4); }},
        {"FlashRead", [&](CTargetBase& t) { return t.FlashRead(0, b, 4); }},
        {"SetDataBreakpoint", [](CTargetBase& t) { return t.SetDataBreakpoint(0, true, 0xFC); }},
        {"SetInstructionBreakpoint",
         [](CTargetBase& t) { return t.SetInstructionBreakpoint(0, true); }},
        {"ReadRegister", [&](CTargetBase& t) { return t.ReadRegister(0, w, 1); }},
        {"WriteRegister", [](CTargetBase& t) { return t.WriteRegister(22, 0); }},
        {"ProcReadBytes", [&](CTargetBase& t) { return t.ProcReadBytes(0x80000, b, 1); }},
        {"ProcReadHalfWords", [&](CTargetBase& t) { return t.ProcReadHalfWords(0x80000, h, 1); }},
        {"ProcReadWords", [&](CTargetBase& t) { return t.ProcReadWords(0x80000, w, 1); }},
        {"ProcWriteBytes", [&](CTargetBase& t) { return t.ProcWriteBytes(0x80000, b, 1); }},
        {"ProcWriteHalfWords", [&](CTargetBase& t) { return t.ProcWriteHalfWords(0x80000, h, 1); }},
        {"ProcWriteWords", [&](CTargetBase& t) { return t.ProcWriteWords(0x80000, w, 1); }},
        {"Step", [](CTargetBase& t) { return t.Step(); }},
        {"Halt", [](CTargetBase& t) { return t.Halt(); }},
        {"Resume", [](CTargetBase& t) { return t.Resume(); }},
        {"WaitForHalt", [](CTargetBase& t) { return t.WaitForHalt(); }},
        {"IsAtBreakpoint", [](CTargetBase& t) { return t.IsAtBreakpoint(); }},
    };
    RecordingLibrary lib;
    CTarget_Dummy dummy(lib);
    for (const auto& [name, slot] : dummySlots) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Capture([&] { EXPECT_FALSE(slot(dummy)); }), "");
    }
    EXPECT_TRUE(dummy.SystemInit());
    EXPECT_TRUE(lib.calls.empty());

    // fesk and kolt never claim a breakpoint stop, even when the debug status
    // would say so.
    for (Factory make : {MakeTarget_fesk, MakeTarget_kolt}) {
        RecordingLibrary l;
        l.replies = {RegReply(0x6008)};
        std::unique_ptr<CTargetBase> t = make(l);
        SCOPED_TRACE(t->name);
        EXPECT_FALSE(t->IsAtBreakpoint());
        EXPECT_TRUE(l.calls.empty());
    }
}

// qm512 and fesk: controller at 0x30000000 (address bytes 0c 00 00 00), the
// port's 1c 16 30 recorded as 1c 30 16.
TEST(Chips, SwappedIdControllerInit) {
    for (Factory make : {MakeTarget_QM512, MakeTarget_fesk}) {
        RecordingLibrary lib;
        // rev(1c) = 38, rev(16) = 68, rev(30) = 0c.
        lib.replies = {OneByteReply(0x38), OneByteReply(0x68), OneByteReply(0x0c)};
        std::unique_ptr<CTargetBase> target = make(lib);
        SCOPED_TRACE(target->name);
        std::string out = Capture([&] { EXPECT_TRUE(target->FlashInit()); });
        EXPECT_EQ(out,
                  "===== Flash controller init=======\n"
                  "*(unsigned int*)0x30000000=00000000\n"
                  "*(unsigned int*)0x30000000=0x000102\n"
                  "*(unsigned int*)0x30000004=00000000\n"
                  "Flash ID(1c,30,16)\n"
                  "Sector Size:0x1000, Block Size:0x10000, Memory Size:0x400000 \n\n");
        const Bytes port = OneByteRead(0x0c, 0x00, 0x00, 0x04);  // 0x30000020
        ExpectCalls(lib, {
                             {"scan", {0x49, 0x10, 0x0c, 0, 0, 0x00, 0, 0, 0, 0, 0}},
                             {"scan", {0x4d, 0x00, 0x0c, 0, 0, 0x04, 0, 0xf9}},
                             {"writeread", port},
                             {"writeread", port},
                             {"writeread", port},
                             {"scan", {0x49, 0x10, 0x0c, 0, 0, 0x00, 0, 0, 0, 0x80, 0x40}},
                             {"scan", {0x49, 0x10, 0x0c, 0, 0, 0x20, 0, 0, 0, 0, 0}},
                         });
        EXPECT_EQ(target->flashSize, 0x400000u);

        // Erase commands go to +0x18 and +0x1C of the same block.
        lib.calls.clear();
        lib.responder = [](const RecordedCall& c, uint8_t* tdo) {
            AnswerBlockRead(c, tdo, [](uint32_t) { return uint8_t(0xff); });
        };
        Capture([&] { EXPECT_TRUE(target->FlashEraseSectors(2, 1)); });
        std::vector<RecordedCall> scans = lib.Calls("scan");
        ASSERT_EQ(scans.size(), 1u);
        EXPECT_EQ(frame::GetField(scans[0].tdi.data(), 16, 32), 0x30000018u);
        EXPECT_EQ(frame::GetField(scans[0].tdi.data(), 56, 32), 0x2000u);
        EXPECT_EQ(lib.Calls("writeread").size(), 1u);  // one ready poll
    }
}

// SystemInit: qm512 first sets divisor 4 (6000 kHz); fesk and kolt leave the
// clock alone; the dummy does nothing at all.
TEST(Chips, SystemInitClock) {
    struct Row {
        Factory make;
        bool setsClock;
    };
    for (Row row :
         {Row{MakeTarget_QM512, true}, Row{MakeTarget_fesk, false}, Row{MakeTarget_kolt, false}}) {
        RecordingLibrary lib;
        std::unique_ptr<CTargetBase> target = row.make(lib);
        SCOPED_TRACE(target->name);
        std::string out = Capture([&] { target->SystemInit(); });
        EXPECT_EQ(out.rfind("Jtag Frequency : 6000 kHz\n", 0) == 0, row.setsClock) << out;
        EXPECT_EQ(out.find("Jtag Frequency") != std::string::npos, row.setsClock);
        EXPECT_NE(out.find("Flash"), std::string::npos);  // the flash init ran
        EXPECT_EQ(lib.Calls("clock").size(), row.setsClock ? 1u : 0u);
    }
}

// kolt: the first port byte is dropped, and the status byte at 0xF0000828
// is awaited before each further byte.
TEST(Chips, KoltFlashInitWaitsOnTheStatusByte) {
    RecordingLibrary lib;
    // dummy byte, status 1, 1c, status, 30, status, 14 (rev: 38, 0c, 28).
    lib.replies = {OneByteReply(0xff), OneByteReply(0x80), OneByteReply(0x38), OneByteReply(0x80),
                   OneByteReply(0x0c), OneByteReply(0x80), OneByteReply(0x28)};
    CTarget_kolt kolt(lib);
    std::string out = Capture([&] { EXPECT_TRUE(kolt.FlashInit()); });
    EXPECT_EQ(out,
              "======== Flash Initialize =======\n"
              "*(unsigned int*)0xf0000800=00000000\n"
              "*(unsigned int*)0xf0000800=0x000102\n"
              "*(unsigned int*)0xf0000804=00000000\n"
              "Flash ID(1c,30,14)\n"
              "Sector Size:0x1000, Block Size:0x10000, Memory Size:0x100000 \n\n");
    // 0xF0000800 -> 0f 00 10 00, 0xF0000820 -> 0f 00 10 04, 0xF0000828 -> 0f 00 10 14.
    const Bytes port = OneByteRead(0x0f, 0x00, 0x10, 0x04);
    const Bytes status = OneByteRead(0x0f, 0x00, 0x10, 0x14);
    ExpectCalls(lib, {
                         {"scan", {0x49, 0x10, 0x0f, 0, 0x10, 0x00, 0, 0, 0, 0, 0}},
                         {"scan", {0x4d, 0x00, 0x0f, 0, 0x10, 0x04, 0, 0xf9}},
                         {"writeread", port},
                         {"writeread", status},
                         {"writeread", port},
                         {"writeread", status},
                         {"writeread", port},
                         {"writeread", status},
                         {"writeread", port},
                         {"scan", {0x49, 0x10, 0x0f, 0, 0x10, 0x00, 0, 0, 0, 0x80, 0x40}},
                         {"scan", {0x49, 0x10, 0x0f, 0, 0x10, 0x20, 0, 0, 0, 0, 0}},
                     });
    EXPECT_EQ(kolt.flashSize, 0x100000u);
}

TEST(Chips, KoltStatusWaitIsBounded) {
    // A status byte that stays 0: the wait gives up with one line.
    RecordingLibrary lib;
    lib.responder = [](const RecordedCall& c, uint8_t* tdo) {
        AnswerBlockRead(c, tdo, [](uint32_t) { return uint8_t(0); });
    };
    CTarget_kolt kolt(lib);
    std::string out = Capture([&] { EXPECT_FALSE(kolt.FlashInit()); });
    EXPECT_NE(out.find("Flash controller did not finish the ID byte transfer\n"),
              std::string::npos);
    EXPECT_EQ(lib.Calls("writeread").size(), 1 + CTarget_kolt::kControllerPollLimit);
    EXPECT_FALSE(kolt.flashReady);

    // A probe failure ends the wait at its first read, without that line.
    RecordingLibrary dead;
    dead.responder = lib.responder;
    int reads = 0;
    dead.status = [&](const RecordedCall& c) {
        return c.op == "writeread" && ++reads >= 2 ? kProbeIoError : kProbeOk;
    };
    CTarget_kolt k2(dead);
    out = Capture([&] { EXPECT_FALSE(k2.FlashInit()); });
    EXPECT_EQ(out.find("did not finish"), std::string::npos);
    EXPECT_EQ(dead.Calls("writeread").size(), 2u);
}

// Erase on kolt waits for the flash twice: two answered reads of bus address 0.
TEST(Chips, KoltEraseWaitsTwice) {
    RecordingLibrary lib;
    lib.responder = [](const RecordedCall& c, uint8_t* tdo) {
        AnswerBlockRead(c, tdo, [](uint32_t) { return uint8_t(0xff); });
    };
    CTarget_kolt kolt(lib);
    kolt.flashSize = 0x20000;
    kolt.sectorSize = 0x1000;
    kolt.blockSize = 0x10000;
    std::string out = Capture([&] { EXPECT_TRUE(kolt.FlashEraseAll()); });
    EXPECT_EQ(out, "0 block erase..\n1 block erase..\n");
    std::vector<RecordedCall> scans = lib.Calls("scan");
    ASSERT_EQ(scans.size(), 2u);
    EXPECT_EQ(frame::GetField(scans[1].tdi.data(), 16, 32), 0xF000081Cu);
    EXPECT_EQ(frame::GetField(scans[1].tdi.data(), 56, 32), 0x10000u);
    EXPECT_EQ(lib.Calls("writeread").size(), 4u);

    lib.calls.clear();
    Capture([&] { EXPECT_TRUE(kolt.FlashEraseSectors(5, 1)); });
    EXPECT_EQ(frame::GetField(lib.Calls("scan")[0].tdi.data(), 16, 32), 0xF0000818u);
    EXPECT_EQ(lib.Calls("writeread").size(), 2u);
}

// kolt FlashWrite of 6 bytes at 0x2000: a word frame at 0x2000, then byte
// frames at 0x2004 and 0x2005, each followed by 40 queued 0x08 exits.
TEST(Chips, KoltFlashWriteOfSixBytes) {
    RecordingLibrary lib;
    CTarget_kolt kolt(lib);
    const uint8_t data[6] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
    std::string out = Capture([&] { EXPECT_TRUE(kolt.FlashWrite(0x2000, data, 6)); });
    EXPECT_EQ(out, "Flash Writting...\n66% ( 4/6) \r100% ( 6/6) \r\n");

    // Word frame: 49 10, address 0x2000 = 00 00 04 00, 00, 0x04030201 MSB
    // first = 20 c0 40 80. Byte frames: 4d 00, address, 00, the byte reversed.
    const Bytes word = {0x49, 0x10, 0x00, 0x00, 0x04, 0x00, 0x00, 0x20, 0xc0, 0x40, 0x80};
    const Bytes byte4 = {0x4d, 0x00, 0x00, 0x00, 0x04, 0x20, 0x00, 0xa0};  // 0x2004 <- 05
    const Bytes byte5 = {0x4d, 0x00, 0x00, 0x00, 0x04, 0xa0, 0x00, 0x60};  // 0x2005 <- 06
    std::vector<std::pair<std::string, Bytes>> want;
    const Bytes* const batches[] = {&word, nullptr, &byte4, &byte5, nullptr};  // null: queue run
    for (const Bytes* element : batches) {
        if (element == nullptr) {
            want.push_back({"run-queue", {}});
            continue;
        }
        want.push_back({"queue", *element});
        for (int i = 0; i < 40; ++i) {
            want.push_back({"queue", {0x08}});
        }
    }
    ASSERT_EQ(lib.calls.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(lib.calls[i].op, want[i].first) << i;
        EXPECT_EQ(lib.calls[i].tdi, want[i].second) << i;
    }
    EXPECT_EQ(lib.calls[0].bits, 88u);
    EXPECT_EQ(lib.calls[42].bits, 64u);
    EXPECT_EQ(lib.calls[1].bits, 8u);

    // From an odd address kolt still writes words (tovra2's writer would
    // switch to bytes).
    lib.calls.clear();
    Capture([&] { EXPECT_TRUE(kolt.FlashWrite(0x2001, data, 5)); });
    EXPECT_EQ(lib.calls[0].bits, 88u);
    EXPECT_EQ(frame::GetField(lib.calls[0].tdi.data(), 16, 32), 0x2001u);
    EXPECT_EQ(frame::GetField(lib.calls[42].tdi.data(), 16, 32), 0x2005u);
}

// A failed queue run is reported and writing goes on: the read-back decides.
TEST(Chips, KoltFlashWriteGoesOnAfterAFailedBatch) {
    RecordingLibrary lib;
    int runs = 0;
    lib.status = [&](const RecordedCall& c) {
        return c.op == "run-queue" && ++runs == 1 ? kProbeIoError : kProbeOk;
    };
    CTarget_kolt kolt(lib);
    std::vector<uint8_t> data(160, 0x5a);
    Capture([&] { EXPECT_TRUE(kolt.FlashWrite(0, data.data(), 160)); });
    EXPECT_EQ(lib.Calls("run-queue").size(), 2u);
    EXPECT_NE(std::string(kolt.errorText).find("Status Code(4)"), std::string::npos);
}

// kolt's top 64 KiB: readw 0xFFFF0000 goes through the debug unit inside the
// 0x00 / 0x08 mode commands; an access starting below it uses the bus frames
// even where it runs into the window.
TEST(Chips, KoltDebugUnitWindow) {
    RecordingLibrary lib;
    // Two register writes (replies unused), read data 0x11223344, bus status 1.
    lib.replies = {RegReply(0), RegReply(0), RegReply(0x11223344), RegReply(1)};
    CTarget_kolt kolt(lib);
    uint32_t word = 0;
    EXPECT_TRUE(kolt.ReadWords(0xFFFF0000, &word, 1));
    EXPECT_EQ(word, 0x11223344u);
    // Register write 17 [index] 00 [value] (57 bits), register read 07 [index] 00.
    // 32 <- 0xFFFF0000: index 32 = 04, value ff ff 00 00. 34 <- 0x21: index 44,
    // value 00 00 00 84 (bit 26 -> byte 6 bit 2, bit 31 -> byte 6 bit 7).
    // Read 35: index c4; read 36: index 24.
    ExpectCalls(lib, {
                         {"scan", {0x00}},
                         {"writeread", {0x17, 0x04, 0x00, 0xff, 0xff, 0x00, 0x00, 0x00}},
                         {"writeread", {0x17, 0x44, 0x00, 0x00, 0x00, 0x00, 0x84, 0x00}},
                         {"writeread", {0x07, 0xc4, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
                         {"writeread", {0x07, 0x24, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
                         {"scan", {0x08}},
                     });
    EXPECT_EQ(lib.calls[1].bits, 57u);

    // Two words from 0xFFFEFFFC: one block read of words, 2 x 40 + 88 bits.
    // 11 90, address ff 7f ff 3f, 0000 then N-1 = 1 -> byte 6 = 80.
    lib.calls.clear();
    uint32_t two[2] = {};
    kolt.ReadWords(0xFFFEFFFC, two, 2);
    ASSERT_EQ(lib.calls.size(), 1u);
    EXPECT_EQ(lib.calls[0].bits, 168u);
    Bytes want(21, 0);
    want[0] = 0x11, want[1] = 0x90, want[2] = 0xff, want[3] = 0x7f, want[4] = 0xff;
    want[5] = 0x3f, want[6] = 0x80;
    EXPECT_EQ(lib.calls[0].tdi, want);

    // A failed mode command is reported, and the access still runs.
    RecordingLibrary flaky;
    flaky.status = [](const RecordedCall& c) {
        return c.op == "scan" && c.tdi == Bytes{0x00} ? kProbeIoError : kProbeOk;
    };
    flaky.replies = {RegReply(0), RegReply(0), RegReply(0),
                     RegReply(1)};  // three register writes, then status 1
    CTarget_kolt k2(flaky);
    const uint8_t b = 0x5a;
    EXPECT_TRUE(k2.WriteBytes(0xFFFF0010, &b, 1));
    EXPECT_EQ(flaky.calls.back().tdi, Bytes{0x08});
}

// qm512 Step and Resume move off an instruction breakpoint at the PC by
// setting that slot's skip bit; with status 0x2000 and no such slot they fail.
TEST(Chips, Qm512SkipsTheBreakpointAtThePc) {
    // Reads: 255 -> 07 ff, 22 -> 07 68, 254 -> 07 7f, 240 -> 07 0f, 242 -> 07 4f.
    const Bytes read255 = {0x07, 0xff, 0, 0, 0, 0, 0, 0};
    const Bytes read22 = {0x07, 0x68, 0, 0, 0, 0, 0, 0};
    const Bytes read254 = {0x07, 0x7f, 0, 0, 0, 0, 0, 0};
    const Bytes read240 = {0x07, 0x0f, 0, 0, 0, 0, 0, 0};
    const Bytes read242 = {0x07, 0x4f, 0, 0, 0, 0, 0, 0};
    {
        RecordingLibrary lib;
        // Stopped at a breakpoint at 0x80010; slots 0 (0x80000) and 2 (0x80010) enabled.
        lib.replies = {RegReply(0x6008), RegReply(0x80010), RegReply(0x5), RegReply(0x80000),
                       RegReply(0x80010)};
        CTarget_QM512 qm(lib);
        EXPECT_TRUE(qm.Resume());
        // 254 <- (1 << 11) | 5 = 0x805: bits 20, 29, 31 of the value field.
        ExpectCalls(lib, {
                             {"writeread", read255},
                             {"writeread", read22},
                             {"writeread", read254},
                             {"writeread", read240},
                             {"writeread", read242},
                             {"writeread", {0x17, 0x7f, 0x00, 0x00, 0x00, 0x10, 0xa0, 0x00}},
                             {"scan", {0x19}},
                         });
    }
    {
        // No enabled slot holds the PC: Step and Resume fail before any
        // command, and say how to get on.
        for (bool step : {true, false}) {
            RecordingLibrary lib;
            lib.replies = {RegReply(0x6008), RegReply(0x80020), RegReply(0x1), RegReply(0x80010)};
            CTarget_QM512 qm(lib);
            std::string said;
            SetOutputSink(
                [](std::string_view text, void* to) { *static_cast<std::string*>(to) += text; },
                &said);
            EXPECT_FALSE(step ? qm.Step() : qm.Resume());
            SetOutputSink(nullptr, nullptr);
            EXPECT_EQ(said,
                      "Stopped by an instruction breakpoint that is no longer set: set one at "
                      "0x00080020 to step or resume past it\n");
            EXPECT_EQ(lib.Calls("scan").size(), 0u);
            EXPECT_EQ(lib.calls.size(), 4u);
        }
    }
    {
        // Not stopped on a breakpoint: straight to the step and its halt wait.
        RecordingLibrary lib;
        lib.replies = {RegReply(0x4000), RegReply(0x4000)};
        CTarget_QM512 qm(lib);
        EXPECT_TRUE(qm.Step());
        ASSERT_EQ(lib.calls.size(), 3u);
        EXPECT_EQ(lib.calls[1].tdi, Bytes{0x05});
        EXPECT_EQ(lib.calls[2].tdi, read255);
    }
}

}  // namespace
