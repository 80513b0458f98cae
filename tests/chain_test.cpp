// The JTAG chain end to end: scan_chain, chain, and a chip worked with while
// other devices sit beside it, the real binary on the simulated board.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/run_program.h"

namespace {

const std::string kBye = "== Bye==\n";

// The program with --batch and these argument commands on the board.
ProgramResult Batch(const std::string& probe, const std::vector<std::string>& commands,
                    const std::vector<std::pair<std::string, std::string>>& env = {}) {
    ProgramRun run;
    run.args = {"--batch"};
    run.args.insert(run.args.end(), commands.begin(), commands.end());
    run.env = {{"WEXEL_PROBE", probe}};
    run.env.insert(run.env.end(), env.begin(), env.end());
    return RunProgram(run);
}

// A chain of 40 bypass-only devices before the chip.
std::string ManyDevices() {
    std::string chain = "sim:tovra2,chain=";
    for (int i = 0; i < 40; ++i) {
        chain += "0/2+";
    }
    return chain + "@";
}

const std::string kTovra2 =
    "ID code 0x0032b7e1 (version 0, part 0x032b, tovra2; maker bank 8 code 0x70), IR 8 bits\n";
const std::string kOther =
    "ID code 0x1234567f (version 1, part 0x2345; maker bank 7 code 0x3f), IR 6 bits\n";
const std::string kArm =
    "ID code 0x4ba00477 (version 4, part 0xba00; maker ARM Ltd, bank 5 code 0x3b), IR 4 bits\n";
const std::string kCheck =
    "check the board's power, the TDO and TMS wiring, and that nothing holds TRST low\n";

// Every line scan_chain prints, for chains worked out by hand: ID codes come
// out nearest TDO first; each device's Capture-IR bits start with 1, 0.
TEST(ScanChainTest, ShowsWhatAnswersOnTheChain) {
    const struct {
        std::string probe;
        std::string says;
        int status;
    } rows[] = {
        {"sim:kolt",
         "Device 0: ID code 0x002cb7e1 (version 0, part 0x02cb, kolt; maker bank 8 code 0x70), IR "
         "8 bits\n1 device on the JTAG chain, 8 instruction bits\n",
         0},
        {"sim:tovra2,chain=1234567f/6+@+4ba00477/4",
         "Device 0: " + kOther + "Device 1: " + kTovra2 + "Device 2: " + kArm +
             "3 devices on the JTAG chain, 18 instruction bits\n",
         0},
        {"sim:tovra,chain=0/5+@",
         "Device 0: no IDCODE (BYPASS at reset), IR 5 bits\n"
         "Device 1: ID code 0x0022b7e1 (version 0, part 0x022b, tovra; maker bank 8 code 0x70), "
         "IR 4 bits\n2 devices on the JTAG chain, 9 instruction bits\n",
         0},
        // The first device's Capture-IR loads 000101: it may be 2 bits long
        // and the next 8, or 6 and 4; only the tovra2's 8 are known.
        {"sim:tovra2,chain=1234567f/6/05+4ba00477/4+@",
         "Device 0: ID code 0x1234567f (version 1, part 0x2345; maker bank 7 code 0x3f), IR ? "
         "bits\nDevice 1: ID code 0x4ba00477 (version 4, part 0xba00; maker ARM Ltd, bank 5 code "
         "0x3b), IR ? bits\nDevice 2: " +
             kTovra2 +
             "3 devices on the JTAG chain, 18 instruction bits\n"
             "The Capture-IR pattern 101000100010000000 (first bit out first) does not decide "
             "the instruction lengths: state them with `chain IRLEN[,IRLEN...]`, TDO side first\n",
         0},
        {"sim:tovra2,tdo=1", "TDO is stuck at 1: no device on the JTAG chain answers; " + kCheck,
         1},
        {"sim:tovra2,tdo=0", "TDO is stuck at 0: no device on the JTAG chain answers; " + kCheck,
         1},
        {ManyDevices(),
         "More than 32 devices on the JTAG chain, or TDO does not follow the bits shifted in; " +
             kCheck,
         1},
    };
    for (const auto& row : rows) {
        ProgramResult r = Batch(row.probe, {"-scan_chain"});
        EXPECT_EQ(AfterBanner(r.out), "WEXEL Connected\n" + row.says + kBye) << row.probe;
        EXPECT_EQ(r.exitCode, row.status) << row.probe;
    }
}

// With a target connected scan_chain uses its connection and leaves it
// working: the debug port is selected again and the padding kept.
TEST(ScanChainTest, ConnectedTargetKeepsWorking) {
    ProgramResult r = Batch("sim:kolt,chain=1234567f/6+@+4ba00477/4",
                            {"-target", "kolt", "-writew", "0x80000", "0xcafe0001", "-scan_chain",
                             "-chain", "-readw", "0x80000", "1"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    const std::string out = AfterBanner(r.out);
    EXPECT_NE(out.find("Device 2: " + kArm +
                       "3 devices on the JTAG chain, 18 instruction bits\n"
                       "Target kolt: the chip is device 1 of 3 on the JTAG chain (0x1234567f, "
                       "0x002cb7e1, 0x4ba00477)\n"
                       "Instruction lengths 6, 8, 4, TDO side first (from the Capture-IR pattern)\n"
                       "Each scan is padded: 6 + 4 instruction bits, 1 + 1 bypass bits\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("00080000:01 00 FE CA \n"), std::string::npos) << out;
    EXPECT_EQ(out.find("WEXEL Connected\n", out.find("Target initialized")), std::string::npos)
        << "no second connection";
}

// At connect the chip is found by its ID code, or the one line says why.
TEST(ChainTest, ConnectFindsTheChipOrSaysWhy) {
    const std::string undecided = "sim:tovra,chain=1234567f/6/15+@+4ba00477/4/05";
    const struct {
        std::string probe;
        std::vector<std::string> commands;
        std::string says;
        int status;
    } rows[] = {
        {"sim:tovra2,chain=1234567f/6+@+4ba00477/4",
         {"-target", "tovra2"},
         "JTAG chain of 3 devices: the chip is device 1, the others are kept in BYPASS\n"
         "JTAG Device ID(32b7e1):version(0),PartNum(32),M-ID(b7e),JTAG(1)\r\n"
         "Target(tovra2) Connected\n",
         0},
        {"sim:kolt,chain=1234567f/6+@",
         {"-target", "tovra2"},
         "Device ID is not match\nThe JTAG chain's 2 devices answer 0x1234567f, 0x002cb7e1; the "
         "target expects 0x0032b7e1\nFailed to open target\n",
         1},
        {"sim:tovra2,chain=0032b7e1/8+@",
         {"-target", "tovra2"},
         "Failed to open target\nError : the ID code 0x0032b7e1 answers at positions 0 and 1 of "
         "the JTAG chain: which device is the chip cannot be told\n",
         1},
        // Capture-IR 101010 1000 1010: the tovra's 4 bits fit at bit 2 or 6.
        {undecided,
         {"-target", "tovra"},
         "Failed to open target\nError : the JTAG chain's Capture-IR pattern (14 bits) does not "
         "decide the place of the chip's 4 instruction bits: state the instruction lengths with "
         "`chain IRLEN[,IRLEN...]`, TDO side first\n",
         1},
        {undecided,
         {"-chain", "6,4,4", "-target", "tovra"},
         "Instruction lengths stated: 6, 4, 4, TDO side first, for the next `target`\n"
         "WEXEL Connected\nJtag Frequency : 3000 kHz\n"
         "JTAG chain of 3 devices: the chip is device 1, the others are kept in BYPASS\n",
         0},
        {undecided,
         {"-chain", "6,4,5", "-target", "tovra"},
         "Error : the instruction lengths stated with `chain` add up to 15 bits, the JTAG chain "
         "shifts 14\n",
         1},
        {undecided,
         {"-chain", "6", "4", "-target", "tovra"},
         "Error : 2 instruction lengths were stated with `chain`, the JTAG chain has 3 devices\n",
         1},
        {undecided,
         {"-chain", "4,6,4", "-target", "tovra"},
         "Error : `chain` states 6 instruction bits for device 1, the chip there has 4\n",
         1},
        {"sim:kolt,chain=@+4ba00477/4",
         {"-target", "dummy"},
         "Error : 2 devices on the JTAG chain (0x002cb7e1, 0x4ba00477): the dummy target works "
         "with its chip alone on the chain\n",
         1},
        {"sim:qm512,tdo=0",
         {"-target", "qm512"},
         "Error : TDO is stuck at 0: no device on the JTAG chain answers; " + kCheck,
         1},
    };
    for (const auto& row : rows) {
        ProgramResult r = Batch(row.probe, row.commands);
        EXPECT_NE(r.out.find(row.says), std::string::npos) << row.probe << "\n" << r.out;
        EXPECT_EQ(r.exitCode, row.status) << row.probe << "\n" << r.out;
    }
}

TEST(ChainTest, ChainStatesOrShowsTheLengths) {
    ProgramResult r = Batch("sim", {"-chain", "-chain", "\"6,8,4\"", "-chain", "-chain", "auto",
                                    "-chain", "-chain", "1", "-chain", "4", "x"});
    EXPECT_EQ(AfterBanner(r.out),
              "No instruction lengths stated: `target` tells them from the Capture-IR pattern\n"
              "Instruction lengths stated: 6, 8, 4, TDO side first, for the next `target`\n"
              "Instruction lengths stated: 6, 8, 4, TDO side first, for the next `target`\n"
              "Instruction lengths: told from the Capture-IR pattern at the next `target`\n"
              "No instruction lengths stated: `target` tells them from the Capture-IR pattern\n"
              "chain: \"1\" is not an instruction length (2 to 1024 bits)\n" +
                  kBye);
    EXPECT_EQ(r.exitCode, 1);
    r = Batch("sim", {"-target", "tovra2", "-chain", "-chain", "8"});
    EXPECT_NE(r.out.find("Target tovra2: the chip is alone on the JTAG chain\n"
                         "Target tovra2 is connected: state the instruction lengths before "
                         "`target`\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.exitCode, 1);
}

// The trace keeps the chip's own scans, as for the chip alone, and says once
// how every later scan is padded.
TEST(ChainTest, TraceShowsThePaddingOnce) {
    TempDir dir;
    ProgramResult r = Batch("sim:tovra2,chain=1234567f/6+@+4ba00477/4", {"-target", "tovra2"},
                            {{"WEXEL_TRACE", dir.File("trace.txt")}});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    const std::string trace = ReadFile(dir.File("trace.txt"));
    EXPECT_NE(trace.find("detect-chain -> 0 devices=3 ir-bits=18 capture=414000 "
                         "ids=1234567f,0032b7e1,4ba00477\n"
                         "chain-padding ir=6+4 dr=1+1 ir-length=8 capture=1 -> 0\n"
                         "scan IR 8 tdi=0a end=TLR -> 0\n"
                         "scan IR 4 tdi=0a end=RTI -> 0\n"
                         "read DR 32 end=RTI -> 0 tdo=e1b73200\n"),
              std::string::npos)
        << trace;
    EXPECT_NE(trace.find("scan IR 8 tdi=99 end=RTI -> 0\n"), std::string::npos) << trace;
}

// A whole flash programmed and read back with the chip between two other
// devices, on every debug-port generation (the tovra2's whole 512 KiB).
TEST(ChainTest, FlashProgramAndVerifyBetweenTwoDevices) {
    const struct {
        const char* chip;
        size_t bytes;
    } rows[] = {{"tovra2", 0x80000}, {"kolt", 0x2000}, {"tovra", 0x2000}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.chip);
        TempDir dir;
        std::string image(row.bytes, '\0');
        for (size_t i = 0; i < image.size(); ++i) {
            image[i] = char((i * 131 + (i >> 9) * 7 + 5) & 0xff);
        }
        WriteFile(dir.File("image.bin"), image);
        char size[16];
        std::snprintf(size, sizeof size, "0x%zx", row.bytes);
        ProgramRun run;
        run.args = {"--batch",   "--quiet",         "-target", row.chip, "-flash_filewrite", "0",
                    "image.bin", "-flash_fileread", "0",       size,     "back.bin"};
        run.workDir = dir.path();
        run.env = {{"WEXEL_PROBE", std::string("sim:") + row.chip + ",chain=1234567f/6+@+0/3"}};
        run.timeoutSeconds = 120;
        ProgramResult r = RunProgram(run);
        EXPECT_EQ(r.exitCode, 0) << r.out;
        EXPECT_NE(r.out.find("Data verify==>OK"), std::string::npos) << r.out;
        EXPECT_TRUE(ReadFile(dir.File("back.bin")) == image);
    }
}

}  // namespace
