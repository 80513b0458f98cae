#include "gdb/gdb_flash.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "base/output.h"
#include "commands/session.h"
#include "gdb/gdb_hex.h"
#include "gdb/gdb_packets.h"
#include "gdb/gdb_server.h"
#include "targets/flash_engine.h"
#include "targets/run_state.h"

namespace {

bool FlashKnown(CTargetBase& target) {
    HeldEvents lines;  // the chip's init lines: shown only when it fails
    if (!target.FlashInit()) {
        lines.Release();
        return false;
    }
    return target.sectorSize != 0;
}

bool InFlash(const CTargetBase& target, uint32_t address, uint64_t length) {
    return uint64_t(address) + length <= target.flashSize;
}

// "qXfer:memory-map:read::offset,length": "m" and a part of the document,
// or "l" and its last part (gdb asks again after an "m").
GdbAnswer ReadMemoryMap(CTargetBase& target, GdbTransport&, std::string_view args) {
    size_t pos = 0;
    const uint32_t offset = ReadPacketNumber(args, &pos);
    if (!CharAt(args, pos, ',') || !FlashKnown(target)) {
        return GdbErrorReply(GdbError::kFailed);
    }
    ++pos;
    const uint32_t length = ReadPacketNumber(args, &pos);
    const std::string map = GdbMemoryMap(target.flashSize, target.sectorSize);
    const size_t from = std::min<size_t>(offset, map.size());
    const size_t n = std::min<size_t>(length, map.size() - from);
    // The document holds none of "$#}*": no escapes are needed.
    return GdbReply((from + n < map.size() ? "m" : "l") + map.substr(from, n));
}

// Lays bytes over the collected blocks: the new block is the union of the
// bytes and every block they overlap or touch, with the new bytes on top.
// Blocks stay sorted and disjoint, and hold no byte nobody named.
void Overlay(GdbFlashLoad& load, uint32_t address, const uint8_t* bytes, uint32_t size) {
    uint64_t start = address;
    uint64_t end = uint64_t(address) + size;
    auto first = load.blocks.begin();
    while (first != load.blocks.end() && first->address + first->bytes.size() < start) {
        ++first;
    }
    auto last = first;
    while (last != load.blocks.end() && last->address <= end) {
        start = std::min<uint64_t>(start, last->address);
        end = std::max<uint64_t>(end, last->address + last->bytes.size());
        ++last;
    }
    GdbFlashLoad::Block joined{uint32_t(start), std::vector<uint8_t>(end - start)};
    for (auto b = first; b != last; ++b) {
        std::copy(b->bytes.begin(), b->bytes.end(), joined.bytes.begin() + (b->address - start));
    }
    std::copy(bytes, bytes + size, joined.bytes.begin() + (address - start));
    const auto at = load.blocks.erase(first, last);
    load.blocks.insert(at, std::move(joined));
}

GdbAnswer Erase(CTargetBase& target, GdbFlashLoad& load, GdbTransport&, std::string_view args) {
    size_t pos = 0;
    const uint32_t address = ReadPacketNumber(args, &pos);
    if (!CharAt(args, pos, ',')) {
        return GdbErrorReply(GdbError::kFailed);
    }
    ++pos;
    const uint32_t length = ReadPacketNumber(args, &pos);
    if (!FlashKnown(target) || !InFlash(target, address, length)) {
        return GdbErrorReply(GdbError::kFailed);
    }
    // Nothing is erased yet: the range must read as erased once the
    // engine is done, wherever gdb writes nothing.
    const std::vector<uint8_t> erased(length, 0xFF);
    Overlay(load, address, erased.data(), length);
    return GdbReply("OK");
}

GdbAnswer Write(CTargetBase& target, GdbFlashLoad& load, GdbTransport&, std::string_view args) {
    size_t pos = 0;
    const uint32_t address = ReadPacketNumber(args, &pos);
    if (!CharAt(args, pos, ':')) {
        return GdbErrorReply(GdbError::kFailed);
    }
    const std::string_view data = args.substr(pos + 1);
    std::vector<uint8_t> bytes(data.size());
    uint32_t count = 0;
    const GdbBinary decoded = UnescapeBinary(data, uint32_t(data.size()), bytes.data(), &count);
    if (decoded != GdbBinary::kOk) {
        GdbTellRefusedData("vFlashWrite", decoded, false);
        return GdbErrorReply(GdbError::kFailed);
    }
    bytes.resize(count);
    if (!FlashKnown(target) || !InFlash(target, address, bytes.size())) {
        return GdbReply("E.memtype");  // not flash: gdb should have used "X"
    }
    // Outside what gdb erased, the flash bytes around the written ones stay.
    Overlay(load, address, bytes.data(), uint32_t(bytes.size()));
    return GdbReply("OK");
}

// Programs what was collected through the flash engine, then says at the
// console what it did to the flash.
GdbAnswer Done(CTargetBase& target, GdbFlashLoad& load, GdbTransport&) {
    std::vector<FlashPiece> pieces;
    for (const GdbFlashLoad::Block& b : load.blocks) {
        pieces.push_back({b.address, b.bytes.data(), uint32_t(b.bytes.size())});
    }
    FlashPlan plan;
    bool ok = pieces.empty() ||
              (FlashKnown(target) && PlanFlash(target, pieces, &plan) &&
               (!plan.ChangesFlash() || HaltBeforeFlashChange(target)) &&
               RunFlashPlan(target, plan));
    // The flash writers leave debug mode (their idle commands are exits);
    // the session is in it from start to end.
    if (!pieces.empty()) {
        ok = target.EnterDebugMode() && ok;
    }
    if (ok) {
        for (const FlashPiece& p : pieces) {
            PrintFlashedRange("gdb load: ", plan, p.address, p.size);
        }
    }
    load.blocks.clear();
    if (!ok) {
        // gdb hears an error reply; the run's exit status counts it as a
        // failed command, as a failed `load` at the prompt is one.
        NoteCommandFailed();
        return GdbErrorReply(GdbError::kFailed);
    }
    return GdbReply("OK");
}

}  // namespace

std::string GdbMemoryMap(uint32_t flashSize, uint32_t sectorSize) {
    char text[512];
    std::snprintf(text, sizeof text,
                  "<?xml version=\"1.0\"?>\n"
                  "<!DOCTYPE memory-map PUBLIC \"+//IDN gnu.org//DTD GDB Memory Map V1.0//EN\" "
                  "\"http://sourceware.org/gdb/gdb-memory-map.dtd\">\n"
                  "<memory-map>\n"
                  "<memory type=\"flash\" start=\"0x0\" length=\"0x%x\">\n"
                  "<property name=\"blocksize\">0x%x</property>\n"
                  "</memory>\n"
                  "<memory type=\"ram\" start=\"0x%x\" length=\"0x%llx\"/>\n"
                  "</memory-map>\n",
                  flashSize, sectorSize, flashSize,
                  static_cast<unsigned long long>(0x100000000ull - flashSize));
    return text;
}

GdbAnswer GdbFlashMemoryMap(GdbSession& s, GdbTransport& t, std::string_view args) {
    return ReadMemoryMap(s.target, t, args);
}

GdbAnswer GdbFlashErase(GdbSession& s, GdbTransport& t, std::string_view args) {
    return Erase(s.target, s.flash, t, args);
}

GdbAnswer GdbFlashWrite(GdbSession& s, GdbTransport& t, std::string_view args) {
    return Write(s.target, s.flash, t, args);
}

GdbAnswer GdbFlashDone(GdbSession& s, GdbTransport& t, std::string_view) {
    return Done(s.target, s.flash, t);
}
