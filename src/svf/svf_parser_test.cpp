#include "svf/svf_parser.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Reads text in pieces of `piece` bytes, so that statements and values are
// cut across reads.
class Text {
public:
    explicit Text(std::string text, size_t piece = 3) : text_(std::move(text)), piece_(piece) {}
    SvfParser Parser() {
        return SvfParser([this](char* buf, size_t n) {
            const size_t k = std::min({n, piece_, text_.size() - at_});
            std::memcpy(buf, text_.data() + at_, k);
            at_ += k;
            return k;
        });
    }

private:
    std::string text_;
    size_t piece_;
    size_t at_ = 0;
};

std::vector<SvfStatement> ParseAll(const std::string& text, std::string* err) {
    Text t(text);
    SvfParser parser = t.Parser();
    std::vector<SvfStatement> all;
    SvfStatement st;
    while (parser.Next(&st, err)) {
        all.push_back(st);
    }
    return all;
}

TEST(SvfParserTest, ReadsTheSubsetAcrossLinesAndReads) {
    std::string err;
    const std::vector<SvfStatement> all = ParseAll(
        "! comment\n"
        "trst off; EndIR IDLE;\n"
        "// another\n"
        "SDR 12 TDI (0abc) TDO(\n 0F0) MASK (FfF) SMASK(1);\n"
        "HIR 0;\n"
        "SIR 8 TDI (00000000000041);;\n"
        "STATE DREXIT2 DRUPDATE IDLE;\n"
        "RUNTEST DRPAUSE 100 TCK 1.5E-3 SEC MAXIMUM 2 SEC ENDSTATE IDLE;\n"
        "RUNTEST 1E-2 SEC;\n"
        "FREQUENCY 1.5E6 HZ; FREQUENCY;\n",
        &err);
    ASSERT_EQ(err, "");
    ASSERT_EQ(all.size(), 10u);
    EXPECT_EQ(all[0].command, SvfCommand::kTrst);
    EXPECT_EQ(all[0].trst, SvfTrst::kOff);
    EXPECT_EQ(all[1].command, SvfCommand::kEndIr);
    EXPECT_EQ(all[1].states, std::vector<JtagState>{JtagState::kRunTestIdle});
    const SvfStatement& sdr = all[2];
    EXPECT_EQ(sdr.line, 4u);
    EXPECT_EQ(sdr.length, 12u);
    EXPECT_EQ(sdr.tdi.bits, (std::vector<uint8_t>{0xbc, 0x0a}));  // 0xabc, bit 0 first
    EXPECT_EQ(sdr.tdo.bits, (std::vector<uint8_t>{0xf0, 0x00}));
    EXPECT_EQ(sdr.mask.bits, (std::vector<uint8_t>{0xff, 0x0f}));
    EXPECT_TRUE(sdr.smask.given);
    EXPECT_EQ(all[3].length, 0u);
    EXPECT_FALSE(all[3].tdi.given);
    EXPECT_EQ(all[4].tdi.bits, std::vector<uint8_t>{0x41});  // leading zeros beyond the length
    EXPECT_EQ(all[5].states, (std::vector<JtagState>{JtagState::kExit2Dr, JtagState::kUpdateDr,
                                                     JtagState::kRunTestIdle}));
    const SvfStatement& run = all[6];
    EXPECT_TRUE(run.hasRunState);
    EXPECT_EQ(run.runState, JtagState::kPauseDr);
    EXPECT_EQ(run.count, 100u);
    EXPECT_FALSE(run.systemClock);
    EXPECT_DOUBLE_EQ(run.minTime, 1.5e-3);
    EXPECT_DOUBLE_EQ(run.maxTime, 2);
    EXPECT_EQ(run.endState, JtagState::kRunTestIdle);
    EXPECT_FALSE(all[7].hasCount);
    EXPECT_DOUBLE_EQ(all[7].minTime, 1e-2);
    EXPECT_DOUBLE_EQ(all[8].hz, 1.5e6);
    EXPECT_FALSE(all[9].hasFrequency);
    EXPECT_EQ(all[9].line, 11u);
}

