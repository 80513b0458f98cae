// What a debugger sends to `gdbserver`: the input is the byte stream of one
// connection ("$m80000,4#xx+..." with its acknowledgements), fed to the
// packet framing and the handlers on a simulated tovra2 board connected and
// in debug mode, as the gdbserver command leaves it. The connection closes
// when the input ends; replies are dropped.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "gdb/gdb_link.h"
#include "gdb/gdb_packets.h"
#include "gdb/gdb_server.h"
#include "targets/target_list.h"

namespace {

// A connection whose peer wrote the input and then closed its end.
class InputLink : public GdbLink {
public:
    InputLink(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    long Receive(uint8_t* buffer, size_t size) override {
        // Small pieces, so that packets straddle receives as they do on TCP.
        const size_t n = std::min({size, size_ - position_, kPiece});
        std::memcpy(buffer, data_ + position_, n);
        position_ += n;
        return long(n);
    }
    bool Send(const uint8_t*, size_t) override { return !closed_; }
    // Input, or the end of it, is always there at once.
    int WaitReadable(int) override { return 1; }
    long LastError() const override { return 0; }
    void Close() override { closed_ = true; }

private:
    static constexpr size_t kPiece = 100;
    const uint8_t* data_;
    size_t size_;
    size_t position_ = 0;
    bool closed_ = false;
};

// A memory read or write moves at most the 64 KiB transfer buffer: beyond a
// few of those an input only takes longer.
constexpr size_t kLargestStream = 16384;

// True when a packet of the stream is an "m" read of more than
// kMaxFuzzSize bytes that fits the transfer buffer, or a qCRC of a range that
// long inside the address space. Such a read is legitimate but takes the
// simulated board up to seconds (the processor path, tried when the bus read
// fails, moves a byte per four scans), and finds nothing that a short read
// does not; reads larger than the buffer (or past the end of the address
// space) are still run, since the server must refuse them before it touches
// the board.
bool HasLongMemoryRead(const uint8_t* data, size_t size) {
    const std::string_view stream(reinterpret_cast<const char*>(data), size);
    for (size_t start = stream.find('$'); start != std::string_view::npos;
         start = stream.find('$', start + 1)) {
        const size_t end = stream.find('#', start + 1);
        const std::string_view packet = stream.substr(start + 1, end - start - 1);
        if (!packet.empty() && packet[0] == 'm') {
            const std::optional<GdbMemoryRead> read = ParseMemoryRead(packet);
            if (read && read->length > fuzz::kMaxFuzzSize && read->length <= kGdbTransferBuffer) {
                return true;
            }
        }
        // qCRC reads its whole range, a transfer buffer at a time.
        if (packet.substr(0, 5) == "qCRC:") {
            // Its "addr,length" read as "m" reads it (the ":" stands for the "m").
            const std::optional<GdbMemoryRead> read = ParseMemoryRead(packet.substr(4));
            if (read && read->length > fuzz::kMaxFuzzSize &&
                uint64_t(read->address) + read->length <= 0x100000000ull) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::SetUpProcess();
    if (size > kLargestStream || HasLongMemoryRead(data, size)) {
        return 0;
    }
    fuzz::Session board(true);
    CTargetBase* target = CurrentTarget();
    if (!target->EnterDebugMode()) {
        return 0;
    }
    GdbSession session(*target);
    InputLink link(data, size);
    GdbServeLink(session, link);
    target->ExitDebugMode();
    return 0;
}
