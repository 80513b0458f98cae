// Grouping scans into fewer USB transfers must not change the JTAG wire or
// any result. Every workload runs on fresh simulated boards: in the plain
// form (each call its own transfer, each scan its own TMS moves, each chunk
// its own write-read scan), in the default form (writes held back, scans
// joined through Run-Test/Idle, reads queued), and in the default form on the
// real USB path, whose exchanges overlap and ask for at most 2 KiB of answer
// each (libftdi1 on the libusb stand-in, linked into this test; its capture
// gives the bytes). The MPSSE bytes the chip got are clocked through a TAP
// model written here from the IEEE 1149.1 state diagram, independent of the
// simulator's: every form must give the same TAP state at every TCK and the
// same scans (register, TDI bits).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "base/interrupt.h"
#include "jtag/jtag_v1.h"
#include "jtag/jtag_v2.h"
#include "probe/interruptible_library.h"
#include "probe/mpsse/mpsse_library.h"
#include "probe/usb/ftdi_usb_link.h"
#include "sim/sim_config.h"
#include "sim/sim_usb_link.h"
#include "support/pattern.h"
#include "support/run_program.h"
#include "targets/fesk.h"
#include "targets/kolt.h"
#include "targets/qm512.h"
#include "targets/tovra.h"
#include "targets/tovra2.h"
#include "testing/tape_link.h"
#include "usb/stand_in_counts.h"

