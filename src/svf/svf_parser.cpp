#include "svf/svf_parser.h"

#include <strings.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr size_t kReadChunk = 64 * 1024;
constexpr size_t kMaxWordChars = 64;
constexpr size_t kMaxWords = 40;  // a STATE path through every state twice and then some

bool IsBlank(int c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

bool IsWordChar(int c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '.' || c == '+' || c == '-';
}

int HexValue(int c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

bool Is(const std::string& word, const char* name) {
    return strcasecmp(word.c_str(), name) == 0;
}

// A character as an error line shows it.
std::string Shown(int c) {
    char text[8];
    if (c > 0x20 && c < 0x7f) {
        std::snprintf(text, sizeof text, "'%c'", c);
    } else {
        std::snprintf(text, sizeof text, "0x%02x", c & 0xff);
    }
    return text;
}

struct StateName {
    const char* name;
    JtagState state;
};

constexpr StateName kStates[] = {
    {"RESET", JtagState::kTestLogicReset}, {"IDLE", JtagState::kRunTestIdle},
    {"DRSELECT", JtagState::kSelectDr},    {"DRCAPTURE", JtagState::kCaptureDr},
    {"DRSHIFT", JtagState::kShiftDr},      {"DREXIT1", JtagState::kExit1Dr},
    {"DRPAUSE", JtagState::kPauseDr},      {"DREXIT2", JtagState::kExit2Dr},
    {"DRUPDATE", JtagState::kUpdateDr},    {"IRSELECT", JtagState::kSelectIr},
    {"IRCAPTURE", JtagState::kCaptureIr},  {"IRSHIFT", JtagState::kShiftIr},
    {"IREXIT1", JtagState::kExit1Ir},      {"IRPAUSE", JtagState::kPauseIr},
    {"IREXIT2", JtagState::kExit2Ir},      {"IRUPDATE", JtagState::kUpdateIr},
};

bool StateByName(const std::string& word, JtagState* state) {
    for (const StateName& s : kStates) {
        if (Is(word, s.name)) {
            *state = s.state;
            return true;
        }
    }
    return false;
}

// A number as SVF writes them (1000, 1.0E-3); finite and not negative.
bool Number(const std::string& word, double* value) {
    char* end = nullptr;
    const double v = std::strtod(word.c_str(), &end);
    if (word.empty() || *end != '\0' || !std::isfinite(v) || v < 0) {
        return false;
    }
    *value = v;
    return true;
}

struct CommandName {
    const char* name;
    SvfCommand command;
};

constexpr CommandName kCommands[] = {
    {"SIR", SvfCommand::kSir},
    {"SDR", SvfCommand::kSdr},
    {"HIR", SvfCommand::kHir},
    {"HDR", SvfCommand::kHdr},
    {"TIR", SvfCommand::kTir},
    {"TDR", SvfCommand::kTdr},
    {"ENDIR", SvfCommand::kEndIr},
    {"ENDDR", SvfCommand::kEndDr},
    {"STATE", SvfCommand::kState},
    {"RUNTEST", SvfCommand::kRunTest},
    {"FREQUENCY", SvfCommand::kFrequency},
    {"TRST", SvfCommand::kTrst},
};

bool IsScan(SvfCommand c) {
    return c == SvfCommand::kSir || c == SvfCommand::kSdr || c == SvfCommand::kHir ||
           c == SvfCommand::kHdr || c == SvfCommand::kTir || c == SvfCommand::kTdr;
}

}  // namespace

SvfParser::SvfParser(Reader read) : read_(std::move(read)), buffer_(kReadChunk) {}

int SvfParser::Peek() {
    if (at_ == end_) {
        if (eof_) {
            return -1;
        }
        end_ = read_(buffer_.data(), buffer_.size());
        at_ = 0;
        if (end_ == 0) {
            eof_ = true;
            return -1;
        }
    }
    return static_cast<unsigned char>(buffer_[at_]);
}

int SvfParser::Get() {
    const int c = Peek();
    if (c < 0) {
        return c;
    }
    ++at_;
    ++consumed_;
    if (c == '\n') {
        ++line_;
        column_ = 0;
    } else {
        ++column_;
    }
    return c;
}

bool SvfParser::Fail(std::string* err, const std::string& what) const {
    *err = "line " + std::to_string(line_) + ": " + what;
    return false;
}

bool SvfParser::SkipSpace(std::string* err) {
    for (;;) {
        if (column_ > kMaxSvfLineChars) {
            return Fail(err, "longer than " + std::to_string(kMaxSvfLineChars) + " characters");
        }
        const int c = Peek();
        if (IsBlank(c)) {
            Get();
        } else if (c == '!' || c == '/') {
            Get();
            if (c == '/' && Get() != '/') {
                return Fail(err, "a single '/' (a comment starts with // or !)");
            }
            for (int d = Peek(); d >= 0 && d != '\n'; d = Peek()) {
                Get();
                if (column_ > kMaxSvfLineChars) {
                    return Fail(err,
                                "longer than " + std::to_string(kMaxSvfLineChars) + " characters");
                }
            }
        } else {
            return true;
        }
    }
}

SvfParser::Token SvfParser::NextToken(std::string* word, std::string* err) {
    if (!SkipSpace(err)) {
        return Token::kBad;
    }
    const int c = Peek();
    if (c < 0) {
        return Token::kEof;
    }
    if (c == ';' || c == '(') {
        Get();
        return c == ';' ? Token::kEnd : Token::kOpen;
    }
    if (!IsWordChar(c)) {
        Fail(err, Shown(c) + " where a word, ( or ; belongs");
        return Token::kBad;
    }
    word->clear();
    while (IsWordChar(Peek())) {
        if (word->size() == kMaxWordChars) {
            Fail(err, "a word longer than " + std::to_string(kMaxWordChars) + " characters");
            return Token::kBad;
        }
        word->push_back(char(Get()));
    }
    return Token::kWord;
}

bool SvfParser::ReadHex(const char* key, uint32_t length, SvfBits* out, std::string* err) {
    // Significant digits only (leading zeros dropped), at most as many as
    // the length needs, so a value of any size costs no more than that.
    const size_t maxDigits = (size_t(length) + 3) / 4;
    std::vector<uint8_t> digits;
    bool any = false;
    for (;;) {
        if (column_ > kMaxSvfLineChars) {
            return Fail(err, "longer than " + std::to_string(kMaxSvfLineChars) + " characters");
        }
        const int c = Get();
        if (c < 0) {
            return Fail(err, std::string("the file ends inside the ") + key + " value");
        }
        if (c == ')') {
            break;
        }
        if (IsBlank(c)) {
            continue;
        }
        const int v = HexValue(c);
        if (v < 0) {
            return Fail(err, Shown(c) + " is not a hex digit, in the " + key + " value");
        }
        any = true;
        if (v == 0 && digits.empty()) {
            continue;
        }
        if (digits.size() == maxDigits) {
            return Fail(err, std::string("the ") + key + " value has more bits than the length " +
                                 std::to_string(length));
        }
        digits.push_back(uint8_t(v));
    }
    if (!any) {
        return Fail(err, std::string("an empty ") + key + " value");
    }
    if (!digits.empty()) {
        uint32_t top = 0;
        for (uint8_t d = digits[0]; d != 0; d >>= 1) {
            ++top;
        }
        if ((digits.size() - 1) * 4 + top > length) {
            return Fail(err, std::string("the ") + key + " value has more bits than the length " +
                                 std::to_string(length));
        }
    }
    out->given = true;
    out->bits.assign((size_t(length) + 7) / 8, 0);
    for (size_t i = 0; i < digits.size(); ++i) {
        const size_t nibble = digits.size() - 1 - i;  // 0: least significant
        for (int b = 0; b < 4; ++b) {
            if ((digits[i] >> b) & 1) {
                const size_t bit = nibble * 4 + size_t(b);
                out->bits[bit / 8] |= uint8_t(1u << (bit % 8));
            }
        }
    }
    return true;
}

bool SvfParser::ParseScan(SvfStatement* st, const std::string& name, std::string* err) {
    std::string word;
    Token t = NextToken(&word, err);
    if (t == Token::kBad) {
        return false;
    }
    const bool headerOrTrailer = st->command != SvfCommand::kSir && st->command != SvfCommand::kSdr;
    char* end = nullptr;
    const unsigned long long length = t == Token::kWord ? std::strtoull(word.c_str(), &end, 10) : 0;
    if (t != Token::kWord || word[0] < '0' || word[0] > '9' || *end != '\0') {
        return Fail(err, name + " needs its length in bits first");
    }
    if (length > kMaxSvfScanBits || (length == 0 && !headerOrTrailer)) {
        return Fail(err, name + " of " + word + " bits: a scan takes 1 to " +
                             std::to_string(kMaxSvfScanBits) + " bits");
    }
    st->length = uint32_t(length);
    for (;;) {
        t = NextToken(&word, err);
        if (t == Token::kBad) {
            return false;
        }
        if (t == Token::kEnd) {
            return true;
        }
        if (t == Token::kEof) {
            return Fail(err, "the file ends inside the " + name + " of line " +
                                 std::to_string(st->line) + " (a missing ;?)");
        }
        SvfBits* field = t != Token::kWord   ? nullptr
                         : Is(word, "TDI")   ? &st->tdi
                         : Is(word, "TDO")   ? &st->tdo
                         : Is(word, "MASK")  ? &st->mask
                         : Is(word, "SMASK") ? &st->smask
                                             : nullptr;
        if (field == nullptr) {
            return Fail(err, (t == Token::kWord ? "'" + word + "'" : std::string("a (")) +
                                 " where the " + name + " of line " + std::to_string(st->line) +
                                 " goes on with TDI, TDO, MASK, SMASK or ends (a missing ;?)");
        }
        const char* key = field == &st->tdi    ? "TDI"
                          : field == &st->tdo  ? "TDO"
                          : field == &st->mask ? "MASK"
                                               : "SMASK";
        if (field->given) {
            return Fail(err, name + " gives " + key + " twice");
        }
        const Token open = NextToken(&word, err);
        if (open != Token::kOpen) {
            return open == Token::kBad
                       ? false
                       : Fail(err, std::string(key) + " needs its value in parentheses");
        }
        if (!ReadHex(key, st->length, field, err)) {
            return false;
        }
    }
}

bool SvfParser::ParseWords(std::vector<std::string>* words, const std::string& name,
                           std::string* err) {
    for (;;) {
        std::string word;
        const Token t = NextToken(&word, err);
        switch (t) {
            case Token::kBad:
                return false;
            case Token::kEnd:
                return true;
            case Token::kEof:
                return Fail(err, "the file ends inside the " + name + " statement (a missing ;?)");
            case Token::kOpen:
                return Fail(err, "a value in parentheses, which " + name + " does not take");
            case Token::kWord:
                if (words->size() == kMaxWords) {
                    return Fail(err,
                                name + " with more than " + std::to_string(kMaxWords) + " words");
                }
                words->push_back(word);
                break;
        }
    }
}

// RUNTEST [run_state] (count TCK|SCK [min SEC] | min SEC) [MAXIMUM max SEC]
//         [ENDSTATE end_state]
bool SvfParser::ParseRunTest(SvfStatement* st, const std::vector<std::string>& w,
                             std::string* err) {
    size_t i = 0;
    auto bad = [&] {
        return Fail(err,
                    "RUNTEST takes [state] count TCK|SCK [time SEC] or time SEC, then "
                    "[MAXIMUM time SEC] [ENDSTATE state]");
    };
    if (i < w.size() && StateByName(w[i], &st->runState)) {
        st->hasRunState = true;
        ++i;
    }
    double value = 0;
    if (i + 1 < w.size() && Number(w[i], &value) && (Is(w[i + 1], "TCK") || Is(w[i + 1], "SCK"))) {
        if (value > 1e18 || value != std::floor(value)) {
            return bad();
        }
        st->hasCount = true;
        st->count = uint64_t(value);
        st->systemClock = Is(w[i + 1], "SCK");
        i += 2;
    }
    if (i + 1 < w.size() && Number(w[i], &value) && Is(w[i + 1], "SEC")) {
        st->hasMinTime = true;
        st->minTime = value;
        i += 2;
    }
    if (!st->hasCount && !st->hasMinTime) {
        return bad();
    }
    if (i + 2 < w.size() && Is(w[i], "MAXIMUM") && Number(w[i + 1], &value) &&
        Is(w[i + 2], "SEC")) {
        st->hasMaxTime = true;
        st->maxTime = value;
        i += 3;
    }
    if (i + 1 < w.size() && Is(w[i], "ENDSTATE") && StateByName(w[i + 1], &st->endState)) {
        if (!IsStableJtagState(st->endState)) {
            return Fail(err, "RUNTEST's ENDSTATE must be IDLE, RESET, DRPAUSE or IRPAUSE");
        }
        st->hasEndState = true;
        i += 2;
    }
    if (st->hasRunState && !IsStableJtagState(st->runState)) {
        return Fail(err, "RUNTEST's run state must be IDLE, RESET, DRPAUSE or IRPAUSE");
    }
    return i == w.size() || bad();
}

bool SvfParser::Next(SvfStatement* st, std::string* err) {
    err->clear();
    std::string word;
    Token t;
    do {
        t = NextToken(&word, err);
    } while (t == Token::kEnd);  // an empty statement
    if (t == Token::kEof || t == Token::kBad) {
        return false;
    }
    *st = SvfStatement{};
    st->line = line_;
    if (t != Token::kWord) {
        return Fail(err, "a ( where a statement belongs");
    }
    const CommandName* command = nullptr;
    for (const CommandName& c : kCommands) {
        if (Is(word, c.name)) {
            command = &c;
        }
    }
    if (command == nullptr) {
        if (Is(word, "PIO") || Is(word, "PIOMAP")) {
            return Fail(err, std::string(Is(word, "PIO") ? "PIO" : "PIOMAP") +
                                 " is not played: the probe drives no parallel pins");
        }
        return Fail(err, "'" + word + "' is not an SVF statement this program plays");
    }
    st->command = command->command;
    const std::string name = command->name;
    if (IsScan(st->command)) {
        return ParseScan(st, name, err);
    }
    std::vector<std::string> words;
    if (!ParseWords(&words, name, err)) {
        return false;
    }
    JtagState state = JtagState::kRunTestIdle;
    switch (st->command) {
        case SvfCommand::kEndIr:
        case SvfCommand::kEndDr:
            if (words.size() != 1 || !StateByName(words[0], &state) || !IsStableJtagState(state)) {
                return Fail(err, name + " takes one of IDLE, RESET, DRPAUSE, IRPAUSE");
            }
            st->states = {state};
            return true;
        case SvfCommand::kState:
            for (const std::string& w : words) {
                if (!StateByName(w, &state)) {
                    return Fail(err, "'" + w + "' is not a TAP state");
                }
                st->states.push_back(state);
            }
            if (st->states.empty() || !IsStableJtagState(st->states.back())) {
                return Fail(err, "STATE must end in IDLE, RESET, DRPAUSE or IRPAUSE");
            }
            return true;
        case SvfCommand::kRunTest:
            return ParseRunTest(st, words, err);
        case SvfCommand::kFrequency:
            if (words.empty()) {
                return true;
            }
            if (words.size() != 2 || !Number(words[0], &st->hz) || st->hz <= 0 ||
                !Is(words[1], "HZ")) {
                return Fail(err, "FREQUENCY takes a frequency and HZ, or nothing");
            }
            st->hasFrequency = true;
            return true;
        case SvfCommand::kTrst:
            if (words.size() == 1 && Is(words[0], "ON")) {
                st->trst = SvfTrst::kOn;
            } else if (words.size() == 1 && Is(words[0], "OFF")) {
                st->trst = SvfTrst::kOff;
            } else if (words.size() == 1 && Is(words[0], "Z")) {
                st->trst = SvfTrst::kZ;
            } else if (words.size() == 1 && Is(words[0], "ABSENT")) {
                st->trst = SvfTrst::kAbsent;
            } else {
                return Fail(err, "TRST takes ON, OFF, Z or ABSENT");
            }
            return true;
        default:
            return false;
    }
}
