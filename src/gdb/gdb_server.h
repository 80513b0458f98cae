// The GDB server: debugger sessions on the current target, from the listener
// to the end of each connection. Everything acts on the target through
// CTargetBase's operations; the processor is in debug mode for the whole
// session (the gdbserver command enters and leaves it).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gdb/gdb_flash.h"
#include "gdb/gdb_link.h"
#include "gdb/gdb_log.h"
#include "gdb/gdb_transport.h"
#include "targets/target_base.h"

// Memory transfer buffer of "m", "M" and "X".
constexpr uint32_t kGdbTransferBuffer = 65536;
// The processor's program counter among the debug unit's registers.
constexpr uint32_t kGdbPcRegister = 22;

// The order of the registers in "g", "G", "p" and "P" (gdb_registers.cpp).
enum class GdbRegisterLayout {
    kSlots28,  // the server's own 28 slots, described by qXfer:features:read
    kSh,       // the order of gdb's own "set architecture sh": gdb without a
               // build for these chips then shows the right PC
};

// A watchpoint gdb set: its address and packet type (2 write, 3 read,
// 4 access), so that a stop after a watched access can name it.
struct GdbWatch {
    uint32_t address;
    int type;
};

struct GdbSession {
    explicit GdbSession(CTargetBase& t) : target(t) {}

    CTargetBase& target;
    GdbEndpoint endpoint;
    GdbRegisterLayout layout = GdbRegisterLayout::kSlots28;
    // After a session ends, the next debugger is accepted, until Ctrl-C at
    // the console.
    bool persist = false;
    // Called once the listener is open (tests learn the port from it).
    void (*onListening)(uint16_t port, void* context) = nullptr;
    void* listeningContext = nullptr;
    // Ctrl-C at the console ended the session (outside a continue, where it
    // halts the processor instead).
    bool interrupted = false;
    // Packets received and sent over all connections (for the benchmark).
    uint64_t packetsReceived = 0;
    uint64_t packetsSent = 0;

    // What one debugger's connection set up; made afresh when one connects.
    //
    // Set by "monitor not-use-software-breakpoint": type 0 breakpoints
    // become hardware ones for the rest of the connection.
    bool noSoftwareBreakpoints = false;
    // The half-word each inserted software breakpoint replaced, by address,
    // so that removing it (or the end of the session) can put it back.
    std::map<uint32_t, uint16_t> replaced;
    // The breakpoints gdb inserted, by address: packet type 0 (whether laid
    // into RAM or set in a slot) or 1. A stop names only these.
    std::map<uint32_t, int> breakpoints;
    std::vector<GdbWatch> watches;
    // "!" was received: "D" then leaves the connection open.
    bool extended = false;
    // gdb announced (qSupported) that it reads these stop reasons.
    bool swbreakStops = false;
    bool hwbreakStops = false;
    // The breakpoint the last stop reply named, until the next resume.
    std::optional<uint32_t> reasonAt;
    // The target writes memory through the processor's view; the tovra has
    // no such writes, and its bus writes serve instead.
    bool processorWrites = true;
    // A monitor command may have left the processor running.
    bool mayRun = false;
    // The flash window's size was looked for (GdbLowestWritable).
    bool flashLearnt = false;
    // What "?" answers: the reply of the last stop.
    std::string stopReply;
    // Why a restart ("R") the chip cannot do did not happen: told to gdb in
    // words with the next resume, which is answered at once with the stop as
    // it stands (an "R" has no reply to carry it, and gdb resumes after it).
    std::string refusedRestart;
    // gdb's load into flash, collected until vFlashDone.
    GdbFlashLoad flash;
    std::vector<uint8_t> transfer = std::vector<uint8_t>(kGdbTransferBuffer);
    // "log[=ADDRESS]": the firmware's log channel, read while a continue runs.
    GdbLogHandle log;
};

// What a packet handler leaves the loop to do.
enum class GdbNext { kGoOn, kEnd, kFail };

// What a packet's handler answers: the reply for the packet loop to send
// (none: the packet gets no reply), and how the session goes on. Output gdb
// shows while a command runs ("O" packets) is sent on the way; the reply
// comes last.
struct GdbAnswer {
    GdbNext next = GdbNext::kGoOn;
    std::optional<std::string> reply;

    GdbAnswer(GdbNext n = GdbNext::kGoOn) : next(n) {}
    GdbAnswer(GdbNext n, std::string text) : next(n), reply(std::move(text)) {}
};
// The reply, and the session goes on.
inline GdbAnswer GdbReply(std::string text) {
    return GdbAnswer(GdbNext::kGoOn, std::move(text));
}
// The error reply "Enn" of an error.
GdbAnswer GdbErrorReply(GdbError error);

// The handler of a packet kind (a row of the packet table, gdb_queries.h):
// the session, the transport (for what is sent before the reply), and the
// packet's argument.
using GdbPacketHandler = GdbAnswer (*)(GdbSession& session, GdbTransport& transport,
                                       std::string_view arguments);

// Opens the listener, prints the waiting line (with the port listened on)
// and serves one debugger, or one after another while persist is set. True
// when the last connection ended; false when the listener could not be
// opened, Ctrl-C ended the wait or a session, or a step or a wait for the
// processor failed.
bool GdbServe(GdbSession& session);
// One debugger on a connected link: halts the processor if it runs, then the
// packet loop. On return the connection is closed, its input emptied and the
// software breakpoints still inserted removed.
bool GdbServeLink(GdbSession& session, GdbLink& link);

// One packet (its text, first character included); replies go out on the
// transport.
GdbNext GdbHandlePacket(GdbSession& session, GdbTransport& transport, std::string_view packet);