namespace {

// ---- the TAP, clock by clock ----------------------------------------------------------

enum Tap : uint8_t {
    // The enumerators number the rows of kNext, so their order and the table must change together.
    // Decode also writes a state as 'a' plus this number: kReset is 'a', kIdle 'b', kUpdateIr 'p'.
    kReset,
    kIdle,
    kSelectDr,
    kCaptureDr,
    kShiftDr,
    kExit1Dr,
    kPauseDr,
    kExit2Dr,
    kUpdateDr,
    kSelectIr,
    kCaptureIr,
    kShiftIr,
    kExit1Ir,
    kPauseIr,
    kExit2Ir,
    kUpdateIr,
};

// Next state for TMS 0 and TMS 1.
constexpr Tap kNext[16][2] = {
    {kIdle, kReset},       {kIdle, kSelectDr},    {kCaptureDr, kSelectIr}, {kShiftDr, kExit1Dr},
    {kShiftDr, kExit1Dr},  {kPauseDr, kUpdateDr}, {kPauseDr, kExit2Dr},    {kShiftDr, kUpdateDr},
    {kIdle, kSelectDr},    {kCaptureIr, kReset},  {kShiftIr, kExit1Ir},    {kShiftIr, kExit1Ir},
    {kPauseIr, kUpdateIr}, {kPauseIr, kExit2Ir},  {kShiftIr, kUpdateIr},   {kIdle, kSelectDr},
};

struct Wire {
    std::string states;              // the state at each TCK, one letter each
    std::vector<std::string> scans;  // "DR 0110..." in shifting order
    // Set on an unknown opcode or on a command cut off before its length or data bytes; decoding
    // stops there, and states and scans keep what came before.
    bool malformed = false;
};

// Replays an MPSSE command stream as single TCKs. The model starts in Test-Logic-Reset with TMS
// high, and both pin levels carry over from one command to the next, because a data command does
// not set TMS and a read-only command does not set TDI.
Wire Decode(const std::vector<uint8_t>& b) {
    Wire wire;
    Tap state = kReset;
    bool tms = true, tdi = false;
    std::string shifted;
    // One TCK: the state noted is the one before the edge, and TDI counts as shifted only in a
    // Shift state. The last bit of a scan travels with the TMS 1 that leaves Shift, so it is
    // stored before the scan is closed: TDI 0, 1, 1 with TMS 0, 0, 1 in Shift-DR gives "DR 011".
    auto clock = [&](bool tmsBit, bool tdiBit) {
        wire.states.push_back(char('a' + state));
        const bool shifting = state == kShiftDr || state == kShiftIr;
        if (shifting) {
            shifted.push_back(tdiBit ? '1' : '0');
        }
        const Tap next = kNext[state][tmsBit ? 1 : 0];
        // Any exit from Shift closes an entry, so a register scan interrupted by a stay in Pause
        // would show up as two entries, not one.
        if (shifting && next != state) {
            wire.scans.push_back((state == kShiftDr ? "DR " : "IR ") + shifted);
            shifted.clear();
        }
        state = next;
    };
    for (size_t i = 0; i < b.size() && !wire.malformed;) {
        const uint8_t op = b[i++];
        // Checks that n more bytes are there before they are indexed. The flag is sticky: after a
        // failure the break leaves the switch and the loop condition ends the decoding.
        auto need = [&](size_t n) {
            wire.malformed = wire.malformed || i + n > b.size();
            return !wire.malformed;
        };
        switch (op) {
            case 0x19:
            case 0x39:
            case 0x28: {
                if (!need(2))
                    break;
                // The length is sent low byte first and one less than the count: 02 00 means 3
                // bytes, hence 24 clocks, and FF FF means 65536 bytes.
                const size_t count = size_t(b[i] | b[i + 1] << 8) + 1;
                i += 2;
                // 0x28 only reads: no data bytes follow its length, yet it clocks just as long.
                // TDI keeps its last level meanwhile, which the loop imitates with a byte of all
                // ones or all zeros.
                const bool data = op != 0x28;
                if (data && !need(count))
                    break;
                for (size_t k = 0; k < count; ++k) {
                    const uint8_t byte = data ? b[i + k] : (tdi ? 0xFF : 0x00);
                    for (int bit = 0; bit < 8; ++bit) {
                        // The bits go out least significant first, and tdi is updated on the way
                        // so that a later read-only command finds the level of the last bit sent.
                        tdi = (byte >> bit) & 1;
                        clock(tms, tdi);
                    }
                }
                i += data ? count : 0;
                break;
            }
            case 0x1B:
            case 0x3B:
            case 0x2A: {
                const bool data = op != 0x2A;
                if (!need(data ? 2 : 1))
                    break;
                // Bit commands have a single length byte, again one less than the count: 06 means
                // 7 clocks. Usually the final bit of a scan is missing here, since it must go out
                // with a TMS command.
                const int count = b[i] + 1;
                const uint8_t byte = data ? b[i + 1] : (tdi ? 0xFF : 0x00);
                i += data ? 2 : 1;
                for (int bit = 0; bit < count; ++bit) {
                    tdi = (byte >> bit) & 1;
                    clock(tms, tdi);
                }
                break;
            }
            case 0x4B:
            case 0x6B: {
                if (!need(2))
                    break;
                const int count = b[i] + 1;
                const uint8_t byte = b[i + 1];
                i += 2;
                // In a TMS command bit 7 of the data byte is the TDI level for all its clocks, and
                // the low bits drive TMS, lowest first. 4B 02 83 from Run-Test/Idle clocks TMS 1,
                // 1, 0 with TDI 1 and ends in Capture-IR.
                tdi = byte >> 7;
                for (int bit = 0; bit < count; ++bit) {
                    tms = (byte >> bit) & 1;
                    clock(tms, tdi);
                }
                break;
            }
            case 0x80:
            case 0x82:
            case 0x86:
                // Pin and clock divider settings have two argument bytes, which must be skipped or
                // they would be taken for opcodes. They add no TCK.
                i += 2;
                break;
            // Commands of one byte that clock nothing. 0xAA and 0xAB are not MPSSE commands at
            // all: hosts send them to see the chip report them as bad, so they must not count as a
            // broken stream.
            case 0x84:
            case 0x85:
            case 0x87:
            case 0x8A:
            case 0x8B:
            case 0x8C:
            case 0x8D:
            case 0x96:
            case 0x97:
            case 0xAA:
            case 0xAB:
                break;
            default:
                // The length of an unknown command is not known either, so there is no way to find
                // the start of the next one.
                wire.malformed = true;
        }
    }
    return wire;
}

// ---- one simulated session -------------------------------------------------------------

struct Chip {
    // Simulator settings that begin with the chip's name and a comma; MakerOf cuts the name at
    // that comma, so each entry needs one.
    const char* settings;
    std::unique_ptr<CTargetBase> (*make)(ProbeLibrary&);
};

const Chip kChips[] = {
    {"tovra2,flash=1c3014", MakeTarget_Tovra2}, {"qm512,flash=1c1430", MakeTarget_QM512},
    {"fesk,flash=1c1430", MakeTarget_fesk},     {"kolt,flash=1c3014", MakeTarget_kolt},
    {"tovra,flash=1c6e", MakeTarget_Tovra},
};

struct Session {
    // The members are declared in the order of their dependence: each one holds a reference to
    // something above it, and destruction in reverse order takes the target down first and the
    // board last.
    std::unique_ptr<sim::SimUsbLink> board;
    std::unique_ptr<TapeLink> tape;
    std::unique_ptr<MpsseProbeLibrary> library;
    std::unique_ptr<CTargetBase> target;
    // Grows with every Run; a test that wants the output of one step alone clears it before that
    // step.
    std::string out;  // what the workload printed

