#include "gdb/gdb_transport.h"

#include <algorithm>
#include <cstdio>

#include "base/output.h"
#include "gdb/gdb_hex.h"

namespace {
constexpr char kHexDigits[] = "0123456789abcdef";
}

GdbTransport::GdbTransport(GdbLink& link) : link_(link) {
    packet_.resize(kGdbPacketLimit + 2);
}

void GdbTransport::Close() {
    if (!closed_) {
        link_.Close();
        closed_ = true;
    }
    inputFill_ = 0;
    inputPos_ = 0;
}

bool GdbTransport::Fill() {
    if (closed_) {
        return false;
    }
    long n = link_.Receive(input_, sizeof input_);
    if (n > 0) {
        inputFill_ = size_t(n);
        inputPos_ = 0;
        return true;
    }
    if (n == 0) {
        OutText("GDB Connection closed\n");
    } else if (n == kGdbLinkInterrupted) {
        interrupted_ = true;  // the prompt reports it
    } else {
        OutPrintf("recv failed: %ld\n", link_.LastError());
    }
    Close();
    return false;
}

int GdbTransport::GdbGetChar() {
    if (inputPos_ >= inputFill_ && !Fill()) {
        return kGdbEnd;
    }
    return input_[inputPos_++];
}

long GdbTransport::GdbGetPacket() {
    for (;;) {
        int c;
        do {
            if ((c = GdbGetChar()) == kGdbEnd) {
                return kGdbConnectionGone;
            }
        } while ((c & 0x7F) != '$');  // 0xA4 starts a packet too

        uint8_t sum = 0;
        size_t count = 0;
        // Up to 65535 bytes are stored; a longer text is read to its "#"
        // all the same (and counted), so that it can be answered.
        for (;;) {
            if ((c = GdbGetChar()) == kGdbEnd) {
                return kGdbConnectionGone;
            }
            if (c == '#') {
                break;
            }
            if (count < kGdbPacketLimit) {
                packet_[count] = char(c);
            }
            ++count;
            sum = uint8_t(sum + c);
        }
        int high = GdbGetChar();
        if (high == kGdbEnd) {
            return kGdbConnectionGone;
        }
        int low = GdbGetChar();
        if (low == kGdbEnd) {
            return kGdbConnectionGone;
        }
        // A bad digit counts as -1: 0xF0 from the first, 0xFF from the second.
        uint8_t expected =
            uint8_t(HexDigitValue(char(high & 0x7F)) * 16 + HexDigitValue(char(low & 0x7F)));
        // Without acknowledgements a bad packet cannot be asked for again:
        // it is taken as it came (TCP does not garble it).
        if (!noAck_ && expected != sum) {
            GdbPutChar('-');
            continue;
        }
        if (!noAck_ && !GdbPutChar('+')) {
            return kGdbConnectionGone;
        }
        if (count > kGdbPacketLimit) {
            // Answered rather than dropped: a debugger would wait for ever.
            OutPrintf("GDB packet refused: its %zu characters are more than the %zu this server "
                      "takes\n",
                      count, kGdbPacketLimit);
            GdbPutError(GdbError::kBadPacket);
            continue;
        }
        size_t start = 0;
        if (!noAck_ && count >= 3 && packet_[2] == ':') {
            GdbPutChar(uint8_t(packet_[0]));
            GdbPutChar(uint8_t(packet_[1]));
            start = 3;
        }
        packetLength_ = count - start;
        packet_.erase(0, start);
        packet_.resize(kGdbPacketLimit + 2);
        packet_[packetLength_] = '\0';
        ++packetsReceived_;
        return long(packetLength_);
    }
}

bool GdbTransport::Send(const uint8_t* data, size_t size) {
    if (closed_) {
        return false;
    }
    if (!link_.Send(data, size)) {
        if (link_.LastError() == kGdbLinkInterrupted) {
            interrupted_ = true;  // the prompt reports it
        } else {
            OutPrintf("send failed: %ld\n", link_.LastError());
        }
        Close();
        return false;
    }
    return true;
}

bool GdbTransport::GdbPutChar(uint8_t byte) {
    return Send(&byte, 1);
}

bool GdbTransport::SendFrame(std::string_view text) {
    uint8_t sum = 0;
    for (char c : text) {
        sum = uint8_t(sum + uint8_t(c));
    }
    // One send for the whole frame: "$", text, "#", two digits.
    frame_.clear();
    frame_.reserve(text.size() + 4);
    frame_ += '$';
    frame_ += text;
    frame_ += '#';
    frame_ += kHexDigits[sum >> 4];
    frame_ += kHexDigits[sum & 15];
    return Send(reinterpret_cast<const uint8_t*>(frame_.data()), frame_.size());
}

bool GdbTransport::GdbPutPacket(std::string_view text) {
    if (closed_) {
        return false;
    }
    ++packetsSent_;
    for (;;) {
        if (!SendFrame(text)) {
            return false;
        }
        if (noAck_) {
            return true;
        }
        int ack = GdbGetChar();
        if (ack == '+' || ack == '$' || ack == 0x03) {
            return true;
        }
        if (ack != '-') {
            return false;
        }
    }
}

std::string GdbErrorText(GdbError error) {
    char text[8];
    std::snprintf(text, sizeof text, "E%02d", int(error));
    return text;
}

void GdbTransport::GdbPutConsoleText(std::string_view text) {
    for (size_t at = 0; at < text.size(); at += kGdbOutputPiece) {
        const size_t n = std::min(kGdbOutputPiece, text.size() - at);
        std::string packet = "O";
        AppendHexBytes(&packet, reinterpret_cast<const uint8_t*>(text.data() + at), n);
        GdbPutPacket(packet);
    }
}

void GdbTransport::GdbPutError(GdbError error) {
    GdbPutPacket(GdbErrorText(error));
}

GdbTransport::RunInput GdbTransport::WaitForInterrupt(int timeoutMs) {
    if (closed_) {
        return RunInput::kClosed;
    }
    if (inputPos_ >= inputFill_) {
        int ready = link_.WaitReadable(timeoutMs);
        if (ready == 0) {
            return RunInput::kNothing;
        }
        if (ready < 0) {
            OutPrintf("recv failed: %ld\n", link_.LastError());
            Close();
            return RunInput::kClosed;
        }
        if (!Fill()) {
            return RunInput::kClosed;
        }
    }
    bool interrupt = false;
    for (; inputPos_ < inputFill_; ++inputPos_) {
        interrupt = interrupt || input_[inputPos_] == 0x03;
    }
    return interrupt ? RunInput::kInterrupt : RunInput::kNothing;
}
