#include "sim/sim_config.h"

#include <cerrno>
#include <cstdlib>
#include <type_traits>
#include <vector>

#include "sim/parallel_flash.h"

namespace sim {

int ChipGeneration(ChipKind chip) {
    switch (chip) {
        case ChipKind::kTovra:
            return 1;
        case ChipKind::kKolt:
            return 3;
        default:
            return 2;
    }
}

const char* ChipName(ChipKind chip) {
    switch (chip) {
        case ChipKind::kTovra:
            return "tovra";
        case ChipKind::kTovra2:
            return "tovra2";
        case ChipKind::kQm512:
            return "qm512";
        case ChipKind::kFesk:
            return "fesk";
        case ChipKind::kKolt:
            return "kolt";
    }
    return "?";
}

uint32_t DefaultIdCode(ChipKind chip) {
    switch (chip) {
        case ChipKind::kTovra:
            return 0x22b7e1;
        case ChipKind::kTovra2:
            return 0x32b7e1;
        case ChipKind::kQm512:
            return 0x2db7e1;
        case ChipKind::kFesk:
            return 0x20b7e1;
        case ChipKind::kKolt:
            return 0x2cb7e1;
    }
    return 0;
}

uint32_t FlashControllerBase(ChipKind chip) {
    switch (chip) {
        case ChipKind::kTovra2:
            return 0x80000000u;
        case ChipKind::kQm512:
        case ChipKind::kFesk:
            return 0x30000000u;
        case ChipKind::kKolt:
            return 0xF0000800u;
        case ChipKind::kTovra:
            return 0;
    }
    return 0;
}

namespace {

constexpr const char* kForms =
    "accepted: sim or sim:CHIP[,key=value...] with CHIP tovra, tovra2, qm512, fesk, kolt and "
    "keys flash=HEX6 (tovra: HEX4), idcode=HEX, ram=BASE:SIZE (hex), flash_size=HEX, "
    "sector_erase_us=N, block_erase_us=N, program_us=N, chip_erase_us=N, kolt_xfer_us=N, "
    "round_trip_us=N, "
    "cpu_ns=N, cpu=halted|running, flash_busy=forever, no_device, foreign_first, "
    "channel_b_first, channel_b_only, device_type=N, serial=S, fail_enumerate, fail_open, "
    "fail_write, fail_read, fail_write_op=HEX2, fail_write_after=N, fail_read_after=N, "
    "tx_limit=N, bad_ack, pll_fault, stuck_data_bit=N[:0|1], stuck_addr_bit=N[:0|1]";

bool Fail(std::string* err, const std::string& what) {
    if (err) {
        *err = what + "; " + kForms;
    }
    return false;
}

bool ParseUnsigned(const std::string& s, int base, uint64_t max, uint64_t* out) {
    if (s.empty() || s[0] == '-' || s[0] == '+' || s[0] == ' ') {
        return false;
    }
    std::string t = s;
    if (base == 16 && t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
        t = t.substr(2);
    }
    errno = 0;
    char* end = nullptr;
    unsigned long long v = std::strtoull(t.c_str(), &end, base);
    if (errno != 0 || end == t.c_str() || *end != '\0' || v > max) {
        return false;
    }
    *out = v;
    return true;
}

bool ParseStuckBit(const std::string& v, int maxBit, int* bit, int* level) {
    std::string num = v;
    *level = 0;
    size_t colon = v.find(':');
    if (colon != std::string::npos) {
        std::string lv = v.substr(colon + 1);
        if (lv != "0" && lv != "1") {
            return false;
        }
        *level = lv == "1";
        num = v.substr(0, colon);
    }
    uint64_t n;
    if (!ParseUnsigned(num, 10, static_cast<uint64_t>(maxBit), &n)) {
        return false;
    }
    *bit = static_cast<int>(n);
    return true;
}

// Size of an SPI NOR flash from its JEDEC capacity byte (2^n bytes).
uint32_t SizeFromCapacity(uint8_t capacity) {
    if (capacity >= 0x10 && capacity <= 0x1a) {
        return 1u << capacity;
    }
    return 0x80000;
}

std::vector<std::string> Split(const std::string& s, char sep) {
    std::vector<std::string> out;
    size_t start = 0;
    while (true) {
        size_t pos = s.find(sep, start);
        out.push_back(s.substr(start, pos - start));
        if (pos == std::string::npos) {
            break;
        }
        start = pos + 1;
    }
    return out;
}

bool ChipFromName(const std::string& name, ChipKind* chip) {
    static const ChipKind kAll[] = {ChipKind::kTovra, ChipKind::kTovra2, ChipKind::kQm512,
                                    ChipKind::kFesk, ChipKind::kKolt};
    for (ChipKind c : kAll) {
        if (name == ChipName(c)) {
            *chip = c;
            return true;
        }
    }
    return false;
}

}  // namespace

bool ParseSimSettings(const std::string& settings, SimConfig* cfg, std::string* err) {
    std::vector<std::string> items =
        settings.empty() ? std::vector<std::string>{} : Split(settings, ',');
    ChipKind chip = ChipKind::kTovra2;
    size_t first = 0;
    if (!items.empty() && items[0].find('=') == std::string::npos &&
        ChipFromName(items[0], &chip)) {
        first = 1;
    }
    SimConfig c;
    c.chip = chip;
    c.idcode = DefaultIdCode(chip);
    if (chip == ChipKind::kQm512 || chip == ChipKind::kFesk) {
        c.flashId[1] = 0x13;
        c.flashId[2] = 0x30;
    }
    bool flashSizeSet = false;
    bool ramSet = false;

    for (size_t i = first; i < items.size(); ++i) {
        const std::string& item = items[i];
        size_t eq = item.find('=');
        std::string key = item.substr(0, eq);
        std::string val = eq == std::string::npos ? "" : item.substr(eq + 1);
        bool hasVal = eq != std::string::npos;
        uint64_t n = 0;
        auto flag = [&](bool* f) {
            if (hasVal) {
                return Fail(err, "sim key '" + key + "' takes no value");
            }
            *f = true;
            return true;
        };
        auto number = [&](int base, uint64_t max, auto* out) {
            if (!hasVal || !ParseUnsigned(val, base, max, &n)) {
                return Fail(err, "bad value for sim key '" + key + "': '" + val + "'");
            }
            *out = static_cast<std::remove_pointer_t<decltype(out)>>(n);
            return true;
        };
        bool ok = true;
        if (key.empty()) {
            ok = Fail(err, "empty item in sim settings '" + settings + "'");
        } else if (key == "flash") {
            if (chip == ChipKind::kTovra) {
                if (val.size() != 4 || !ParseUnsigned(val, 16, 0xffff, &n)) {
                    ok = Fail(err, "flash= for tovra takes 4 hex digits, got '" + val + "'");
                } else {
                    c.parallelFlashId = static_cast<uint16_t>(n);
                }
            } else if (val.size() != 6 || !ParseUnsigned(val, 16, 0xffffff, &n)) {
                ok = Fail(err, "flash= takes 6 hex digits (3 ID bytes), got '" + val + "'");
            } else {
                c.flashId[0] = static_cast<uint8_t>(n >> 16);
                c.flashId[1] = static_cast<uint8_t>(n >> 8);
                c.flashId[2] = static_cast<uint8_t>(n);
            }
        } else if (key == "idcode") {
            ok = number(16, 0xffffffffu, &c.idcode);
        } else if (key == "flash_size") {
            ok = number(16, 0x4000000, &c.flashSize);
            if (ok && (c.flashSize == 0 || (c.flashSize & 0xffff) != 0)) {
                ok = Fail(err, "flash_size must be a non-zero multiple of 0x10000");
            }
            flashSizeSet = true;
        } else if (key == "ram") {
            std::vector<std::string> parts = Split(val, ':');
            uint64_t base = 0, size = 0;
            if (!hasVal || parts.size() != 2 || !ParseUnsigned(parts[0], 16, 0xffffffffu, &base) ||
                !ParseUnsigned(parts[1], 16, 0x4000000, &size) || size == 0 ||
                base + size > 0x100000000ull) {
                ok =
                    Fail(err, "ram= takes BASE:SIZE in hex (size 1..0x4000000), got '" + val + "'");
            } else {
                c.ramBase = static_cast<uint32_t>(base);
                c.ramSize = static_cast<uint32_t>(size);
                ramSet = true;
            }
        } else if (key == "sector_erase_us") {
            ok = number(10, 100000000, &c.sectorEraseUs);
        } else if (key == "block_erase_us") {
            ok = number(10, 100000000, &c.blockEraseUs);
        } else if (key == "program_us") {
            ok = number(10, 100000000, &c.programUs);
        } else if (key == "chip_erase_us") {
            ok = number(10, 100000000, &c.chipEraseUs);
        } else if (key == "pll_fault") {
            ok = flag(&c.pllFault);
        } else if (key == "kolt_xfer_us") {
            ok = number(10, 100000000, &c.koltXferUs);
        } else if (key == "round_trip_us") {
            ok = number(10, 100000000, &c.roundTripUs);
        } else if (key == "cpu_ns") {
            ok = number(10, 1000000000, &c.cpuInstrNs);
            if (ok && c.cpuInstrNs == 0) {
                ok = Fail(err, "cpu_ns must be at least 1");
            }
        } else if (key == "cpu") {
            if (val == "halted" || val == "running") {
                c.cpuStartsHalted = val == "halted";
            } else {
                ok = Fail(err, "cpu= takes halted or running, got '" + val + "'");
            }
        } else if (key == "flash_busy") {
            if (val == "forever") {
                c.flashBusyForever = true;
            } else {
                ok = Fail(err, "flash_busy= takes forever, got '" + val + "'");
            }
        } else if (key == "no_device") {
            ok = flag(&c.noDevice);
        } else if (key == "foreign_first") {
            ok = flag(&c.foreignFirst);
        } else if (key == "channel_b_first") {
            ok = flag(&c.channelBFirst);
        } else if (key == "channel_b_only") {
            ok = flag(&c.channelBOnly);
        } else if (key == "device_type") {
            ok = number(10, 0xffffffffu, &c.deviceType);
        } else if (key == "serial") {
            if (!hasVal || val.empty()) {
                ok = Fail(err, "serial= takes a non-empty text");
            } else {
                c.serial = val;
            }
        } else if (key == "fail_enumerate") {
            ok = flag(&c.failEnumerate);
        } else if (key == "fail_open") {
            ok = flag(&c.failOpen);
        } else if (key == "fail_write") {
            ok = flag(&c.failWrite);
        } else if (key == "fail_read") {
            ok = flag(&c.failRead);
        } else if (key == "fail_write_op") {
            ok = number(16, 0xff, &c.failWriteOp);
        } else if (key == "fail_write_after") {
            ok = number(10, 1u << 30, &c.failWriteAfter);
        } else if (key == "fail_read_after") {
            ok = number(10, 1u << 30, &c.failReadAfter);
        } else if (key == "tx_limit") {
            ok = number(10, 1u << 30, &c.txLimit);
        } else if (key == "bad_ack") {
            ok = flag(&c.badAck);
        } else if (key == "stuck_data_bit") {
            if (!ParseStuckBit(val, 31, &c.stuckDataBit, &c.stuckDataValue)) {
                ok = Fail(err, "stuck_data_bit= takes N[:0|1] with N 0..31");
            }
        } else if (key == "stuck_addr_bit") {
            if (!ParseStuckBit(val, 25, &c.stuckAddrBit, &c.stuckAddrValue)) {
                ok = Fail(err, "stuck_addr_bit= takes N[:0|1] with N 0..25");
            }
        } else {
            ok = Fail(err, std::string(i == 0 && !hasVal ? "unknown sim chip or key '"
                                                         : "unknown sim key '") +
                               key + "'");
        }
        if (!ok) {
            return false;
        }
    }

    if (!flashSizeSet && chip == ChipKind::kTovra) {
        c.flashSize = ParallelFlashSize(c.parallelFlashId);
    }
    if (!flashSizeSet && chip != ChipKind::kTovra) {
        // The capacity byte the host looks up: qm512/fesk see port bytes 2 and 3 swapped.
        bool swapped = chip == ChipKind::kQm512 || chip == ChipKind::kFesk;
        c.flashSize = SizeFromCapacity(swapped ? c.flashId[1] : c.flashId[2]);
    }
    if (!ramSet) {
        c.ramBase = c.flashSize > 0x80000 ? c.flashSize : 0x80000;
        c.ramSize = 0x80000;
    }
    uint64_t ramEnd = static_cast<uint64_t>(c.ramBase) + c.ramSize;
    if (c.ramBase < c.flashSize) {
        return Fail(err, "ram= overlaps the flash window at 0");
    }
    uint32_t ctrl = FlashControllerBase(chip);
    if (ctrl != 0 && ramEnd > ctrl && c.ramBase < static_cast<uint64_t>(ctrl) + 0x100) {
        return Fail(err, "ram= overlaps the flash controller");
    }
    if (chip == ChipKind::kKolt && ramEnd > 0xFFFF0000u) {
        return Fail(err, "ram= overlaps the debug-unit window at 0xffff0000");
    }
    *cfg = c;
    return true;
}

}  // namespace sim
