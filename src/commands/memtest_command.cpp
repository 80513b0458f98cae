// memtest: data-bus, address-bus and device test over a RAM range, one word
// per target access.
#include "base/interrupt.h"
#include "base/output.h"
#include "commands/buffers.h"
#include "commands/command_handlers.h"
#include "commands/helpers.h"
#include "targets/target_list.h"

namespace {

// One word per access. Neither a failed access nor a mismatch stops the
// test, but either makes the command fail at the end: a bring-up script must
// not go on as if the RAM were good.
class WordBus {
public:
    explicit WordBus(CTargetBase* target) : target_(target) {}
    void Write(uint32_t address, uint32_t value) {
        if (!target_->WriteWords(address, &value, 1)) {
            faulty_ = true;
        }
    }
    uint32_t Read(uint32_t address) {
        // A failed read leaves 0, which then shows up as a mismatch.
        uint32_t value = 0;
        if (!target_->ReadWords(address, &value, 1)) {
            faulty_ = true;
        }
        return value;
    }
    // A mismatch fails the test; true when it is to be printed (not after
    // Ctrl-C, when the accesses are refused and every read is a mismatch).
    bool Mismatch() {
        faulty_ = true;
        return !InterruptRequested();
    }
    bool stopped() const { return InterruptRequested(); }
    bool faulty() const { return faulty_; }

private:
    CTargetBase* target_;
    bool faulty_ = false;
};

void DataBusTest(WordBus& bus, uint32_t address) {
    static constexpr uint32_t kSeeds[] = {0x00000001, 0x00000003, 0x00000007, 0x0000000F,
                                          0x00000005, 0x00000015, 0x00000055, 0xAAAAAAAA};
    for (uint32_t seed : kSeeds) {
        for (uint32_t p = seed; p != 0 && !bus.stopped(); p <<= 1) {
            for (uint32_t pattern : {p, ~p}) {
                bus.Write(address, pattern);
                uint32_t read = bus.Read(address);
                if (read != pattern && bus.Mismatch()) {
                    OutPrintf("FAILURE (data line): write(%08lx) != read(%08lx)\n",
                              static_cast<unsigned long>(pattern),
                              static_cast<unsigned long>(read));
                }
            }
        }
    }
}

void AddressBusTest(WordBus& bus, uint32_t address, uint32_t limit) {
    constexpr uint32_t kPattern = 0xAAAAAAAA;
    constexpr uint32_t kAntipattern = 0x55555555;
    for (uint32_t o = 1; o < limit; o <<= 1) {
        bus.Write(address + 4 * o, kPattern);
    }
    bus.Write(address, kAntipattern);
    for (uint32_t o = 1; o < limit; o <<= 1) {
        uint32_t read = bus.Read(address + 4 * o);
        if (read != kPattern && bus.Mismatch()) {
            OutPrintf(
                "\nFAILURE: Address bit stuck high @ 0x%.8lx: expected 0x%.8lx, actual 0x%.8lx\n",
                static_cast<unsigned long>(address + 4 * o), static_cast<unsigned long>(kPattern),
                static_cast<unsigned long>(read));
        }
    }
    bus.Write(address, kPattern);
    for (uint32_t t = 1; t < limit && !bus.stopped(); t <<= 1) {
        bus.Write(address + 4 * t, kAntipattern);
        for (uint32_t o = 1; o < limit; o <<= 1) {
            uint32_t read = bus.Read(address + 4 * o);
            if (read != kPattern && o != t && bus.Mismatch()) {
                OutPrintf(
                    "\nFAILURE: Address bit stuck low or shorted @ 0x%.8lx: expected 0x%.8lx, "
                    "actual 0x%.8lx\n",
                    static_cast<unsigned long>(address + 4 * o),
                    static_cast<unsigned long>(kPattern), static_cast<unsigned long>(read));
            }
        }
        bus.Write(address + 4 * t, kPattern);
    }
}

void DeviceTest(WordBus& bus, uint32_t address, uint32_t words) {
    for (uint32_t i = 0; i < words && !bus.stopped(); ++i) {
        bus.Write(address + 4 * i, i + 1);
    }
    for (uint32_t i = 0; i < words && !bus.stopped(); ++i) {
        uint32_t read = bus.Read(address + 4 * i);
        if (read != i + 1 && bus.Mismatch()) {
            OutPrintf("\nFAILURE (read/write) @ 0x%.8lx: expected 0x%.8lx, actual 0x%.8lx)\n",
                      static_cast<unsigned long>(address + 4 * i),
                      static_cast<unsigned long>(i + 1), static_cast<unsigned long>(read));
        }
        bus.Write(address + 4 * i, ~(i + 1));
    }
    for (uint32_t i = 0; i < words && !bus.stopped(); ++i) {
        uint32_t read = bus.Read(address + 4 * i);
        if (read != ~(i + 1) && bus.Mismatch()) {
            OutPrintf("\nFAILURE (read/write): @ 0x%.8lx: expected 0x%.8lx, actual 0x%.8lx)\n",
                      static_cast<unsigned long>(address + 4 * i),
                      static_cast<unsigned long>(~(i + 1)), static_cast<unsigned long>(read));
        }
        bus.Write(address + 4 * i, 0);
    }
}

}  // namespace

bool CmdMemTest(int argc, char** argv) {
    if (argc < 3) {
        ArgumentCountError("argument is too few");
        return false;
    }
    uint32_t address, size;
    if (!RequireTarget() || !ParseNumber(argv[1], &address) || !ParseNumber(argv[2], &size)) {
        return false;
    }
    if (size < 4) {
        // Fewer than one word: the word count would wrap to a run over the
        // whole address space.
        OutLine("memtest SIZE must be at least 4 bytes");
        return false;
    }
    const uint32_t words = size / 4;
    if (!RangeFits(address, 4 * words)) {
        return false;
    }
    OutPrintf("Memory testing from %08x...to %08x\n", address, address + 4 * (words - 1));
    WordBus bus(CurrentTarget());
    DataBusTest(bus, address);
    AddressBusTest(bus, address, words - 1);
    DeviceTest(bus, address, words);
    if (bus.stopped()) {
        return false;  // cut short: the prompt says so, nothing is "done"
    }
    OutLine("Memory Testing Done");
    return !bus.faulty();
}
