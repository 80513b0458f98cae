#include "sim/sim_config.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "chips/flash_parts.h"
#include "sim/logger.h"
#include "sim/parallel_flash.h"

namespace sim {

namespace {

// The chips a board can carry: every row that answers an ID code.
bool Simulated(const ChipDescription& chip) {
    return chip.idCode != 0;
}

// The settings as parsed so far: the config, and which derived values the
// keys gave outright (those are then not derived).
struct Parse {
    SimConfig c;
    bool flashSizeSet = false;
    bool ramSet = false;
};

// One "key" or "key=value" item. "key=" has a value, the empty text.
struct Item {
    std::string key;
    std::string val;
    bool hasVal = false;
};

enum class KeyKind {
    kFlag,     // "key" alone sets a bool field
    kDecimal,  // "key=N", min..max, into an integer field
    kHex,      // "key=HEX" (0x optional), min..max, into an integer field
    kOther,    // a value of its own form, read by the row's parser
};

using Field =
    std::variant<std::monostate, bool SimConfig::*, uint8_t SimConfig::*, uint16_t SimConfig::*,
                 uint32_t SimConfig::*, int SimConfig::*, int64_t SimConfig::*>;
// Reads a kOther value into *p; false with *why saying what is wrong.
using ValueParser = bool (*)(const Item& item, Parse* p, std::string* why);

// One row per key: the parser and the error text's list of keys both come
// from this table (and src/sim/README.md's Keys table must list the same
// names; a unit test compares them).
struct Key {
    const char* name;
    const char* form;  // what the error text shows after the name, e.g. "=N"
    KeyKind kind;
    uint64_t min = 0;
    uint64_t max = 0;
    Field field;                  // kFlag, kDecimal, kHex
    ValueParser parse = nullptr;  // kOther
};

constexpr Key Flag(const char* name, bool SimConfig::*field) {
    return {name, "", KeyKind::kFlag, 0, 0, field, nullptr};
}
template <typename T>
constexpr Key Decimal(const char* name, T SimConfig::*field, uint64_t max, uint64_t min = 0) {
    return {name, "=N", KeyKind::kDecimal, min, max, field, nullptr};
}
template <typename T>
constexpr Key Hex(const char* name, const char* form, T SimConfig::*field, uint64_t max) {
    return {name, form, KeyKind::kHex, 0, max, field, nullptr};
}
constexpr Key Other(const char* name, const char* form, ValueParser parse) {
    return {name, form, KeyKind::kOther, 0, 0, {}, parse};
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

std::string BadValue(const Item& item) {
    return "bad value for sim key '" + item.key + "': '" + item.val + "'";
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

// tovra carries a parallel flash (a 16-bit ID); the others an SPI flash whose
// three ID bytes are given in the order the controller's port answers them.
bool ParseFlashId(const Item& item, Parse* p, std::string* why) {
    uint64_t n = 0;
    if (p->c.chip->flash == FlashKind::kParallel) {
        if (item.val.size() != 4 || !ParseUnsigned(item.val, 16, 0xffff, &n)) {
            *why = "flash= for tovra takes 4 hex digits, got '" + item.val + "'";
            return false;
        }
        p->c.parallelFlashId = static_cast<uint16_t>(n);
        return true;
    }
    if (item.val.size() != 6 || !ParseUnsigned(item.val, 16, 0xffffff, &n)) {
        *why = "flash= takes 6 hex digits (3 ID bytes), got '" + item.val + "'";
        return false;
    }
    p->c.flashId[0] = static_cast<uint8_t>(n >> 16);
    p->c.flashId[1] = static_cast<uint8_t>(n >> 8);
    p->c.flashId[2] = static_cast<uint8_t>(n);
    return true;
}

// The flash window is a whole number of 64 KiB erase blocks.
bool ParseFlashSize(const Item& item, Parse* p, std::string* why) {
    uint64_t n = 0;
    if (!item.hasVal || !ParseUnsigned(item.val, 16, 0x4000000, &n)) {
        *why = BadValue(item);
        return false;
    }
    if (n == 0 || (n & 0xffff) != 0) {
        *why = "flash_size must be a non-zero multiple of 0x10000";
        return false;
    }
    p->c.flashSize = static_cast<uint32_t>(n);
    p->flashSizeSet = true;
    return true;
}

bool ParseRam(const Item& item, Parse* p, std::string* why) {
    std::vector<std::string> parts = Split(item.val, ':');
    uint64_t base = 0, size = 0;
    if (!item.hasVal || parts.size() != 2 || !ParseUnsigned(parts[0], 16, 0xffffffffu, &base) ||
        !ParseUnsigned(parts[1], 16, 0x4000000, &size) || size == 0 ||
        base + size > 0x100000000ull) {
        *why = "ram= takes BASE:SIZE in hex (size 1..0x4000000), got '" + item.val + "'";
        return false;
    }
    p->c.ramBase = static_cast<uint32_t>(base);
    p->c.ramSize = static_cast<uint32_t>(size);
    p->ramSet = true;
    return true;
}

bool ParseCpu(const Item& item, Parse* p, std::string* why) {
    if (item.val != "halted" && item.val != "running") {
        *why = "cpu= takes halted or running, got '" + item.val + "'";
        return false;
    }
    p->c.cpuStartsHalted = item.val == "halted";
    return true;
}

bool ParseFlashBusy(const Item& item, Parse* p, std::string* why) {
    if (item.val != "forever") {
        *why = "flash_busy= takes forever, got '" + item.val + "'";
        return false;
    }
    p->c.flashBusyForever = true;
    return true;
}

bool ParseSerial(const Item& item, Parse* p, std::string* why) {
    if (!item.hasVal || item.val.empty()) {
        *why = "serial= takes a non-empty text";
        return false;
    }
    p->c.serial = item.val;
    return true;
}

// "N" or "N:V": line N (0..maxBit) stuck at V (default 0).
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

bool ParseStuckDataBit(const Item& item, Parse* p, std::string* why) {
    if (!ParseStuckBit(item.val, 31, &p->c.stuckDataBit, &p->c.stuckDataValue)) {
        *why = "stuck_data_bit= takes N[:0|1] with N 0..31";
        return false;
    }
    return true;
}

// Address lines above 25 would lie beyond the largest RAM (0x4000000).
bool ParseStuckAddrBit(const Item& item, Parse* p, std::string* why) {
    if (!ParseStuckBit(item.val, 25, &p->c.stuckAddrBit, &p->c.stuckAddrValue)) {
        *why = "stuck_addr_bit= takes N[:0|1] with N 0..25";
        return false;
    }
    return true;
}

// "ID/IRLEN[/CAPTURE]" items joined by '+', nearest TDO first, one '@' for
// the chip: 1234567f/6+@+4ba00477/4. An ID code has bit 0 set, as every
// IDCODE register shifts out a 1 first, or is 0 (no IDCODE: BYPASS at
// reset). CAPTURE, what Capture-IR loads, ends in binary 01 (default 1).
bool ParseChain(const Item& item, Parse* p, std::string* why) {
    constexpr size_t kMaxDevices = 64;
    const std::string form =
        "chain= takes devices joined by + (an ID code in hex, / and an IR length of 2-32 bits, "
        "optionally / and the Capture-IR value in hex ending in binary 01, e.g. 1234567f/8) "
        "with @ for the chip once, at most 64 in all";
    std::vector<std::string> items = Split(item.val, '+');
    std::vector<ChainDevice> devices;
    size_t chip = items.size();
    for (size_t i = 0; i < items.size(); ++i) {
        if (items[i] == "@" && chip == items.size()) {
            chip = i;
            continue;
        }
        std::vector<std::string> parts = Split(items[i], '/');
        uint64_t id = 0, length = 0, capture = 1;
        if ((parts.size() != 2 && parts.size() != 3) || parts[0].size() > 8 ||
            !ParseUnsigned(parts[0], 16, 0xffffffffu, &id) ||
            !ParseUnsigned(parts[1], 10, 32, &length) || length < 2 ||
            (parts.size() == 3 && (!ParseUnsigned(parts[2], 16, 0xffffffffu, &capture) ||
                                   (capture & 3) != 1 || (capture >> length) != 0))) {
            *why = form + ", got '" + items[i] + "'";
            return false;
        }
        if (id != 0 && (id & 1) == 0) {
            *why = "chain= ID code " + parts[0] +
                   " has bit 0 clear (an IDCODE shifts out a 1 first; 0 means none)";
            return false;
        }
        devices.push_back({static_cast<uint32_t>(id), static_cast<uint32_t>(length),
                           static_cast<uint32_t>(capture)});
    }
    if (chip == items.size() || items.size() > kMaxDevices) {
        *why = form + ", got '" + item.val + "'";
        return false;
    }
    p->c.chainDevices = std::move(devices);
    p->c.chipPosition = static_cast<uint32_t>(chip);
    return true;
}

// "ADDRESS[:LINES_PER_SECOND]", hex and decimal; the block's place in RAM
// is checked with the layout.
bool ParseLogger(const Item& item, Parse* p, std::string* why) {
    const size_t colon = item.val.find(':');
    uint64_t address = 0, rate = 1000;
    if (!ParseUnsigned(item.val.substr(0, colon), 16, 0xffffffffu, &address) || (address & 3) != 0 ||
        (colon != std::string::npos &&
         (!ParseUnsigned(item.val.substr(colon + 1), 10, 1000000, &rate) || rate == 0))) {
        *why = "logger= takes ADDRESS[:LINES_PER_SECOND], a word-aligned hex address and 1..1000000, got '" +
               item.val + "'";
        return false;
    }
    p->c.loggerAddress = static_cast<uint32_t>(address);
    p->c.loggerLinesPerSecond = static_cast<uint32_t>(rate);
    return true;
}

bool ParseTdo(const Item& item, Parse* p, std::string* why) {
    if (item.val != "0" && item.val != "1") {
        *why = "tdo= takes 0 or 1 (TDO stuck at that level), got '" + item.val + "'";
        return false;
    }
    p->c.stuckTdo = item.val == "1";
    return true;
}

constexpr uint64_t kMaxUs = 100000000;    // 100 s of simulated busy time
constexpr uint64_t kMaxCount = 1u << 30;  // counts of writes, reads, bytes

// In the order the error text lists them. A new key is one row here and one
// in the README's Keys table.
constexpr Key kKeys[] = {
    Other("flash", "=HEX6 (tovra: HEX4)", ParseFlashId),
    Hex("idcode", "=HEX", &SimConfig::idcode, 0xffffffffu),
    Other("ram", "=BASE:SIZE (hex)", ParseRam),
    Other("flash_size", "=HEX", ParseFlashSize),
    Decimal("sector_erase_us", &SimConfig::sectorEraseUs, kMaxUs),
    Decimal("block_erase_us", &SimConfig::blockEraseUs, kMaxUs),
    Decimal("program_us", &SimConfig::programUs, kMaxUs),
    Decimal("chip_erase_us", &SimConfig::chipEraseUs, kMaxUs),
    Decimal("kolt_xfer_us", &SimConfig::koltXferUs, kMaxUs),
    Decimal("round_trip_us", &SimConfig::roundTripUs, kMaxUs),
    Decimal("cpu_ns", &SimConfig::cpuInstrNs, 1000000000, /*min=*/1),
    Other("cpu", "=halted|running", ParseCpu),
    Other("flash_busy", "=forever", ParseFlashBusy),
    Flag("no_device", &SimConfig::noDevice),
    Flag("foreign_first", &SimConfig::foreignFirst),
    Flag("channel_b_first", &SimConfig::channelBFirst),
    Flag("channel_b_only", &SimConfig::channelBOnly),
    Decimal("device_type", &SimConfig::deviceType, 0xffffffffu),
    Other("serial", "=S", ParseSerial),
    Flag("fail_enumerate", &SimConfig::failEnumerate),
    Flag("fail_open", &SimConfig::failOpen),
    Flag("open_denied", &SimConfig::openDenied),
    Flag("fail_write", &SimConfig::failWrite),
    Flag("fail_read", &SimConfig::failRead),
    Hex("fail_write_op", "=HEX2", &SimConfig::failWriteOp, 0xff),
    Decimal("fail_write_after", &SimConfig::failWriteAfter, kMaxCount),
    Decimal("fail_read_after", &SimConfig::failReadAfter, kMaxCount),
    Decimal("hang_read_after", &SimConfig::hangReadAfter, kMaxCount),
    Decimal("tx_limit", &SimConfig::txLimit, kMaxCount),
    Flag("bad_ack", &SimConfig::badAck),
    Flag("pll_fault", &SimConfig::pllFault),
    Other("stuck_data_bit", "=N[:0|1]", ParseStuckDataBit),
    Other("stuck_addr_bit", "=N[:0|1]", ParseStuckAddrBit),
    Other("chain", "=ID/IRLEN[/CAPTURE]+@+...", ParseChain),
    Other("tdo", "=0|1", ParseTdo),
    Other("logger", "=ADDRESS[:LINES_PER_SECOND]", ParseLogger),
};

// The tail of every error: the forms the settings accept, from the chip list
// and the key table.
const std::string& AcceptedForms() {
    static const std::string forms = [] {
        std::string s = "accepted: sim or sim:CHIP[,key=value...] with CHIP ";
        const char* separator = "";
        for (const ChipDescription& chip : kChipTable) {
            if (Simulated(chip)) {
                s += std::string(separator) + chip.name;
                separator = ", ";
            }
        }
        s += " and keys ";
        for (const Key& key : kKeys) {
            s += std::string(&key == &kKeys[0] ? "" : ", ") + key.name + key.form;
        }
        return s;
    }();
    return forms;
}

bool Fail(std::string* err, const std::string& what) {
    if (err) {
        *err = what + "; " + AcceptedForms();
    }
    return false;
}

const Key* FindKey(const std::string& name) {
    for (const Key& key : kKeys) {
        if (name == key.name) {
            return &key;
        }
    }
    return nullptr;
}

void SetNumber(const Field& field, uint64_t n, SimConfig* c) {
    std::visit(
        [&](auto member) {
            if constexpr (!std::is_same_v<decltype(member), std::monostate>) {
                using T = std::remove_reference_t<decltype(c->*member)>;
                c->*member = static_cast<T>(n);
            }
        },
        field);
}

// Applies one item by its row; false with *why saying what is wrong.
bool ApplyKey(const Key& key, const Item& item, Parse* p, std::string* why) {
    uint64_t n = 0;
    switch (key.kind) {
        case KeyKind::kFlag:
            if (item.hasVal) {
                *why = "sim key '" + item.key + "' takes no value";
                return false;
            }
            SetNumber(key.field, 1, &p->c);
            return true;
        case KeyKind::kDecimal:
        case KeyKind::kHex:
            if (!item.hasVal ||
                !ParseUnsigned(item.val, key.kind == KeyKind::kHex ? 16 : 10, key.max, &n)) {
                *why = BadValue(item);
                return false;
            }
            if (n < key.min) {
                *why = item.key + " must be at least " + std::to_string(key.min);
                return false;
            }
            SetNumber(key.field, n, &p->c);
            return true;
        case KeyKind::kOther:
            return key.parse(item, p, why);
    }
    return false;
}

Item SplitItem(const std::string& text) {
    size_t eq = text.find('=');
    Item item;
    item.key = text.substr(0, eq);
    item.hasVal = eq != std::string::npos;
    item.val = item.hasVal ? text.substr(eq + 1) : "";
    return item;
}

// first: the item is the first of the settings, so it may have been meant as a chip.
bool ApplyItem(const std::string& text, bool first, const std::string& settings, Parse* p,
               std::string* err) {
    Item item = SplitItem(text);
    if (item.key.empty()) {
        return Fail(err, "empty item in sim settings '" + settings + "'");
    }
    const Key* key = FindKey(item.key);
    if (key == nullptr) {
        return Fail(err, std::string(first && !item.hasVal ? "unknown sim chip or key '"
                                                           : "unknown sim key '") +
                             item.key + "'");
    }
    std::string why;
    if (!ApplyKey(*key, item, p, &why)) {
        return Fail(err, why);
    }
    return true;
}

const ChipDescription* ChipFromName(const std::string& name) {
    const ChipDescription* chip = FindChip(name);
    return chip != nullptr && Simulated(*chip) ? chip : nullptr;
}

SimConfig ChipDefaults(const ChipDescription& chip) {
    SimConfig c;
    c.chip = &chip;
    c.idcode = chip.idCode;
    c.ramBase = chip.ram.base;
    c.ramSize = chip.ram.size;
    if (chip.spiIdRead == SpiIdRead::kLastTwoSwapped) {
        std::swap(c.flashId[1], c.flashId[2]);
    }
    return c;
}

// The ID as the host reads it: the port's bytes, with the last two swapped
// on the chips whose controller hands them out the other way round.
void HostFlashId(const SimConfig& c, uint8_t id[3]) {
    id[0] = c.flashId[0];
    id[1] = c.flashId[1];
    id[2] = c.flashId[2];
    if (c.chip->spiIdRead == SpiIdRead::kLastTwoSwapped) {
        std::swap(id[1], id[2]);
    }
}

// A part no table knows: 2^capacity bytes where that is a size (64 KiB to
// 64 MiB), else 512 KiB; 4 KiB sectors and 64 KiB blocks.
uint32_t SizeFromCapacity(uint8_t capacity) {
    if (capacity >= 0x10 && capacity <= 0x1a) {
        return 1u << capacity;
    }
    return 0x80000;
}

// The SPI part's geometry, from the same tables the host looks it up in.
void SpiFlashGeometry(Parse* p) {
    SimConfig& c = p->c;
    uint8_t id[3];
    HostFlashId(c, id);
    const SpiIdLookup found = LookupSpiFlashId(id);
    if (found.verdict == SpiIdVerdict::kKnown) {
        c.sectorSize = found.part.sectorSize;
        c.blockSize = found.part.blockSize;
        if (!p->flashSizeSet) {
            c.flashSize = found.part.size;
        }
    } else if (!p->flashSizeSet) {
        c.flashSize = SizeFromCapacity(id[2]);
    }
}

// Flash size and RAM placement follow the flash ID unless the keys gave them.
void DeriveLayout(Parse* p) {
    SimConfig& c = p->c;
    if (c.chip->flash == FlashKind::kParallel && !p->flashSizeSet) {
        c.flashSize = ParallelFlashSize(c.parallelFlashId);
    }
    if (c.chip->flash == FlashKind::kSpi) {
        SpiFlashGeometry(p);
    }
    if (!p->ramSet && c.flashSize > c.ramBase) {
        c.ramBase = c.flashSize;  // RAM moves up above a larger flash
    }
}

// RAM must not shadow anything else on the bus.
bool CheckLayout(const SimConfig& c, std::string* err) {
    uint64_t ramEnd = static_cast<uint64_t>(c.ramBase) + c.ramSize;
    if (c.ramBase < c.flashSize) {
        return Fail(err, "ram= overlaps the flash window at 0");
    }
    const uint32_t ctrl = c.chip->flashControllerBase;
    if (c.chip->flash == FlashKind::kSpi && ramEnd > ctrl &&
        c.ramBase < static_cast<uint64_t>(ctrl) + kFlashCtrlSpan) {
        return Fail(err, "ram= overlaps the flash controller");
    }
    const MemoryWindow& window = c.chip->debugUnitWindow;
    if (window.size != 0 && ramEnd > window.base &&
        c.ramBase < static_cast<uint64_t>(window.base) + window.size) {
        char text[80];
        std::snprintf(text, sizeof text, "ram= overlaps the debug-unit window at %#x", window.base);
        return Fail(err, text);
    }
    if (c.loggerLinesPerSecond != 0 &&
        (c.loggerAddress < c.ramBase || uint64_t(c.loggerAddress) + Logger::kSpan > ramEnd)) {
        return Fail(err, "logger= block (" + std::to_string(Logger::kSpan) +
                             " bytes with its buffers) must lie inside the RAM");
    }
    return true;
}

}  // namespace

std::vector<std::string> SimSettingKeys() {
    std::vector<std::string> names;
    for (const Key& key : kKeys) {
        names.push_back(key.name);
    }
    return names;
}

bool ParseSimSettings(const std::string& settings, SimConfig* cfg, std::string* err) {
    std::vector<std::string> items =
        settings.empty() ? std::vector<std::string>{} : Split(settings, ',');
    const ChipDescription* chip = &ChipOfCode(ChipCode::kTovra2);
    size_t first = 0;
    if (!items.empty() && items[0].find('=') == std::string::npos) {
        if (const ChipDescription* named = ChipFromName(items[0])) {
            chip = named;
            first = 1;
        }
    }
    Parse p{ChipDefaults(*chip)};
    for (size_t i = first; i < items.size(); ++i) {
        if (!ApplyItem(items[i], i == 0, settings, &p, err)) {
            return false;
        }
    }
    DeriveLayout(&p);
    if (!CheckLayout(p.c, err)) {
        return false;
    }
    *cfg = p.c;
    return true;
}

}  // namespace sim
