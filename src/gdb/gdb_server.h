// The GDB server: one debugger session on the current target, from the
// listener to the end of the connection. Everything acts on the target
// through CTargetBase's operations; the processor is in debug mode for the
// whole session (the gdbserver command enters and leaves it).
#pragma once

#include <cstdint>
#include <map>
#include <string_view>
#include <vector>

#include "gdb/gdb_flash.h"
#include "gdb/gdb_link.h"
#include "gdb/gdb_transport.h"
#include "targets/target_base.h"

// Memory transfer buffer of "m", "M" and "X".
constexpr uint32_t kGdbTransferBuffer = 65536;
// The register slots of "g" (register numbers in gdb_handlers.cpp).
constexpr uint32_t kGdbRegisterSlots = 28;

struct GdbSession {
    explicit GdbSession(CTargetBase& t) : target(t) {}

    CTargetBase& target;
    GdbEndpoint endpoint;
    // Set by "monitor not-use-software-breakpoint": type 0 breakpoints
    // become hardware ones for the rest of the session.
    bool noSoftwareBreakpoints = false;
    // The half-word each inserted software breakpoint replaced, by address,
    // so that removing it (or the end of the session) can put it back.
    std::map<uint32_t, uint16_t> replaced;
    std::vector<uint8_t> transfer = std::vector<uint8_t>(kGdbTransferBuffer);
    // gdb's load into flash, collected until vFlashDone.
    GdbFlashLoad flash;
    // Called once the listener is open (tests learn the port from it).
    void (*onListening)(uint16_t port, void* context) = nullptr;
    void* listeningContext = nullptr;
    // Ctrl-C at the console ended the session (outside a continue, where it
    // halts the processor instead).
    bool interrupted = false;
    // Packets received and sent in the session (for the benchmark).
    uint64_t packetsReceived = 0;
    uint64_t packetsSent = 0;
};

// What a packet handler leaves the loop to do.
enum class GdbNext { kGoOn, kEnd, kFail };

// Prints the waiting line, accepts one debugger and serves it. True when the
// connection ended; false when it could not be opened or a step or a wait
// for the processor failed.
bool GdbServe(GdbSession& session);
// The packet loop on a connected link. On return the connection is closed,
// its input emptied and the software breakpoints still inserted removed.
bool GdbServeLink(GdbSession& session, GdbLink& link);

// One packet (its text, first character included); replies go out on the
// transport.
GdbNext GdbHandlePacket(GdbSession& session, GdbTransport& transport, std::string_view packet);
