#include "gdb/gdb_server.h"

#include "base/failure_note.h"
#include "base/host_file.h"
#include "base/interrupt.h"
#include "base/output.h"
#include "commands/helpers.h"
#include "gdb/gdb_memory.h"
#include "gdb/gdb_run_control.h"

namespace {

// What one debugger's connection starts from.
void StartConnection(GdbSession& s) {
    s.noSoftwareBreakpoints = false;
    s.replaced.clear();
    s.breakpoints.clear();
    s.watches.clear();
    s.flash = {};
    s.extended = false;
    s.swbreakStops = false;
    s.hwbreakStops = false;
    s.reasonAt.reset();
    s.mayRun = false;
    s.flashLearnt = false;
    s.refusedRestart.clear();
    // A zero-length write tells whether the target has processor-view
    // writes at all, without touching memory.
    s.processorWrites = s.target.ProcWriteBytes(kGdbLowestWritable, nullptr, 0);
    GdbHaltOnAttach(s);
}

// Handles one packet. A USB fault met on the way is told at the console
// (gdb hears only an error reply): the probe's note of it, once, and not
// again while the same note comes back packet after packet. A fault that
// ends the session is told with the session's end (TellFailedEnd).
GdbNext HandleAndTellUsbFault(GdbSession& s, GdbTransport& t, std::string* lastNote) {
    const uint64_t usbFailures = UsbFailureCount();
    ClearFailureNote();
    const GdbNext next = GdbHandlePacket(s, t, t.packet());
    if (UsbFailureCount() == usbFailures || next == GdbNext::kFail) {
        return next;
    }
    const std::string note = FailureNoteLine();
    if (!note.empty() && note != *lastNote) {
        OutLine(note);
    }
    *lastNote = note;
    ClearFailureNote();
    return next;
}

// The session ends because the processor would not do what gdb asked (gdb
// sees only the connection close): a line saying so, then the probe's note
// of why. Without persist the gdbserver command fails, and its failure line
// brings the note; with it the command goes on to the next debugger, so the
// note is told here.
void TellFailedEnd(const GdbSession& s) {
    OutLine("GDB session ended: the processor did not step, run or halt as asked");
    if (s.persist) {
        const std::string note = FailureNoteLine();
        if (!note.empty()) {
            OutLine(note);
        }
        ClearFailureNote();
    }
}

// The port listened on, and the address when one was given (ADDRESS:PORT):
// "0.0.0.0" offers the board to the network, which the line should show.
void WaitingLine(const GdbEndpoint& endpoint, uint16_t port) {
    if (endpoint.addressGiven) {
        OutPrintf("Waiting for GDB Connection(port:%d on %s)...\n", int(port),
                  endpoint.address.c_str());
    } else {
        OutPrintf("Waiting for GDB Connection(port:%d)...\n", int(port));
    }
}

}  // namespace

bool GdbServeLink(GdbSession& session, GdbLink& link) {
    GdbTransport transport(link);
    StartConnection(session);
    GdbNext next = GdbNext::kGoOn;
    std::string lastNote;
    while (next == GdbNext::kGoOn) {
        long n = transport.GdbGetPacket();
        if (n == kGdbConnectionGone) {
            next = GdbNext::kEnd;
            break;
        }
        next = HandleAndTellUsbFault(session, transport, &lastNote);
    }
    if (next == GdbNext::kFail) {
        TellFailedEnd(session);
    }
    session.packetsReceived += transport.packetsReceived();
    session.packetsSent += transport.packetsSent();
    transport.Close();
    // After Ctrl-C the probe refuses scans until the request is taken up:
    // take it up here so that the clean-up reaches the board, and leave the
    // reporting to the gdbserver command.
    session.interrupted = transport.interrupted() || InterruptRequested();
    ClearInterrupt();
    GdbRestoreSoftwareBreakpoints(session);
    return next == GdbNext::kEnd;
}

bool GdbServe(GdbSession& session) {
    std::unique_ptr<GdbListener> listener = GdbListen(session.endpoint);
    const SystemError error = LastSystemError();
    // The port listened on: the system's choice when port 0 was asked for.
    WaitingLine(session.endpoint, listener != nullptr ? listener->port() : session.endpoint.port);
    if (listener == nullptr) {
        PrintSystemError("Socket Error:", error);
        return false;
    }
    if (session.onListening != nullptr) {
        session.onListening(listener->port(), session.listeningContext);
    }
    for (;;) {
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
        const bool ended = GdbServeLink(session, *link);
        if (!session.persist || session.interrupted) {
            return ended;
        }
        WaitingLine(session.endpoint, listener->port());
    }
}
