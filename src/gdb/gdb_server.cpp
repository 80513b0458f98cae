#include "gdb/gdb_server.h"

#include "base/interrupt.h"
#include "base/output.h"
#include "commands/helpers.h"

namespace {

// Software breakpoints gdb left behind (a dropped connection) would stop the
// program at the next run: put the replaced half-words back.
void RestoreSoftwareBreakpoints(GdbSession& session) {
    for (const auto& [address, halfWord] : session.replaced) {
        session.target.ProcWriteHalfWords(address, &halfWord, 1);
    }
    session.replaced.clear();
}

}  // namespace

bool GdbServeLink(GdbSession& session, GdbLink& link) {
    GdbTransport transport(link);
    GdbNext next = GdbNext::kGoOn;
    while (next == GdbNext::kGoOn) {
        long n = transport.GdbGetPacket();
        if (n == kGdbConnectionGone) {
            next = GdbNext::kEnd;
            break;
        }
        next = GdbHandlePacket(session, transport, transport.packet());
    }
    session.packetsReceived = transport.packetsReceived();
    session.packetsSent = transport.packetsSent();
    transport.Close();
    // After Ctrl-C the probe refuses scans until the request is taken up:
    // take it up here so that the clean-up reaches the board, and leave the
    // reporting to the gdbserver command.
    session.interrupted = transport.interrupted() || InterruptRequested();
    ClearInterrupt();
    RestoreSoftwareBreakpoints(session);
    return next == GdbNext::kEnd;
}

bool GdbServe(GdbSession& session) {
    std::unique_ptr<GdbListener> listener = GdbListen(session.endpoint);
    // The port listened on: the system's choice when port 0 was asked for.
    const SystemError error = LastSystemError();
    OutPrintf("Waiting for GDB Connection(port:%d)...\n",
              int(listener != nullptr ? listener->port() : session.endpoint.port));
    if (listener == nullptr) {
        PrintSystemError("Socket Error:", error);
        return false;
    }
    if (session.onListening != nullptr) {
        session.onListening(listener->port(), session.listeningContext);
    }
    std::unique_ptr<GdbLink> link = listener->Accept();
    if (link == nullptr) {
        if (InterruptRequested()) {
            ClearInterrupt();  // see GdbServeLink
            session.interrupted = true;
        } else {
            PrintSystemError("Socket Error:");
        }
        return false;
    }
    OutText("GDB Connected\n");
    return GdbServeLink(session, *link);
}