    // The plain form needs both switches: the tuning of the library governs writes and scans,
    // while pipelineReads belongs to the target and exists separately in each of the two JTAG
    // generations.
    Session(const std::string& settings, std::unique_ptr<CTargetBase> (*make)(ProbeLibrary&),
            bool plain) {
        std::string err;
        board = sim::MakeSimUsbLink(settings, &err);
        EXPECT_NE(board, nullptr) << err;
        tape = std::make_unique<TapeLink>(*board);
        library = std::make_unique<MpsseProbeLibrary>(*tape);
        if (plain) {
            library->SetTuning({false, false});
        }
        target = make(*library);
        if (auto* v2 = dynamic_cast<CJtag_v2*>(target.get())) {
            v2->pipelineReads = !plain;
        }
        if (auto* v1 = dynamic_cast<CJtag_v1*>(target.get())) {
            v1->pipelineReads = !plain;
        }
    }
    // Output is collected so that two sessions can be compared by their messages. googletest
    // allows one stdout capture at a time, so work must not start its own.
    bool Run(const std::function<bool(CTargetBase&)>& work) {
        testing::internal::CaptureStdout();
        const bool ok = work(*target);
        out += testing::internal::GetCapturedStdout();
        return ok;
    }
    // The second cast is not checked: a target that is neither CJtag_v2 nor CJtag_v1 must not be
    // put in a Session whose error text is asked for.
    const char* errorText() {
        if (auto* v2 = dynamic_cast<CJtag_v2*>(target.get())) {
            return v2->errorText;
        }
        return dynamic_cast<CJtag_v1*>(target.get())->errorText;
    }
    uint32_t ram() const { return board->board().config().ramBase; }
    // Looks at the simulated bus directly instead of reading through the target, so checking
    // memory adds nothing to the tape and does not depend on the code under test.
    std::vector<uint8_t> Memory(uint32_t address, uint32_t n) {
        std::vector<uint8_t> bytes(n);
        board->board().bus().Peek(address, bytes.data(), n);
        return bytes;
    }
};

bool Connect(CTargetBase& t) {
    return t.Open() && t.InitDebugPort() && t.SystemInit();
}

// Every bulk path and a few single ones; the data read back is kept to be
// compared between the forms.
bool Workload(CTargetBase& t, uint32_t ram, std::vector<uint8_t>* seen) {
    // First-generation targets get a shorter image and skip the half-word calls and the word and
    // processor writes further down.
    const bool gen1 = dynamic_cast<CJtag_v1*>(&t) != nullptr;
    const std::vector<uint8_t> image = Pattern(gen1 ? 300 : 2048, 3);
    const std::vector<uint8_t> data = Pattern(600, 5);
    std::vector<uint8_t> back(4096);
    uint32_t words[40] = {};
    uint16_t halves[20] = {};
    // Always returns true so that it can stand inside the && chains; a step's data is thus kept
    // only if every step before it succeeded.
    auto keep = [&](const void* p, size_t n) {
        const uint8_t* bytes = static_cast<const uint8_t*>(p);
        seen->insert(seen->end(), bytes, bytes + n);
        return true;
    };
    // The addresses and lengths are uneven on purpose of coverage: 600 bytes are written from ram
    // + 1, and reading 602 from ram also takes in the untouched byte on either side. The sector is
    // erased before it is programmed.
    bool ok = Connect(t) && t.FlashEraseSectors(0, 1) &&
              t.FlashWrite(0, image.data(), uint32_t(image.size())) &&
              t.FlashRead(0, back.data(), uint32_t(image.size())) &&
              keep(back.data(), image.size()) && t.FlashRead(1, back.data(), 101) &&
              keep(back.data(), 101) && t.WriteBytes(ram + 1, data.data(), 600) &&
              t.ReadBytes(ram, back.data(), 602) && keep(back.data(), 602) &&
              t.ReadWords(ram, words, 40) && keep(words, sizeof words);
    if (!gen1) {
        ok = ok && t.ReadHalfWords(ram + 2, halves, 20) && keep(halves, sizeof halves) &&
             t.WriteWords(ram + 0x400, words, 40) && t.WriteHalfWords(ram + 0x600, halves, 20);
    }
    // The 41 bytes from ram + 3 are one odd byte and then ten whole words, ending at ram + 44, so
    // both the byte path and the word path of the processor read are used.
    ok = ok && t.ReadRegister(0, words, 20) && keep(words, 80) && t.EnterDebugMode() && t.Halt() &&
         t.ProcReadBytes(ram + 3, back.data(), 41) && keep(back.data(), 41) &&
         t.ProcReadWords(ram, words, 5) && keep(words, 20) &&
         t.ProcReadHalfWords(ram + 2, halves, 3) && keep(halves, 6);
    if (!gen1) {
        // The sources are the values just read by the processor. Nothing reads these three areas
        // back; the comparison of the scans is what covers these writes.
        ok = ok && t.ProcWriteBytes(ram + 0x800, data.data(), 40) &&
             t.ProcWriteWords(ram + 0x900, words, 5) &&
             t.ProcWriteHalfWords(ram + 0xA00, halves, 3);
    }
    return ok && t.ExitDebugMode();
}

// The bytes of every bulk OUT transfer of a usbmon capture (the stand-in's),
// in order: pcap records of a 64-byte usbmon header and the data, where a
// submission ('S') of a bulk transfer (3) to endpoint 0x02 carries them.
std::vector<uint8_t> OutBytesOfCapture(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    const std::vector<uint8_t> pcap((std::istreambuf_iterator<char>(file)),
                                    std::istreambuf_iterator<char>());
    // memcpy is used because a record can start at any offset, where a direct 32-bit load could be
    // misaligned. The value is taken in host byte order.
    auto u32 = [&](size_t at) {
        uint32_t v;
        std::memcpy(&v, pcap.data() + at, 4);
        return v;
    };
    std::vector<uint8_t> out;
    // 24 bytes of file header come first, then each record has a 16-byte header of its own before
    // the usbmon header. An absent or empty file fails the condition at once and gives no bytes,
    // which later shows as a wrong clock count.
    for (size_t at = 24; at + 16 + 64 <= pcap.size();) {
        const size_t record = at + 16;
        const uint32_t captured = u32(record + 36);
        // Completions of the same transfers are in the capture as well; taking submissions only
        // keeps each OUT transfer from being counted by both of its records.
        if (pcap[record + 8] == 'S' && pcap[record + 9] == 3 && pcap[record + 10] == 0x02) {
            out.insert(out.end(), pcap.begin() + long(record + 64),
                       pcap.begin() + long(record + 64 + captured));
        }
        // The step uses the stored length from the pcap record header, which covers the usbmon
        // header and the data, so records of other kinds are passed over correctly.
        at = record + u32(at + 8);
    }
    return out;
}

// The default form on the real USB path: the probe library on FtdiUsbLink.
bool RealPathWorkload(const Chip& chip, std::vector<uint8_t>* seen, Wire* wire, uint64_t* tck) {
    TempDir dir;
    const std::string pcap = dir.File("s.pcap");
    ::setenv("WEXEL_USB_SIM", (std::string(chip.settings) + ",pcap=" + pcap).c_str(), 1);
    sim::SimConfig cfg;
    std::string err;
    // There is no board object to ask on this path, so the RAM base comes from parsing the same
    // settings string.
    EXPECT_TRUE(sim::ParseSimSettings(chip.settings, &cfg, &err)) << err;
    bool ok = false;
    {
        // The inner scope destroys target, library and link before the counters and the capture
        // are read, so whatever closing sends is included in both.
        FtdiUsbLink link;
        MpsseProbeLibrary library(link);
        std::unique_ptr<CTargetBase> target = chip.make(library);
        testing::internal::CaptureStdout();
        ok = Workload(*target, cfg.ramBase, seen);
        testing::internal::GetCapturedStdout();
        target->Close();
    }
    WexelUsbSimCounts counts{};
    EXPECT_EQ(wexel_usb_sim_counts(&counts), 0);
    *tck = counts.tckCycles;
    *wire = Decode(OutBytesOfCapture(pcap));
    return ok;
}

// Every chip alone, and between two other devices on the JTAG chain, each
// scan padded for them (where the joined form folds a bypass bit into its
// TMS command, the plain form has a command of its own for it).
TEST(WireSpeedTest, SameTapStatesAndScansAsOneTransferPerCall) {
    std::vector<std::string> boards;
    for (const Chip& chip : kChips) {
        boards.push_back(chip.settings);
        boards.push_back(std::string(chip.settings) + ",chain=1234567f/6+@+4ba00477/4");
    }
    for (size_t b = 0; b < boards.size(); ++b) {
        const Chip chip{boards[b].c_str(), kChips[b / 2].make};
        SCOPED_TRACE(chip.settings);
        Wire wires[3];
        std::vector<uint8_t> seen[3];
        uint64_t transfers[2] = {};
        for (int plain = 0; plain < 2; ++plain) {
            Session s(chip.settings, chip.make, plain == 1);
            const uint32_t ram = s.ram();
            EXPECT_TRUE(s.Run([&](CTargetBase& t) { return Workload(t, ram, &seen[plain]); }))
                << s.out;
            wires[plain] = Decode(s.tape->tape);
            ASSERT_FALSE(wires[plain].malformed);
            transfers[plain] = s.board->counters().usbWrites + s.board->counters().usbReads;
            // The model and the simulator agree on the clock count.
            EXPECT_EQ(wires[plain].states.size(), s.board->counters().tckCycles);
        }
        // Closing the session drives the spare pins only: no TCK after it.
        uint64_t tck = 0;
        EXPECT_TRUE(RealPathWorkload(chip, &seen[2], &wires[2], &tck));
        ASSERT_FALSE(wires[2].malformed);
        EXPECT_EQ(wires[2].states.size(), tck);
        for (int form : {0, 2}) {
            SCOPED_TRACE(form == 0 ? "default form" : "overlapped form on the real USB path");
            EXPECT_EQ(seen[form], seen[1]);
            EXPECT_EQ(wires[form].scans.size(), wires[1].scans.size());
            EXPECT_TRUE(wires[form].scans == wires[1].scans);
            EXPECT_TRUE(wires[form].states == wires[1].states);
        }
        EXPECT_LT(transfers[0] * 4, transfers[1]);  // and it takes far fewer transfers
        if (b % 2 == 1) {
            // Worked out by hand, bits in shifting order: ones for the 6-bit
            // device, the debug-port instruction, ones for the 4-bit one; a
            // bypass bit, the exit-debug command, a bypass bit.
            const bool gen1 = chip.make == MakeTarget_Tovra;
            const bool kolt = chip.make == MakeTarget_kolt;
            const std::string select =
                std::string("IR 111111") + (gen1 ? "1001" : "10011001") + "1111";
            const std::string exit = std::string("DR 0") +
                                     (gen1   ? "00011"
                                      : kolt ? "00010000"
                                             : "00011000") +
                                     "0";
            const std::vector<std::string>& scans = wires[1].scans;
            EXPECT_NE(std::find(scans.begin(), scans.end(), select), scans.end());
            EXPECT_NE(std::find(scans.begin(), scans.end(), exit), scans.end());
        }
    }
}

// ---- faults: the queued forms fail where the one-by-one forms fail ---------------------

struct Fault {
    const char* name;
    // The expected outcome, not merely equality: two forms that agreed on the wrong result would
    // still fail the test.
    bool fails;         // in both forms
    const char* chip;   // settings
    const char* extra;  // fault switches
    int usbFault;       // 0 none, 1 the workload's first write fails, 2 its first read
    // ramEnd is the first address after RAM. buf has 256 bytes, which bounds every transfer: 40
    // words take 160 of them.
    std::function<bool(CTargetBase&, uint32_t ram, uint32_t ramEnd, uint8_t* buf)> work;
    // Picks a second window of 256 bytes; the last 256 bytes of RAM are compared in every case.
    uint32_t memoryAt;  // offset from the RAM base of the region compared afterwards
};

// Returns a pointer to the maker function, or null for an unknown name. Whole names are compared,
// so "tovra" does not pick the entry of "tovra2".
std::unique_ptr<CTargetBase> (*MakerOf(const std::string& chip))(ProbeLibrary&) {
    for (const Chip& c : kChips) {
        const std::string name(c.settings, std::strchr(c.settings, ',') - c.settings);
        if (name == chip) {
            return c.make;
        }
    }
    return nullptr;
}

TEST(WireSpeedTest, QueuedAndOneByOneGiveTheSameResultsMessagesAndMemory) {
    // The work lambdas hold references to this vector and to the two cast helpers, so all three
    // must stay in scope until the loop over the faults is done.
    const std::vector<uint8_t> data = Pattern(64, 9);
    auto words = [](uint8_t* b) { return reinterpret_cast<uint32_t*>(b); };
    auto halves = [](uint8_t* b) { return reinterpret_cast<uint16_t*>(b); };
    const Fault faults[] = {
        {"reads across the end of RAM", true, "tovra2", "", 0,
         [](CTargetBase& t, uint32_t, uint32_t end, uint8_t* b) {
             // 40 of the 80 bytes lie inside RAM, so the error comes in the middle of a block and
             // not at its first access.
             return t.ReadBytes(end - 40, b, 80);
         },
         0},
        {"word reads across the end of RAM", true, "kolt", "", 0,
         [&](CTargetBase& t, uint32_t, uint32_t end, uint8_t* b) {
             // 72 bytes before the end leave room for 18 words; the other 22 are out of range.
             return t.ReadWords(end - 72, words(b), 40);
         },
         0},
        {"half-word reads across the end of RAM", true, "fesk", "", 0,
         [&](CTargetBase& t, uint32_t, uint32_t end, uint8_t* b) {
             return t.ReadHalfWords(end - 48, halves(b), 40);
         },
         0},
        {"processor reads across the end of RAM", true, "tovra2", "", 0,
         [](CTargetBase& t, uint32_t, uint32_t end, uint8_t* b) {
             return t.EnterDebugMode() && t.Halt() && t.ProcReadBytes(end - 5, b, 12);
         },
         0},
        {"processor writes across the end of RAM", true, "qm512", "", 0,
         [&](CTargetBase& t, uint32_t, uint32_t end, uint8_t*) {
             // Six bytes fit and six do not, so the comparison of memory shows whether both forms
             // stored the same part before failing.
             return t.EnterDebugMode() && t.Halt() && t.ProcWriteBytes(end - 6, data.data(), 12);
         },
         0x7FF00},
        {"processor word writes across the end of RAM", true, "kolt", "", 0,
         [&](CTargetBase& t, uint32_t, uint32_t end, uint8_t* b) {
             // ProcWriteWords gets the pattern through the writable buffer, as the cast helper
             // takes no const pointer. From end - 8 only the first two of the eight words fit.
             std::memcpy(b, data.data(), 32);
             return t.EnterDebugMode() && t.Halt() && t.ProcWriteWords(end - 8, words(b), 8);
         },
         0x7FF00},
        {"first generation reads across the end of RAM", false, "tovra", "", 0,
         [](CTargetBase& t, uint32_t, uint32_t end, uint8_t* b) {
             // The one case expected to succeed: 30 of the 50 bytes are past the end, yet the
             // first-generation read reports no error, and both forms must return the same bytes.
             return t.ReadBytes(end - 20, b, 50);
         },
         0},
        {"bad acknowledgements", true, "tovra2", ",bad_ack", 0,
         [](CTargetBase& t, uint32_t ram, uint32_t, uint8_t* b) { return t.ReadBytes(ram, b, 70); },
         0},
        {"a flash that stays busy", true, "tovra2", ",flash_busy=forever", 0,
         [&](CTargetBase& t, uint32_t, uint32_t, uint8_t* b) {
             // A bus write into the flash window programs it: busy from then on.
             return t.WriteBytes(0x10, data.data(), 1) && t.ReadWords(0, words(b), 40);
         },
         0},
        {"the first write of a block write fails", true, "tovra2", "", 1,
         [&](CTargetBase& t, uint32_t ram, uint32_t, uint8_t*) {
             return t.WriteBytes(ram, data.data(), 64);
         },
         0},
        {"the first write of a block read fails", true, "kolt", "", 1,
         [](CTargetBase& t, uint32_t ram, uint32_t, uint8_t* b) { return t.ReadBytes(ram, b, 64); },
         0},
        {"the first read of a block read fails", true, "tovra2", "", 2,
         [](CTargetBase& t, uint32_t ram, uint32_t, uint8_t* b) { return t.ReadBytes(ram, b, 64); },
         0},
        {"the first read of a processor read fails", true, "tovra2", "", 2,
         [](CTargetBase& t, uint32_t ram, uint32_t, uint8_t* b) {
             return t.ProcReadBytes(ram, b, 20);
         },
         0},
        {"the first read of a first-generation read fails", true, "tovra", "", 2,
         [](CTargetBase& t, uint32_t ram, uint32_t, uint8_t* b) { return t.ReadBytes(ram, b, 64); },
         0},
        {"the first write of a first-generation processor read fails", true, "tovra", "", 1,
         [&](CTargetBase& t, uint32_t ram, uint32_t, uint8_t* b) {
             return t.ProcReadWords(ram, words(b), 9);
         },
         0},
    };
    for (const Fault& f : faults) {
        SCOPED_TRACE(f.name);
        struct Outcome {
            bool ok = false;
            std::string out, errorText;
            std::vector<uint8_t> memory, buffer;
        } outcome[2];
        for (int plain = 0; plain < 2; ++plain) {
            std::string settings = std::string(f.chip) + f.extra;
            auto make = MakerOf(f.chip);
            ASSERT_NE(make, nullptr);
            // Setup takes the same transfers each time: count them once, then
            // let the board fail the workload's first write or read.
            auto setup = [](CTargetBase& t) { return t.Open() && t.InitDebugPort(); };
            if (f.usbFault != 0) {
                // The dry run uses the same form as the real one, because the forms need different
                // numbers of transfers for the same setup. If setup took 7 writes,
                // fail_write_after=7 lets those through and hits the eighth.
                Session probe(settings, make, plain == 1);
                ASSERT_TRUE(probe.Run(setup));
                const sim::SimCounters& c = probe.board->counters();
                settings += f.usbFault == 1 ? ",fail_write_after=" + std::to_string(c.usbWrites)
                                            : ",fail_read_after=" + std::to_string(c.usbReads);
            }
            Session s(settings, make, plain == 1);
            ASSERT_TRUE(s.Run(setup)) << s.out;
            // Setup messages are dropped, so that only what the faulty operation prints is
            // compared.
            s.out.clear();
            const uint32_t ram = s.ram();
            const uint32_t end = ram + s.board->board().config().ramSize;
            // The filler makes untouched bytes recognisable: a form that stored more or fewer
            // bytes before failing would leave a different buffer.
            std::vector<uint8_t> buffer(256, 0xEE);
            // Something known in RAM first, so that writes show.
            const std::vector<uint8_t> fill = Pattern(256, 11);
            s.board->board().bus().Poke(end - 256, fill.data(), 256);
            s.board->board().bus().Poke(ram, fill.data(), 256);
            Outcome& o = outcome[plain];
            o.ok = s.Run([&](CTargetBase& t) { return f.work(t, ram, end, buffer.data()); });
            o.out = s.out;
            o.errorText = s.errorText();
            o.memory = s.Memory(end - 256, 256);
            const std::vector<uint8_t> low = s.Memory(ram + f.memoryAt, 256);
            o.memory.insert(o.memory.end(), low.begin(), low.end());
            // With a USB fault both buffers stay empty here and compare equal, so the caller's
            // buffer is not compared in those cases.
            if (f.usbFault == 0) {
                o.buffer = buffer;  // what a failed transfer left in the caller's buffer too
            }
        }
        EXPECT_EQ(outcome[0].ok, !f.fails);
        EXPECT_EQ(outcome[1].ok, !f.fails);
        EXPECT_EQ(outcome[0].out, outcome[1].out);
        EXPECT_EQ(outcome[0].errorText, outcome[1].errorText);
        EXPECT_EQ(outcome[0].memory, outcome[1].memory);
        EXPECT_EQ(outcome[0].buffer, outcome[1].buffer);
    }
}

}  // namespace

