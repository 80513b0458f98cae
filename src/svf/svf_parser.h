// SvfParser: an SVF (Serial Vector Format) file read as a stream of
// statements, one at a time, with the line each starts on. Knows no probe.
//
// The subset read: SIR, SDR, HIR, TIR, HDR, TDR (length, then TDI, TDO,
// MASK, SMASK in any order, each at most once), ENDIR, ENDDR, STATE (an
// optional path, then a stable state), RUNTEST (an optional run state; a
// count of TCK, or SCK, and/or a minimum time in SEC, an optional MAXIMUM
// time, an optional ENDSTATE), FREQUENCY (HZ, or none), TRST (ON, OFF, Z,
// ABSENT). PIO, PIOMAP and anything else are refused with their line.
// Keywords in any letter case; comments from ! or // to the end of a line;
// a statement may span lines and ends with ;. Hex values are written most
// significant digit first; leading zeros beyond the length are allowed, set
// bits beyond it are not.
//
// Memory is bounded by what one statement may hold: a scan of at most
// kMaxSvfScanBits bits, and lines of at most kMaxSvfLineChars characters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "probe/tap_path.h"

constexpr uint32_t kMaxSvfScanBits = 65536 * 8;  // the probe library's longest scan
constexpr uint32_t kMaxSvfLineChars = 1 << 20;

enum class SvfCommand {
    kSir,
    kSdr,
    kHir,
    kHdr,
    kTir,
    kTdr,
    kEndIr,
    kEndDr,
    kState,
    kRunTest,
    kFrequency,
    kTrst
};

// One of TDI, TDO, MASK, SMASK: given or not, `length` bits, bit 0 (the
// hex value's least significant) shifted first.
struct SvfBits {
    bool given = false;
    std::vector<uint8_t> bits;
};

enum class SvfTrst { kOn, kOff, kZ, kAbsent };

struct SvfStatement {
    SvfCommand command = SvfCommand::kSdr;
    uint32_t line = 0;  // where it starts

    // Scans and their headers and trailers.
    uint32_t length = 0;
    SvfBits tdi, tdo, mask, smask;

    // ENDIR, ENDDR: the state; STATE: the path, its last the stable state.
    std::vector<JtagState> states;

    // RUNTEST.
    bool hasRunState = false;
    JtagState runState = JtagState::kRunTestIdle;
    bool hasCount = false;
    uint64_t count = 0;
    bool systemClock = false;  // SCK: counted in a clock this probe does not have
    bool hasMinTime = false;
    double minTime = 0;  // seconds
    bool hasMaxTime = false;
    double maxTime = 0;
    bool hasEndState = false;
    JtagState endState = JtagState::kRunTestIdle;

    // FREQUENCY: hz, or none (back to the clock before).
    bool hasFrequency = false;
    double hz = 0;

    SvfTrst trst = SvfTrst::kOff;
};

class SvfParser {
public:
    // read fills buf with up to n bytes of the file and returns how many; 0
    // at its end (or after a failure, which the caller knows of).
    using Reader = std::function<size_t(char* buf, size_t n)>;
    explicit SvfParser(Reader read);

    // The next statement: true with *st; false at the end of the file (*err
    // empty) or at a fault (*err "line N: ..." saying what and where).
    bool Next(SvfStatement* st, std::string* err);

    uint32_t line() const { return line_; }
    uint64_t bytesRead() const { return consumed_; }

private:
    enum class Token { kWord, kOpen, kEnd, kEof, kBad };

    int Peek();
    int Get();
    // Skips blanks, line ends and comments.
    bool SkipSpace(std::string* err);
    Token NextToken(std::string* word, std::string* err);
    bool Fail(std::string* err, const std::string& what) const;
    bool ReadHex(const char* key, uint32_t length, SvfBits* out, std::string* err);
    bool ParseScan(SvfStatement* st, const std::string& name, std::string* err);
    bool ParseWords(std::vector<std::string>* words, const std::string& name, std::string* err);
    bool ParseRunTest(SvfStatement* st, const std::vector<std::string>& words, std::string* err);

    Reader read_;
    std::vector<char> buffer_;
    size_t at_ = 0;
    size_t end_ = 0;
    bool eof_ = false;
    uint32_t line_ = 1;
    uint32_t column_ = 0;
    uint64_t consumed_ = 0;
};
