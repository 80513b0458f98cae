// Framing of the GDB remote serial protocol over one GdbLink:
//
//   $ <packet text> # <two hex digits: sum of the text bytes mod 256>
//
// Each packet is answered by one byte, "+" (accepted) or "-" (send again),
// until no-acknowledgement mode starts (QStartNoAckMode): from then on
// neither side sends them, and a packet is taken as it comes. A packet whose
// third character is ":" carries a two-character sequence identifier,
// echoed after the "+". Bytes between packets are skipped; no run-length
// encoding either way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "gdb/gdb_link.h"

// Received packet text limit: 65535 characters. A longer packet is read to
// its end, acknowledged, and answered with E03 (and a console line).
constexpr size_t kGdbPacketLimit = 65535;
// Bytes taken from the link per receive.
constexpr size_t kGdbInputBuffer = 1024;
// GdbGetChar when the connection is gone.
constexpr int kGdbEnd = -1;
// GdbGetPacket when the connection is gone (an empty packet returns 0).
constexpr long kGdbConnectionGone = -1;

// The error replies "Enn": every number the server answers, named once.
enum class GdbError {
    kNoSuchData = 0,   // a qXfer annex or offset that the document does not have
    kFailed = 1,       // the target failed: a read, a register, a flash step, a reset
    kWriteFailed = 2,  // a memory or register write failed or was refused
    kBadPacket = 3,    // a packet whose arguments do not parse
    kBreakpoint = 4,   // a breakpoint or watchpoint the target did not take
};
// Bytes of text one "O" packet carries at most.
constexpr size_t kGdbOutputPiece = 2048;

// "E03" for kBadPacket.
std::string GdbErrorText(GdbError error);

class GdbTransport {
public:
    // The link stays the caller's; the transport closes it when it fails.
    explicit GdbTransport(GdbLink& link);

    // Next received byte (0-255), or kGdbEnd once the connection is gone.
    int GdbGetChar();
    // Receives one good packet (acknowledged with "+") and returns the length
    // of its text (0 for "$#00"), without a sequence identifier; the text is
    // packet(). kGdbConnectionGone when the connection is gone.
    long GdbGetPacket();
    bool GdbPutChar(uint8_t byte);
    // Sends "$text#xx" in one send and waits for the acknowledgement; "-"
    // sends it again. True once acknowledged with "+" (or "$" or 0x03).
    bool GdbPutPacket(std::string_view text);
    // Text for gdb to show (its console): "O" packets of hex digits, each of
    // at most kGdbOutputPiece bytes of the text.
    void GdbPutConsoleText(std::string_view text);
    // The error reply of an error: "E" and its number in two decimal digits.
    void GdbPutError(GdbError error);
    // See GdbLink::HoldInterrupts.
    void HoldInterrupts(bool hold) { link_.HoldInterrupts(hold); }
    // No acknowledgements from the next packet on, either way.
    void StartNoAckMode() { noAck_ = true; }
    bool noAck() const { return noAck_; }

    // The text of the last received packet.
    std::string_view packet() const { return {packet_.data(), packetLength_}; }

    enum class RunInput { kNothing, kInterrupt, kClosed };
    // While the processor runs: waits at most timeoutMs for the interrupt
    // byte 0x03. Other bytes that arrive meanwhile are dropped.
    RunInput WaitForInterrupt(int timeoutMs);

    // Ends the connection: closes the link and empties the input buffer.
    void Close();
    bool closed() const { return closed_; }
    // The connection ended because Ctrl-C at the console cut a receive or a
    // send short.
    bool interrupted() const { return interrupted_; }

    // Packets sent and received (for the benchmark).
    uint64_t packetsSent() const { return packetsSent_; }
    uint64_t packetsReceived() const { return packetsReceived_; }

private:
    bool Fill();
    // Sends bytes; on failure closes the connection (noting a Ctrl-C).
    bool Send(const uint8_t* data, size_t size);
    bool SendFrame(std::string_view text);

    GdbLink& link_;
    bool closed_ = false;
    bool interrupted_ = false;
    bool noAck_ = false;
    uint8_t input_[kGdbInputBuffer] = {};
    size_t inputFill_ = 0;
    size_t inputPos_ = 0;
    std::string packet_;
    size_t packetLength_ = 0;
    std::string frame_;
    uint64_t packetsSent_ = 0;
    uint64_t packetsReceived_ = 0;
};