namespace {

// Presses Ctrl-C (as SIGINT would) once the n-th write scan after Arm(n)
// has gone by.
class CtrlCAfterScans : public InterruptibleProbeLibrary {
public:
    explicit CtrlCAfterScans(ProbeLibrary& inner) : InterruptibleProbeLibrary(inner) {}
    void Arm(int scans) { left_ = scans; }
    // The scan is passed on first and the interrupt requested after it, so the n-th scan itself
    // still goes through and the next one is the first to meet the request.
    ProbeStatus Scan(ProbeHandle handle, uint32_t reg, uint32_t bits, const uint8_t* tdi,
                     uint32_t bytes, uint32_t endState) override {
        const ProbeStatus status =
            InterruptibleProbeLibrary::Scan(handle, reg, bits, tdi, bytes, endState);
        if (--left_ == 0) {
            RequestInterrupt();
        }
        return status;
    }

private:
    // Unarmed: counting down from -1 moves away from zero. For the same reason an armed counter
    // fires once and not again until the next Arm.
    int left_ = -1;
};

// The byte writes before Ctrl-C were accepted and held back: they reach the
// board although the write stops and fails; the probe works on afterwards.
TEST(WireSpeedTest, CtrlCDuringHeldBackWritesLosesNoAcceptedWrite) {
    std::string err;
    std::unique_ptr<sim::SimUsbLink> board = sim::MakeSimUsbLink("tovra2", &err);
    ASSERT_NE(board, nullptr) << err;
    // The interrupt layer sits above the library that holds the writes back, so the scans it has
    // let through are already in the lower layer's keeping when it stops the next.
    MpsseProbeLibrary mpsse(*board);
    CtrlCAfterScans library(mpsse);
    std::unique_ptr<CTargetBase> target = MakeTarget_Tovra2(library);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(target->Open() && target->InitDebugPort());
    const uint32_t ram = board->board().config().ramBase;
    const std::vector<uint8_t> data = Pattern(100, 13);
    // Zeros make the end of the written part visible. The count below is exact only as long as
    // data[10] is not zero itself.
    const std::vector<uint8_t> before(100, 0);
    board->board().bus().Poke(ram, before.data(), 100);
    const uint64_t writesBefore = board->counters().usbWrites;
    // Armed after setup, whose own scans would otherwise use up the count.
    library.Arm(10);
    EXPECT_FALSE(target->WriteBytes(ram, data.data(), 100));
    testing::internal::GetCapturedStdout();
    // The ten accepted scans leave together in a single USB write, even though the call that
    // issued them returns false.
    EXPECT_EQ(board->counters().usbWrites, writesBefore + 1);  // one transfer at the end
    std::vector<uint8_t> after(100);
    board->board().bus().Peek(ram, after.data(), 100);
    size_t written = 0;
    while (written < 100 && after[written] == data[written]) {
        ++written;
    }
    // One scan per byte here: Arm(10) lets ten scans pass, so exactly data[0] to data[9] arrive
    // and the other 90 bytes stay zero.
    EXPECT_EQ(written, 10u);
    EXPECT_TRUE(
        std::all_of(after.begin() + long(written), after.end(), [](uint8_t b) { return b == 0; }));
    // The request is global and stays pending, so without clearing it the read below, and later
    // tests in this process, could be stopped too.
    ClearInterrupt();
    std::vector<uint8_t> back(100);
    EXPECT_TRUE(target->ReadBytes(ram, back.data(), 100));
    // Reading through the probe must give what the bus showed directly, which proves that no
    // leftover of the broken write is sent or answered late.
    EXPECT_EQ(back, after);
}

}  // namespace
