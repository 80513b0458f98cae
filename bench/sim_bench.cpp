// How many TCK cycles per second the simulated board processes, for three
// streams: long 0x19 shifts in Shift-DR, queued 88-bit word-write frames each
// followed by 40 exit-debug commands (the flash writer's pattern), and
// 16-word block reads answered inside the scan. Target: 30 million TCK/s.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "sim/sim_usb_link.h"

namespace {

using Bytes = std::vector<uint8_t>;

void Append(Bytes* b, std::initializer_list<uint8_t> v) {
    b->insert(b->end(), v);
}

// An n-bit DR scan from and to Run-Test/Idle, written without read-back.
void QueueDr(Bytes* b, const Bytes& tdi, unsigned bits, bool read) {
    unsigned body = bits - 1, whole = body / 8, rest = body % 8;
    Append(b, {0x4B, 0x02, 0x01});
    if (whole > 0) {
        Append(b, {static_cast<uint8_t>(read ? 0x39 : 0x19), static_cast<uint8_t>(whole - 1),
                   static_cast<uint8_t>((whole - 1) >> 8)});
        b->insert(b->end(), tdi.begin(), tdi.begin() + whole);
    }
    if (rest > 0) {
        Append(b, {static_cast<uint8_t>(read ? 0x3B : 0x1B), static_cast<uint8_t>(rest - 1),
                   tdi[whole]});
    }
    uint8_t last = ((tdi[(bits - 1) / 8] >> ((bits - 1) % 8)) & 1) ? 0x80 : 0;
    Append(b, {static_cast<uint8_t>(read ? 0x6B : 0x4B), 0x00, static_cast<uint8_t>(0x01 | last),
               0x4B, 0x01, static_cast<uint8_t>(0x01 | last)});
}

struct Result {
    double tckPerSecond;
    uint64_t tck;
};

template <typename F>
Result Measure(sim::SimUsbLink& link, F body) {
    uint64_t t0 = link.counters().tckCycles;
    auto start = std::chrono::steady_clock::now();
    body();
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    uint64_t n = link.counters().tckCycles - t0;
    return {n / s, n};
}

}  // namespace

int main() {
    std::string err;
    auto link = sim::MakeSimUsbLink("tovra2", &err);
    std::vector<UsbDeviceInfo> devices;
    link->Enumerate(&devices, &err);
    auto ch = link->Open(devices[0], &err);
    ch->ResetMpsse(&err);
    Bytes init = {0x8A, 0x97, 0x8D, 0x86, 0x00, 0x00, 0x80, 0x08, 0x0B, 0x85, 0x4B, 0x05, 0x1F,
                  0x4B, 0x03, 0x03, 0x1B, 0x06, 0x99, 0x4B, 0x00, 0x81, 0x4B, 0x01, 0x81};
    ch->Write(init.data(), init.size(), &err);

    // 1. Long shifts: 64 KiB per 0x19 command while in Shift-DR.
    Bytes big = {0x4B, 0x02, 0x01};
    for (int i = 0; i < 16; ++i) {
        Append(&big, {0x19, 0xFF, 0xFF});
        big.insert(big.end(), 65536, static_cast<uint8_t>(i * 37));
    }
    Append(&big, {0x4B, 0x01, 0x01, 0x4B, 0x00, 0x00});
    Result r1 = Measure(*link, [&] {
        for (int rep = 0; rep < 8; ++rep) {
            ch->Write(big.data(), big.size(), &err);
        }
    });

    // 2. Word-write frames into RAM, each followed by 40 exit-debug scans.
    Bytes frames;
    for (uint32_t k = 0; frames.size() < 60000; ++k) {
        // Word write at 0x80000 + 4k: 1,0,0,1,0,0,1,0 | bit 12 | address | 0 | value.
        Bytes f(11, 0);
        f[0] = 0x49;
        f[1] = 0x10;
        uint32_t address = 0x80000 + 4 * (k % 1024);
        for (int i = 0; i < 32; ++i) {
            if ((address >> (31 - i)) & 1) {
                f[(16 + i) / 8] |= static_cast<uint8_t>(1u << ((16 + i) % 8));
            }
            if ((k >> (31 - i)) & 1) {
                f[(56 + i) / 8] |= static_cast<uint8_t>(1u << ((56 + i) % 8));
            }
        }
        QueueDr(&frames, f, 88, false);
        for (int e = 0; e < 40; ++e) {
            QueueDr(&frames, {0x18}, 8, false);
        }
    }
    Result r2 = Measure(*link, [&] {
        for (int rep = 0; rep < 200; ++rep) {
            ch->Write(frames.data(), frames.size(), &err);
        }
    });

    // 3. Block reads of 16 words (728 bits) with the answer read back.
    Bytes reads;
    Bytes rf(91, 0);
    rf[0] = 0x11;
    rf[1] = 0x90;
    rf[3] = 0x10;  // address 0x80000
    rf[6] = 0xF0;  // N-1 = 15
    for (int i = 0; i < 20; ++i) {
        QueueDr(&reads, rf, 728, true);
    }
    reads.push_back(0x87);
    std::vector<uint8_t> answer(20 * 92);
    bool readsOk = true;
    Result r3 = Measure(*link, [&] {
        for (int rep = 0; rep < 2000; ++rep) {
            ch->Write(reads.data(), reads.size(), &err);
            readsOk = readsOk && ch->Read(answer.data(), answer.size(), &err);
        }
    });

    const double target = 30e6;
    bool ok = readsOk;
    const std::pair<const char*, Result> rows[] = {
        {"0x19 byte stream in Shift-DR", r1},
        {"88-bit word writes + 40 exit scans", r2},
        {"16-word block reads (728 bits)", r3},
    };
    std::printf("%-38s %14s %16s\n", "stream", "TCK", "TCK/s");
    for (const auto& [name, r] : rows) {
        std::printf("%-38s %14llu %16.0f%s\n", name, static_cast<unsigned long long>(r.tck),
                    r.tckPerSecond, r.tckPerSecond >= target ? "" : "  < 30M");
        ok = ok && r.tckPerSecond >= target;
    }
    std::printf("%s\n", ok ? "PASS: every stream at or above 30 million TCK/s"
                           : "FAIL: below 30 million TCK/s or a read failed");
    return ok ? 0 : 1;
}