// Each fault is one line with the line it is on, and the statements before
// it are read.
TEST(SvfParserTest, FaultsNameTheirLine) {
    const struct {
        std::string text;
        const char* err;
    } cases[] = {
        {"SIR 8 TDI (0g);", "line 1: 'g' is not a hex digit, in the TDI value"},
        {"SDR 8 TDI (1ff);", "line 1: the TDI value has more bits than the length 8"},
        {"SDR 6 TDI (40);", "line 1: the TDI value has more bits than the length 6"},
        {"SDR 8 TDI (00)\nSIR 8 TDI (00);",
         "line 2: 'SIR' where the SDR of line 1 goes on with TDI, TDO, MASK, SMASK or ends (a "
         "missing ;?)"},
        {"STATE IDLE;\nSDR 8 TDI (00)",
         "line 2: the file ends inside the SDR of line 2 (a missing ;?)"},
        {"SDR 8 TDI (00", "line 1: the file ends inside the TDI value"},
        {"SDR 8 TDI ();", "line 1: an empty TDI value"},
        {"SDR 8 TDI (0) TDI (0);", "line 1: SDR gives TDI twice"},
        {"SDR 8 TDO 00;", "line 1: TDO needs its value in parentheses"},
        {"SDR 0 TDI (0);", "line 1: SDR of 0 bits: a scan takes 1 to 524288 bits"},
        {"SDR 524289 TDI (0);", "line 1: SDR of 524289 bits: a scan takes 1 to 524288 bits"},
        {"SIR TDI (0);", "line 1: SIR needs its length in bits first"},
        {"\n\nPIO (HLX);", "line 3: PIO is not played: the probe drives no parallel pins"},
        {"PIOMAP (IN A);", "line 1: PIOMAP is not played: the probe drives no parallel pins"},
        {"STATE IDLE;\nXSDR 8;", "line 2: 'XSDR' is not an SVF statement this program plays"},
        {"ENDDR DRSHIFT;", "line 1: ENDDR takes one of IDLE, RESET, DRPAUSE, IRPAUSE"},
        {"STATE IDLE DRSELECT;", "line 1: STATE must end in IDLE, RESET, DRPAUSE or IRPAUSE"},
        {"STATE NOWHERE;", "line 1: 'NOWHERE' is not a TAP state"},
        {"RUNTEST 10;",
         "line 1: RUNTEST takes [state] count TCK|SCK [time SEC] or time SEC, then [MAXIMUM time "
         "SEC] [ENDSTATE state]"},
        {"RUNTEST 10 TCK ENDSTATE DRSHIFT;",
         "line 1: RUNTEST's ENDSTATE must be IDLE, RESET, DRPAUSE or IRPAUSE"},
        {"FREQUENCY 0 HZ;", "line 1: FREQUENCY takes a frequency and HZ, or nothing"},
        {"TRST MAYBE;", "line 1: TRST takes ON, OFF, Z or ABSENT"},
        {"SDR 8 TDI (0) # ;", "line 1: '#' where a word, ( or ; belongs"},
        {"SDR 8 TDI (0) / ;", "line 1: a single '/' (a comment starts with // or !)"},
        {std::string("SDR 8\0;", 7), "line 1: 0x00 where a word, ( or ; belongs"},
        {"STATE IDLE;\n" + std::string(kMaxSvfLineChars + 1, ' '),
         "line 2: longer than 1048576 characters"},
        {"!" + std::string(kMaxSvfLineChars + 1, 'x'), "line 1: longer than 1048576 characters"},
        {"SDR " + std::string(80, '1') + ";", "line 1: a word longer than 64 characters"},
    };
    for (const auto& c : cases) {
        std::string err;
        ParseAll(c.text, &err);
        EXPECT_EQ(err, c.err) << c.text.substr(0, 60);
    }
}

// A value of any length costs no more memory than its scan: a megabyte of
// zeros before the digits that count is read digit by digit.
TEST(SvfParserTest, LeadingZerosOfAnyLengthAreRead) {
    std::string err;
    const std::vector<SvfStatement> all =
        ParseAll("SDR 4 TDI (" + std::string(100000, '0') + "\n5);", &err);
    ASSERT_EQ(err, "");
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].tdi.bits, std::vector<uint8_t>{0x05});
}

}  // namespace
