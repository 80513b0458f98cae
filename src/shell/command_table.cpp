#include "shell/command_table.h"

#include <strings.h>

#include <cstring>

#include "base/output.h"
#include "commands/command_handlers.h"
#include "gdb/gdb_command.h"

// The command words, aliases, usage lines and descriptions are output and
// input that users' scripts rely on: keep them as they are, odd spellings,
// the word "proc_dbrea" beside the usage line's "proc_dbreak" (both are
// accepted), and the alias "rs" that both reads and runscript carry (the
// first row wins, so "rs" is reads). Each handler lives in src/commands/ under its family's file
// (see commands/command_handlers.h); gdbserver's in src/gdb/gdb_command.cpp.
// clang-format off
const CommandEntry kCommandTable[] = {
    {"help", "h", CmdHelp, "help COMMAND(option)", "Show help message"},
    {"memtest", "mtest", CmdMemTest, "memtest ADDRESS SIZE", "Simple Memory Read/Write Testing"},
    {"readb", "rb", CmdReadb, "readb ADDRESS SIZE(option)", "Read bytes"},
    {"reads", "rs", CmdReads, "reads ADDRESS SIZE(option)", "Read single half-word(16bit) "},
    {"readw", "rw", CmdReadw, "readw ADDRESS SIZE(option)", "Read single word(32bit) "},
    {"writeb", "wb", CmdWriteb, "writeb ADDRESS BYTE-VALUE", "Write single byte"},
    {"writes", "ws", CmdWrites, "writes ADDRESS HALFWORD-VALUE", "Write single half-word(16bit) "},
    {"writew", "ww", CmdWritew, "writew ADDRESS WORD-VALUE", "Write single word(32bit) "},
    {"filewrite", "fw", CmdFileWrite, "Writefile ADDRESS FILENAME", "Read File(HOST PC) and write it to target memory"},
    {"fileread", "fr", CmdFileRead, "readfile ADDRESS SIZE FILENAME ", "Read target memory and save as FILENAME(HOST PC)"},
    {"flash_init", "", CmdFlashInit, "flash_init", "Flash memory initialize"},
    {"flash_filewrite", "ffw", CmdFlashFileWrite, "flash_filewrite ADDRESS FILENAME", "Write FILENAME to flash memory"},
    {"flash_fileread", "ffr", CmdFlashFileRead, "flash_fileread ADDRESS SIZE FILENAME", "Read data from flash memory and save as FILENAME"},
    {"flash_eraseall", "fea", CmdFlashEraseAll, "flash_eraseall ", "Erase all Sectors"},
    {"flash_erase", "fe", CmdFlashErase, "flash_erase START_SECTOR COUNT ", "Erase Sectors from START_SECTOR to START_SECTOR+COUNT"},
    {"proc_si", "psi", CmdProcSi, "proc_si", "Do Single Step(Instruction)"},
    {"proc_stop", "pst", CmdProcStop, "proc_stop", "Halt for CPU operation"},
    {"proc_resume", "pre", CmdProcResume, "proc_resume", "resume for CPU operation"},
    {"proc_readb", "prb", CmdProcReadb, "proc_readb", "Read Bytes using Processor"},
    {"proc_reads", "prs", CmdProcReads, "proc_reads", "Read Half-words using Processor"},
    {"proc_readw", "prw", CmdProcReadw, "proc_readw", "Read Words using Processor"},
    {"proc_writeb", "pwb", CmdProcWriteb, "proc_writeb", "Write Bytes using Processor"},
    {"proc_writes", "pws", CmdProcWrites, "proc_writes", "Write Half-Words using Processor"},
    {"proc_writew", "pww", CmdProcWritew, "proc_writew", "Write Words using Processor"},
    {"proc_read_all_regs", "prar", CmdProcReadAllRegs, "proc_read_all_regs", "Print All Registers of Processor"},
    {"proc_read_reg", "prr", CmdProcReadReg, "proc_read_reg REG_NUM", "Print Register of Processor"},
    {"proc_write_reg", "pwr", CmdProcWriteReg, "proc_write_reg REG_NUM VALUE", "Write VALUE to Register of Processor"},
    {"proc_ibreak", "pib", CmdProcIBreak, "proc_ibreak ADDRESS 1/0", "SET(1)/CLEAR(0) Instruction breakpoint"},
    {"proc_dbrea", "pdb", CmdProcDBreak, "proc_dbreak ADDRESS 1/0", "SET(1)/CLEAR(0) Data Access breakpoint", "proc_dbreak"},
    {"runscript", "rs", CmdRunScript, "runscript SCRIPT_FILE_NAME", "Run command sequence from text file"},
    {"target", "ta", CmdTarget, "target TARGET_NAME", "connect Target Board"},
    {"sleepms", "slm", CmdSleepMs, "sleep MILLI_SECOND", "Suspends the execution for at least the specified interval."},
    {"exit", "q", CmdExit, "exit", "disconnect target and exit"},
    {"version", "v", CmdVersion, "version", "Print Version information"},
    {"targetlist", "tali", CmdTargetList, "version", "Print all targets"},
    {"reset", "res", CmdReset, "reset", "Reset the Target"},
    {"runat", "ra", CmdRunAt, "runat ADDRESS", "Run program at Address"},
    {"systeminit", "sysinit", CmdSystemInit, "systeminit", "Run pre-defined initialization"},
    {"jtagspeed", "jtags", CmdJtagSpeed, "jtagspeed N", "actual speed is (30Mhz/(N+1))"},
    {"gdbserver", "gdb", CmdGdbServer, "gdbserver portnumber", "Wait for GDB connection"},
    // Our commands, after the 40 that scripts have always known.
    {"probes", "", CmdProbes, "probes", "List the attached Wexel probes"},
    {"load", "ld", CmdLoad, "load FILE [ADDRESS]", "Program an ELF, Intel HEX or S-record image (a raw binary at ADDRESS) into flash and memory, changing only what differs, then verify"},
    {"verify", "vf", CmdVerify, "verify FILE [ADDRESS]", "Compare flash and memory with an ELF, Intel HEX or S-record image (a raw binary at ADDRESS)"},
    {"flash_info", "fi", CmdFlashInfo, "flash_info", "Show the flash part found: name, maker, ID, sizes, bus window and where its row came from"},
    {"scan_chain", "", CmdScanChain, "scan_chain", "Show what answers on the JTAG chain: each device's ID code, instruction length, maker and part (needs no target)"},
    {"chain", "", CmdChain, "chain [IRLEN[,IRLEN...]|auto]", "State the instruction lengths of the JTAG chain's devices, TDO side first, for the next target (auto: told from the chain); alone: show the chain in use"},
    {"svf", "", CmdSvf, "svf FILE", "Play an SVF file on the whole JTAG chain, checking TDO where it says, stopping at the first mismatch (needs no target)"},
    {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
};
// clang-format on

namespace {

void PrintEntry(const CommandEntry& entry) {
    OutPrintf("%s, %s\t\"%s\"\n", entry.name, entry.alias, entry.usage);
    OutPrintf("\t\t--%s\n", entry.description);
}

}  // namespace

int SplitTokens(char* line, char** tokens, int capacity) {
    int count = 0;
    for (char* p = line;;) {
        p += std::strspn(p, kDelimiters);
        if (*p == '\0') {
            break;
        }
        if (count == capacity) {
            OutPrintf("Too many words on one line (at most %d, command word included)\n", capacity);
            return -1;
        }
        if (*p == '"') {
            char* close = std::strchr(p + 1, '"');
            if (close == nullptr) {
                OutLine("A double quote is not closed");
                return -1;
            }
            if (close[1] != '\0' && std::strchr(kDelimiters, close[1]) == nullptr) {
                OutLine("A closing double quote must end its word");
                return -1;
            }
            tokens[count++] = p + 1;
            *close = '\0';
            p = close + 1;
            if (*p == '\0') {
                break;
            }
            ++p;
            continue;
        }
        tokens[count++] = p;
        p += std::strcspn(p, kDelimiters);
        if (*p == '\0') {
            break;
        }
        *p++ = '\0';
    }
    tokens[count] = nullptr;
    return count;
}

bool DispatchCommand(char* line) {
    if (line[0] == '\0') {
        return true;
    }
    char* tokens[kMaxTokens + 1];
    const int count = SplitTokens(line, tokens, kMaxTokens);
    if (count < 0) {
        return false;
    }

    // The command word is the text at the very start of the line: a line that
    // starts with a delimiter (or a quote) matches nothing.
    if (const CommandEntry* entry = FindCommand(line)) {
        return entry->handler(count, tokens);
    }
    OutLine("Unknown command");
    return false;
}

const CommandEntry* FindCommand(const char* word) {
    for (const CommandEntry* entry = kCommandTable; entry->name != nullptr; ++entry) {
        if (strcasecmp(word, entry->name) == 0 ||
            (entry->alias[0] != '\0' && strcasecmp(word, entry->alias) == 0) ||
            (entry->usageName != nullptr && strcasecmp(word, entry->usageName) == 0)) {
            return entry;
        }
    }
    return nullptr;
}

bool CmdHelp(int argc, char** argv) {
    if (argc < 2) {
        for (const CommandEntry* entry = kCommandTable; entry->name != nullptr; ++entry) {
            PrintEntry(*entry);
        }
        return true;
    }
    for (const CommandEntry* entry = kCommandTable; entry->name != nullptr; ++entry) {
        if (std::strcmp(argv[1], entry->name) == 0 ||
            (entry->usageName != nullptr && std::strcmp(argv[1], entry->usageName) == 0)) {
            PrintEntry(*entry);
            return true;
        }
    }
    OutPrintf("couldn't found \"%s\"\n", argv[1]);
    return false;
}
