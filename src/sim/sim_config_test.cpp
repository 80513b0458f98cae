/*
 * Feeds settings text to the parsers and compares the resulting board configurations, or the error
 * text, with what the keys should give. The single-board cases call ParseSimSettings, where chip
 * defaults come first, keys are applied next, and flash size and RAM base are derived last. The
 * several-board cases check how common and per-board keys combine in ParseSimBoards. The last test
 * holds the README's Keys table, SimSettingKeys and the error text's list to the same names, so
 * adding a key means updating the README too.
 */
#include "sim/sim_config.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>

namespace sim {
namespace {

TEST(SimConfigTest, ChipsAndKeys) {
    // One config serves all the parses below: a success overwrites it whole, starting from the
    // chip's defaults, so no key leaks into a later case.
    SimConfig c;
    std::string err;
    ASSERT_TRUE(ParseSimSettings("", &c, &err)) << err;
    EXPECT_STREQ(c.chip->name, "tovra2");
    EXPECT_EQ(c.idcode, 0x32b7e1u);
    EXPECT_EQ(c.flashSize, 0x80000u);
    EXPECT_EQ(c.ramBase, 0x80000u);
    EXPECT_EQ(c.ramSize, 0x80000u);

    // Capacity byte 0x16 means 2^22 bytes, 0x400000. That is above the default RAM base 0x80000,
    // so DeriveLayout moves the RAM.
    ASSERT_TRUE(ParseSimSettings("tovra2,flash=1c3016", &c, &err)) << err;
    EXPECT_EQ(c.flashId[2], 0x16);
    EXPECT_EQ(c.flashSize, 0x400000u);
    EXPECT_EQ(c.ramBase, 0x400000u);  // RAM moves to the end of a larger flash

    // A RAM base given outright is kept as it is, even though it leaves a gap above the flash.
    ASSERT_TRUE(ParseSimSettings("tovra2,flash=1c3014,ram=200000:40000", &c, &err)) << err;
    EXPECT_EQ(c.ramBase, 0x200000u);
    EXPECT_EQ(c.ramSize, 0x40000u);

    ASSERT_TRUE(ParseSimSettings("qm512,idcode=12345678", &c, &err)) << err;
    EXPECT_STREQ(c.chip->name, "qm512");
    EXPECT_EQ(c.idcode, 0x12345678u);
    EXPECT_EQ(c.flashId[1], 0x13);  // port order: the host swaps to 1c 30 13
    EXPECT_EQ(c.flashSize, 0x80000u);

    ASSERT_TRUE(ParseSimSettings("tovra,flash=1c6f", &c, &err)) << err;
    EXPECT_EQ(c.parallelFlashId, 0x1c6f);

    // Mixes the key kinds: fail_write_op is read as hex (82 is 0x82), while device_type and
    // fail_read_after are decimal.
    ASSERT_TRUE(
        ParseSimSettings("kolt,no_device,device_type=2,fail_write_op=82,fail_read_after=3,"
                         "stuck_data_bit=7:1,flash_busy=forever,cpu=halted",
                         &c, &err))
        << err;
    EXPECT_TRUE(c.noDevice);
    EXPECT_EQ(c.deviceType, 2u);
    EXPECT_EQ(c.failWriteOp, 0x82);
    EXPECT_EQ(c.failReadAfter, 3);
    EXPECT_EQ(c.stuckDataBit, 7);
    EXPECT_EQ(c.stuckDataValue, 1);
    EXPECT_TRUE(c.flashBusyForever);
    EXPECT_TRUE(c.cpuStartsHalted);

    ASSERT_TRUE(ParseSimSettings("channel_b_only", &c, &err)) << err;  // chip omitted
    EXPECT_TRUE(c.channelBOnly);
    EXPECT_STREQ(c.chip->name, "tovra2");
}

TEST(SimConfigTest, BadInputNamesTheAcceptedForms) {
    // Most entries break one key's form or range: fail_write_op=100 is hex 0x100, above 0xff. Two
    // parse well and fail only in CheckLayout: ram=0:80000 lies on the flash window, and
    // ffff8000:8000 ends exactly at 4 GiB, which ParseRam still allows.
    const char* bad[] = {
        "tovra3",
        "tovra2,flash=1c30",
        "tovra2,flash=zz3013",
        "tovra,flash=1c3013",
        "tovra2,idcode=",
        "tovra2,idcode=-1",
        "tovra2,ram=80000",
        "tovra2,ram=0:80000",
        "tovra2,ram=80000:0",
        "tovra2,bogus=1",
        "tovra2,,bad_ack",
        "tovra2,bad_ack=1",
        "tovra2,cpu=fast",
        "tovra2,stuck_data_bit=32",
        "tovra2,fail_write_op=100",
        "kolt,ram=ffff8000:8000",
        "tovra2,flash_busy=sometimes",
        "tovra2,cpu_ns=0",
    };
    for (const char* settings : bad) {
        SimConfig c;
        // A marker that is no chip default: the config is copied out only after the layout check
        // passes, so it must survive.
        c.idcode = 77;
        std::string err;
        EXPECT_FALSE(ParseSimSettings(settings, &c, &err)) << settings;
        EXPECT_NE(err.find("accepted:"), std::string::npos) << settings << ": " << err;
        EXPECT_EQ(c.idcode, 77u) << "left unchanged on failure";
    }
}

// probes=N: serials SIM0.., the common keys on every board, SIMk.KEY on
// board k alone, serial=SIMk keeps board k alone.
TEST(SimConfigTest, SeveralProbes) {
    std::vector<SimConfig> boards;
    std::string err;
    ASSERT_TRUE(
        ParseSimBoards("qm512,probes=3,program_us=7,SIM1.flash_busy=forever,"
                       "SIM2.flash=ef1740",
                       &boards, &err))
        << err;
    ASSERT_EQ(boards.size(), 3u);
    for (uint32_t k = 0; k < 3; ++k) {
        EXPECT_EQ(boards[k].serial, "SIM" + std::to_string(k));
        EXPECT_EQ(boards[k].probeIndex, k);
        EXPECT_STREQ(boards[k].chip->name, "qm512");
        EXPECT_EQ(boards[k].programUs, 7u);
        EXPECT_EQ(boards[k].flashBusyForever, k == 1);
    }
    // The ID is given in port order, so the host sees ef 40 17 on a qm512, and 0x17 means 2^23
    // bytes.
    EXPECT_EQ(boards[2].flashSize, 0x800000u) << "SIM2's own flash ID sets its geometry";
    EXPECT_EQ(boards[0].flashSize, 0x80000u);

    ASSERT_TRUE(ParseSimBoards("probes=4,serial=SIM2,SIM2.bad_ack,SIM1.no_device", &boards, &err))
        << err;
    ASSERT_EQ(boards.size(), 1u);
    EXPECT_EQ(boards[0].serial, "SIM2");
    // The index stays the board's number among the four probes, not its place in the returned
    // list.
    EXPECT_EQ(boards[0].probeIndex, 2u);
    EXPECT_TRUE(boards[0].badAck);

    ASSERT_TRUE(ParseSimBoards("tovra2,serial=WX0042", &boards, &err)) << err;
    ASSERT_EQ(boards.size(), 1u);
    EXPECT_EQ(boards[0].serial, "WX0042");

    // Each row pairs settings with a fragment the error must contain. In the last, 0x1a means 64
    // MiB of flash, plus 512 KiB of RAM: 16 x 64.5 = 1032 MiB.
    const struct {
        const char* settings;
        const char* says;
    } bad[] = {
        {"tovra2,SIM0.bad_ack", "needs probes=N"},
        {"probes=2,SIM2.bad_ack", "the probes are SIM0-SIM1"},
        {"probes=2,serial=SIM5", "serial=SIM5 is none of the probes SIM0-SIM1"},
        {"probes=2,serial=SIM01", "is none of the probes"},
        {"probes=2,SIM1.serial=X", "applies to every board"},
        {"probes=0", "at least 1"},
        {"probes=65", "bad value"},
        {"probes=2,SIM1.bogus", "SIM1: unknown sim key 'bogus'"},
        {"probes=2,,bad_ack", "empty item"},
        {"probes=16,flash=1c301a", "the boards' flash and RAM would take 1032 MiB, more than 1024"},
    };
    for (const auto& c : bad) {
        // The successful calls above left a board here, which would spoil the emptiness check
        // below.
        boards.clear();
        EXPECT_FALSE(ParseSimBoards(c.settings, &boards, &err)) << c.settings;
        EXPECT_NE(err.find(c.says), std::string::npos) << c.settings << ": " << err;
        EXPECT_NE(err.find("accepted:"), std::string::npos) << c.settings << ": " << err;
        EXPECT_TRUE(boards.empty());
    }
}

// The key names in the first column of README.md's "## Keys" table: each
// `name=...` or `name` in backticks (a row may list several).
std::set<std::string> ReadmeKeys() {
    std::ifstream in(WEXEL_SOURCE_DIR "/src/sim/README.md");
    EXPECT_TRUE(in) << "cannot read src/sim/README.md";
    std::set<std::string> keys;
    std::string line;
    bool inKeys = false;
    while (std::getline(in, line)) {
        // A deeper heading such as "### " does not match this prefix, so it does not end the
        // section.
        if (line.rfind("## ", 0) == 0) {
            inKeys = line == "## Keys";
            continue;
        }
        if (!inKeys || line.rfind("| `", 0) != 0) {
            continue;  // prose, the header row or the separator row
        }
        // Only the first column counts; names in backticks in later columns are not keys.
        std::string cell = line.substr(1, line.find('|', 1) - 1);
        for (size_t open = cell.find('`'); open != std::string::npos;) {
            size_t close = cell.find('`', open + 1);
            std::string token = cell.substr(open + 1, close - open - 1);
            // With neither '=' nor '[' the search gives npos, and the whole token is the name.
            keys.insert(token.substr(0, token.find_first_of("=[")));
            open = cell.find('`', close + 1);
        }
    }
    return keys;
}

TEST(SimConfigTest, ReadmeListsExactlyTheParsedKeys) {
    std::vector<std::string> names = SimSettingKeys();
    std::set<std::string> table(names.begin(), names.end());
    EXPECT_EQ(table.size(), names.size()) << "a key appears twice in the table";
    EXPECT_EQ(ReadmeKeys(), table);
    SimConfig c;
    std::string forms;
    ParseSimSettings("tovra2,no_such_key", &c, &forms);
    for (const std::string& name : names) {
        std::string err;
        // The chip comes first because an unknown first item is reported as "unknown sim chip or
        // key", which the check below would miss. A key that needs a value may fail here, but not
        // as unknown.
        ParseSimSettings("tovra2," + name, &c, &err);
        EXPECT_EQ(err.find("unknown sim key"), std::string::npos) << name;
        // Accepts a hit only where the name ends at '=', ',' or the end of the text. For "cpu" the
        // first hit is " cpu_ns=N", which is passed over, and the search goes on to "
        // cpu=halted|running".
        size_t at = forms.find(" " + name);
        while (at != std::string::npos &&
               forms.find_first_of("=,", at + 1) != at + 1 + name.size() &&
               at + 1 + name.size() != forms.size()) {
            at = forms.find(" " + name, at + 1);
        }
        EXPECT_NE(at, std::string::npos) << name << " missing from: " << forms;
    }
}

}  // namespace
}  // namespace sim
