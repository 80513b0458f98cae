#include "chips/parts_file.h"

#include <cstdio>

namespace {

constexpr const char* kBlanks = " \t";

std::string Format(const char* format, unsigned long long a, unsigned long long b = 0) {
    char text[160];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int HexValue(char c) {
    return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
}

bool ReadId(std::string_view field, uint8_t id[3]) {
    if (field.size() != 6) {
        return false;
    }
    for (char c : field) {
        if (!IsHexDigit(c)) {
            return false;
        }
    }
    for (int i = 0; i < 3; ++i) {
        id[i] = uint8_t(HexValue(field[2 * i]) << 4 | HexValue(field[2 * i + 1]));
    }
    return true;
}

// Decimal digits, or 0x and hex digits; at most 32 bits.
bool ReadSize(std::string_view field, uint32_t* value) {
    const bool hex = field.size() > 2 && field[0] == '0' && (field[1] == 'x' || field[1] == 'X');
    if (hex) {
        field.remove_prefix(2);
    }
    if (field.empty()) {
        return false;
    }
    uint64_t v = 0;
    for (char c : field) {
        if (hex ? !IsHexDigit(c) : !(c >= '0' && c <= '9')) {
            return false;
        }
        v = v * (hex ? 16 : 10) + uint64_t(hex ? HexValue(c) : c - '0');
        if (v > 0xFFFFFFFFu) {
            return false;
        }
    }
    *value = uint32_t(v);
    return true;
}

bool PowerOfTwo(uint32_t v) {
    return v != 0 && (v & (v - 1)) == 0;
}

// The first byte that has no place in a text line (tabs aside), or -1.
int ControlByte(std::string_view line) {
    for (char c : line) {
        const unsigned char u = static_cast<unsigned char>(c);
        if ((u < 0x20 && u != '\t') || u == 0x7F) {
            return u;
        }
    }
    return -1;
}

// Splits off the next blank-separated field of *rest.
std::string_view NextField(std::string_view* rest) {
    const size_t start = rest->find_first_not_of(kBlanks);
    if (start == std::string_view::npos) {
        *rest = {};
        return {};
    }
    rest->remove_prefix(start);
    const size_t end = rest->find_first_of(kBlanks);
    std::string_view field = rest->substr(0, end);
    rest->remove_prefix(end == std::string_view::npos ? rest->size() : end);
    return field;
}

std::string_view Trimmed(std::string_view s) {
    const size_t start = s.find_first_not_of(kBlanks);
    if (start == std::string_view::npos) {
        return {};
    }
    return s.substr(start, s.find_last_not_of(kBlanks) - start + 1);
}

struct SizeField {
    const char* label;
    uint32_t* value;
};

// Checks one row's fields; the fault in words, or empty.
std::string CheckRow(const PartsFileRow& row) {
    const std::pair<const char*, uint32_t> sizes[] = {
        {"SECTOR", row.sectorSize}, {"BLOCK", row.blockSize}, {"SIZE", row.size}};
    for (const auto& [label, value] : sizes) {
        if (!PowerOfTwo(value)) {
            return std::string(label) + Format(" %#llx is not a power of two", value);
        }
    }
    if (row.sectorSize < kSmallestPartsFileSector) {
        return Format("SECTOR %#llx is smaller than %llu bytes", row.sectorSize,
                      kSmallestPartsFileSector);
    }
    if (row.blockSize < row.sectorSize) {
        return Format("BLOCK %#llx is smaller than SECTOR %#llx", row.blockSize, row.sectorSize);
    }
    if (row.size < row.blockSize) {
        return Format("SIZE %#llx is smaller than BLOCK %#llx", row.size, row.blockSize);
    }
    if (row.size > kLargestSpiFlash) {
        return Format("SIZE %#llx is past 16 MiB (4-byte addressing is not supported)", row.size);
    }
    if (row.name.size() > kLongestPartsFileName) {
        return Format("NAME is longer than %llu characters", kLongestPartsFileName);
    }
    return "";
}

// Reads one line that holds a row; the fault in words, or empty.
std::string ReadRow(std::string_view rest, PartsFileRow* row) {
    std::string_view fields[4];
    for (int i = 0; i < 4; ++i) {
        fields[i] = NextField(&rest);
        if (fields[i].empty()) {
            return "a row is ID SECTOR BLOCK SIZE NAME; this one has " +
                   (i == 1 ? std::string("1 field") : std::to_string(i) + " fields");
        }
    }
    row->name = std::string(Trimmed(rest));
    for (char& c : row->name) {
        c = c == '\t' ? ' ' : c;  // a name is printed on one line with others
    }
    if (row->name.empty()) {
        return "a row is ID SECTOR BLOCK SIZE NAME; this one has no NAME";
    }
    if (!ReadId(fields[0], row->id)) {
        return "ID \"" + std::string(fields[0]) + "\" is not six hex digits";
    }
    if ((row->id[0] == 0xFF && row->id[1] == 0xFF && row->id[2] == 0xFF) ||
        (row->id[0] == 0 && row->id[1] == 0 && row->id[2] == 0)) {
        return "ID " + std::string(fields[0]) + " is what the port reads when no flash answers";
    }
    const SizeField sizes[] = {
        {"SECTOR", &row->sectorSize}, {"BLOCK", &row->blockSize}, {"SIZE", &row->size}};
    for (int i = 0; i < 3; ++i) {
        if (!ReadSize(fields[i + 1], sizes[i].value)) {
            return std::string(sizes[i].label) + " \"" + std::string(fields[i + 1]) +
                   "\" is not a 32-bit number (decimal, or hex with 0x)";
        }
    }
    return CheckRow(*row);
}

const FlashIdEntry* BuiltIn(const uint8_t id[3]) {
    for (const FlashIdEntry* row = kFlashIdTable; row->id[0] != 0; ++row) {
        if (row->id[0] == id[0] && row->id[1] == id[1] && row->id[2] == id[2]) {
            return row;
        }
    }
    return nullptr;
}

std::string IdDigits(const uint8_t id[3]) {
    char text[8];
    std::snprintf(text, sizeof text, "%02x%02x%02x", id[0], id[1], id[2]);
    return text;
}

}  // namespace

PartsFileReading ReadPartsFile(std::string_view text, const std::string& name) {
    PartsFileReading reading;
    std::vector<size_t> rowLines;  // the line each kept row came from
    size_t number = 0;
    while (!text.empty()) {
        ++number;
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        const std::string at = "line " + std::to_string(number) + ": ";
        if (int c = ControlByte(line); c >= 0) {
            reading.error = at + Format("holds the control character 0x%02llx", c);
            return reading;
        }
        line = line.substr(0, line.find('#'));
        if (Trimmed(line).empty()) {
            continue;
        }
        PartsFileRow row{};
        if (std::string fault = ReadRow(line, &row); !fault.empty()) {
            reading.error = at + fault;
            return reading;
        }
        row.origin = name + " line " + std::to_string(number);
        if (const FlashIdEntry* builtIn = BuiltIn(row.id)) {
            reading.notes.push_back(at + "ID " + IdDigits(row.id) + " is the built-in " +
                                    builtIn->name + ", whose row is used");
            continue;
        }
        size_t earlier = 0;
        for (size_t i = 0; i < reading.rows.size(); ++i) {
            const PartsFileRow& kept = reading.rows[i];
            if (kept.id[0] == row.id[0] && kept.id[1] == row.id[1] && kept.id[2] == row.id[2]) {
                earlier = rowLines[i];
            }
        }
        if (earlier != 0) {
            reading.notes.push_back(at + "ID " + IdDigits(row.id) + " was given on line " +
                                    std::to_string(earlier) + " already, whose row is used");
            continue;
        }
        reading.rows.push_back(std::move(row));
        rowLines.push_back(number);
    }
    return reading;
}
