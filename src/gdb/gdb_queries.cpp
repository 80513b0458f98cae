#include "gdb/gdb_queries.h"

#include <cstdio>
#include <string>

#include "gdb/gdb_flash.h"
#include "gdb/gdb_hex.h"
#include "gdb/gdb_memory.h"
#include "gdb/gdb_monitor.h"
#include "gdb/gdb_registers.h"
#include "gdb/gdb_run_control.h"
#include "gdb/gdb_stop.h"
#include "targets/run_state.h"

namespace {

// qSupported's own part: packets of up to 0x8000 characters, well inside the
// 65535 that the receive buffer takes, so gdb moves memory 16 KiB at a time.
constexpr const char kPacketSize[] = "PacketSize=8000";

GdbAnswer Reply(GdbTransport&, std::string_view text) {
    return GdbReply(std::string(text));
}

// gdb announces the stop reasons it understands; only those are sent.
bool Announces(std::string_view features, std::string_view feature) {
    for (size_t at = 0; at <= features.size();) {
        size_t end = features.find(';', at);
        if (end == std::string_view::npos) {
            end = features.size();
        }
        if (features.substr(at, end - at) == feature) {
            return true;
        }
        at = end + 1;
    }
    return false;
}

}  // namespace

GdbAnswer GdbQueryStartNoAckMode(GdbSession&, GdbTransport& t, std::string_view) {
    // Sent here, not returned: still acknowledged, the mode starts after it.
    t.GdbPutPacket("OK");
    t.StartNoAckMode();
    return GdbNext::kGoOn;
}

// One thread, numbered 1, always attached to.
GdbAnswer GdbQueryAttached(GdbSession&, GdbTransport& t, std::string_view) {
    return Reply(t, "1");
}
GdbAnswer GdbQueryCurrentThread(GdbSession&, GdbTransport& t, std::string_view) {
    return Reply(t, "QC1");
}
GdbAnswer GdbQueryFirstThreads(GdbSession&, GdbTransport& t, std::string_view) {
    return Reply(t, "m1");
}
GdbAnswer GdbQueryMoreThreads(GdbSession&, GdbTransport& t, std::string_view) {
    return Reply(t, "l");
}

// qCRC:addr,length -> C and the CRC in eight hex digits.
GdbAnswer GdbQueryCrc(GdbSession& s, GdbTransport& t, std::string_view args) {
    size_t pos = 0;
    const uint32_t address = ReadPacketNumber(args, &pos);
    if (!CharAt(args, pos, ',')) {
        return GdbErrorReply(GdbError::kBadPacket);
    }
    ++pos;
    const uint32_t length = ReadPacketNumber(args, &pos);
    uint32_t crc = 0;
    if (!GdbRangeInAddressSpace(address, length) || !GdbMemoryCrc(s, address, length, &crc)) {
        return GdbErrorReply(GdbError::kFailed);
    }
    char reply[16];
    std::snprintf(reply, sizeof reply, "C%08x", crc);
    return Reply(t, reply);
}

// A qXfer read of ANNEX:OFFSET,LENGTH from one document: "m" and a piece,
// or "l" and the last piece; E00 for another annex or a bad request.
static GdbAnswer TransferPart(GdbTransport& t, std::string_view args, std::string_view annex,
                              const std::string& document) {
    const size_t colon = args.find(':');
    if (colon == std::string_view::npos || args.substr(0, colon) != annex) {
        return GdbErrorReply(GdbError::kNoSuchData);
    }
    size_t pos = colon + 1;
    const uint32_t offset = ReadPacketNumber(args, &pos);
    if (!CharAt(args, pos, ',') || offset > document.size()) {
        return GdbErrorReply(GdbError::kNoSuchData);
    }
    ++pos;
    const uint32_t length = ReadPacketNumber(args, &pos);
    const std::string_view piece = std::string_view(document).substr(offset, length);
    const bool last = offset + piece.size() >= document.size();
    return Reply(t, (last ? "l" : "m") + std::string(piece));
}

// qXfer:features:read:target.xml:OFFSET,LENGTH
GdbAnswer GdbQueryFeatures(GdbSession&, GdbTransport& t, std::string_view args) {
    return TransferPart(t, args, "target.xml", GdbTargetDescription());
}

// qXfer:threads:read::OFFSET,LENGTH: the one thread, in one reply where gdb
// would otherwise ask qfThreadInfo and qsThreadInfo after every stop.
GdbAnswer GdbQueryThreads(GdbSession&, GdbTransport& t, std::string_view args) {
    static const std::string threads =
        "<?xml version=\"1.0\"?>\n<threads>\n  <thread id=\"1\" core=\"0\"/>\n</threads>\n";
    return TransferPart(t, args, "", threads);
}

GdbAnswer GdbQueryMonitor(GdbSession& s, GdbTransport& t, std::string_view hex) {
    return GdbMonitor(s, t, hex);
}

// c, C, s and S (a signal is not delivered: the chip has none), t only in
// non-stop mode, which this server does not offer.
GdbAnswer GdbQueryContinueActions(GdbSession&, GdbTransport& t, std::string_view) {
    return Reply(t, "vCont;c;C;s;S;t");
}

// vCont;ACTION[:THREAD][;ACTION...]: one thread, so the first action is its.
GdbAnswer GdbQueryResume(GdbSession& s, GdbTransport& t, std::string_view actions) {
    switch (actions.empty() ? '\0' : actions[0]) {
        case 'c':
        case 'C':
            return GdbContinue(s, t);
        case 's':
        case 'S':
            return GdbStep(s, t);
        case 't':
            return GdbStopAnswer(s);  // stopped already
        default:
            return GdbErrorReply(GdbError::kFailed);
    }
}

// vRun;PROGRAM[;ARGUMENTS]: the program is the one in the chip's memory:
// reset and halted at the reset address, as for a new process. A chip
// without a reset does not offer vRun: gdb answers an error here with its
// own words about an exec-file, and forgets the program; without vRun it
// restarts with "R", whose refusal the next resume tells in words.
GdbAnswer GdbQueryRun(GdbSession& s, GdbTransport& t, std::string_view) {
    if (!s.target.hasReset) {
        return Reply(t, "");
    }
    if (!ResetAndHalt(s.target)) {
        return GdbErrorReply(GdbError::kFailed);
    }
    s.stopReply = "T05thread:1;";
    return GdbStopAnswer(s);
}

// vKill;PID: halts; the connection and the session go on.
GdbAnswer GdbQueryKill(GdbSession& s, GdbTransport& t, std::string_view) {
    if (!GdbHaltProcessor(s.target)) {
        return GdbErrorReply(GdbError::kFailed);
    }
    return Reply(t, "OK");
}

// vAttach;PID (extended remote, after a detach): halted as at the start of a
// session, and its stop replied.
GdbAnswer GdbQueryAttach(GdbSession& s, GdbTransport&, std::string_view) {
    GdbHaltOnAttach(s);
    return GdbStopAnswer(s);
}

GdbAnswer GdbQuerySupported(GdbSession& s, GdbTransport& t, std::string_view features) {
    s.swbreakStops = Announces(features, "swbreak+");
    s.hwbreakStops = Announces(features, "hwbreak+");
    std::string reply = kPacketSize;
    reply += ";swbreak+;hwbreak+";
    for (const GdbPacketRow& row : GdbPacketTable()) {
        if (row.supported != nullptr &&
            (!row.ownLayoutOnly || s.layout == GdbRegisterLayout::kSlots28)) {
            reply += ';';
            reply += row.supported;
        }
    }
    reply += kGdbFlashFeatures;
    return Reply(t, reply);
}
