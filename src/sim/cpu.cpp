#include "sim/cpu.h"

#include "sim/logger.h"

namespace sim {

Cpu::Cpu(const SimConfig& cfg, Bus& bus, const Ticks* now)
    : bus_(bus), now_(now), halted_(cfg.cpuStartsHalted) {
    instrTicks_ = static_cast<Ticks>(cfg.cpuInstrNs) * kTicksPerUs / 1000;
    if (instrTicks_ == 0) {
        instrTicks_ = 1;
    }
    status_ = halted_ ? kStatusHalted : 0;
    lastRun_ = *now;
}

std::vector<uint8_t> Assemble(std::initializer_list<uint16_t> program) {
    std::vector<uint8_t> bytes;
    for (uint16_t insn : program) {
        bytes.push_back(uint8_t(insn));
        bytes.push_back(uint8_t(insn >> 8));
    }
    return bytes;
}

int Cpu::MatchingSlot(uint32_t address, bool data) const {
    for (int i = 0; i < 8; ++i) {
        if (!(bpEnables & (1u << i)) || ((bpKinds & (1u << i)) != 0) != data) {
            continue;
        }
        uint32_t mask = (bpMasks[i / 4] >> (8 * (i % 4))) & 0xFF;
        if (((address ^ bpAddress[i]) & (0xFFFFFF00u | mask)) == 0) {
            return i;
        }
    }
    return -1;
}

bool Cpu::Cycle(bool checkBreakpoints) {
    uint32_t pc = regs_[kPcRegister];
    if (checkBreakpoints) {
        int slot = MatchingSlot(pc, false);
        if (slot >= 0 && !(bpEnables & (1u << (slot + 9)))) {
            halted_ = true;
            status_ = kStatusHalted | kStatusAtBreakpoint | kStatusHwBreakpoint;
            return false;
        }
    }
    uint32_t insn = 0;
    BusResult r = bus_.Read(pc, 2, &insn, true);
    if (r == BusResult::kNoAnswer) {
        return false;  // the flash is busy: the fetch stalls
    }
    // Skip bits only cover the first instruction after a resume or step.
    bpEnables &= ~(0xFFu << 9);
    if (r != BusResult::kOk) {
        halted_ = true;
        status_ = kStatusHalted | kStatusFault;
        return false;
    }
    switch (Execute(pc, uint16_t(insn))) {
        case Exec::kDone:
            ++executed_;
            return true;
        case Exec::kStall:
            return false;
        case Exec::kStop:
            break;
    }
    return false;
}

Cpu::Exec Cpu::Execute(uint32_t pc, uint16_t insn) {
    if (insn == kSoftwareBreakpoint) {
        halted_ = true;
        status_ = kStatusHalted | kStatusAtBreakpoint;
        return Exec::kStop;
    }
    uint32_t next = pc + 2;
    switch (insn >> 12) {
        case 0x1: {
            int32_t offset = int32_t(insn & 0xFFF) - ((insn & 0x800) ? 0x1000 : 0);
            next = pc + 2 + uint32_t(2 * offset);
            break;
        }
        case 0x2:
        case 0x3:
            if ((insn & 0x0F00) == 0) {
                return LoadStore(pc, insn);
            }
            break;
        case 0x4:
            regs_[(insn >> 8) & 15] += uint32_t(int32_t(int8_t(insn & 0xFF)));
            break;
        default:
            break;  // not an opcode of ours: acts as a no-op
    }
    regs_[kPcRegister] = next;
    return Exec::kDone;
}

Cpu::Exec Cpu::LoadStore(uint32_t pc, uint16_t insn) {
    const bool store = (insn >> 12) == 0x3;
    const uint32_t address = regs_[insn & 15];
    uint32_t& reg = regs_[(insn >> 4) & 15];
    uint32_t loaded = 0;
    // Same bus view as the instruction fetch.
    BusResult r = store ? bus_.Write(address, 4, reg, true) : bus_.Read(address, 4, &loaded, true);
    if (r == BusResult::kOk && !store) {
        reg = loaded;
    }
    if (r == BusResult::kNoAnswer) {
        return Exec::kStall;  // the flash is busy: retried later
    }
    if (r != BusResult::kOk) {
        halted_ = true;
        status_ = kStatusHalted | kStatusFault;
        return Exec::kStop;
    }
    regs_[kPcRegister] = pc + 2;
    if (MatchingSlot(address, true) >= 0) {
        // The access has happened; the CPU stops after it.
        ++executed_;
        halted_ = true;
        status_ = kStatusHalted | kStatusAtBreakpoint | kStatusWatchpoint;
        return Exec::kStop;
    }
    return Exec::kDone;
}

void Cpu::CatchUp() {
    Ticks now = *now_;
    if (halted_) {
        lastRun_ = now;
        return;
    }
    const Ticks from = lastRun_;
    while (!halted_ && now - lastRun_ >= instrTicks_) {
        if (!Cycle(true)) {
            if (!halted_) {
                lastRun_ = now;  // stalled: retry later
            }
            break;
        }
        lastRun_ += instrTicks_;
    }
    if (logger != nullptr) {
        // The time the instructions ran (a part of an instruction's period
        // is counted with the instruction that ends it, as below).
        logger->Run(lastRun_ - from);
    }
}

void Cpu::Halt() {
    CatchUp();
    if (!halted_) {
        halted_ = true;
        status_ = kStatusHalted;
    }
}

void Cpu::Resume() {
    CatchUp();
    if (halted_) {
        halted_ = false;
        status_ = 0;
        lastRun_ = *now_;
    }
}

void Cpu::Step() {
    CatchUp();
    if (!halted_) {
        return;
    }
    status_ = kStatusHalted;
    Cycle(false);
    halted_ = true;
    status_ |= kStatusHalted;
}

void Cpu::Reset() {
    for (uint32_t& r : regs_) {
        r = 0;
    }
    halted_ = false;
    status_ = 0;
    lastRun_ = *now_;
}

uint32_t DebugUnit::Read(unsigned index) {
    if (index < kProcessorRegisters) {
        return cpu_.reg(static_cast<int>(index));
    }
    switch (index) {
        case 32:
            return address_;
        case 33:
            return writeData_;
        case 34:
            return command_;
        case 35:
            return readData_;
        case 36:
            return status_;
        case 251:
        case 252:
            return cpu_.bpMasks[index - 251];
        case 253:
            return cpu_.bpKinds;
        case 254:
            cpu_.CatchUp();
            return cpu_.bpEnables;
        case 255:
            return cpu_.status();
        default:
            break;
    }
    if (index >= 240 && index <= 247) {
        return cpu_.bpAddress[index - 240];
    }
    return 0;
}

void DebugUnit::Write(unsigned index, uint32_t value) {
    if (index < kProcessorRegisters) {
        cpu_.setReg(static_cast<int>(index), value);
        return;
    }
    cpu_.CatchUp();
    switch (index) {
        case 32:
            address_ = value;
            return;
        case 33:
            writeData_ = value;
            return;
        case 34:
            command_ = value;
            StartAccess(value);
            return;
        case 251:
        case 252:
            cpu_.bpMasks[index - 251] = value;
            return;
        case 253:
            cpu_.bpKinds = value;
            return;
        case 254:
            cpu_.bpEnables = value;
            return;
        default:
            break;
    }
    if (index >= 240 && index <= 247) {
        cpu_.bpAddress[index - 240] = value;
    }
}

void DebugUnit::StartAccess(uint32_t command) {
    unsigned size;
    bool write;
    switch (command) {
        case 0x01:
            size = 1, write = false;
            break;
        case 0x11:
            size = 2, write = false;
            break;
        case 0x21:
            size = 4, write = false;
            break;
        case 0x09:
            size = 1, write = true;
            break;
        case 0x19:
            size = 2, write = true;
            break;
        case 0x29:
            size = 4, write = true;
            break;
        default:
            status_ = kBusBadCommand;
            return;
    }
    BusResult r;
    if (write) {
        uint32_t mask = size == 4 ? 0xFFFFFFFFu : (1u << (8 * size)) - 1;
        r = bus_.Write(address_, size, writeData_ & mask, true);
    } else {
        uint32_t v = 0;
        r = bus_.Read(address_, size, &v, true);
        readData_ = r == BusResult::kOk ? v : 0;
    }
    status_ = r == BusResult::kOk ? kBusOk : r == BusResult::kError ? kBusError : kBusNoAnswer;
}

}  // namespace sim
