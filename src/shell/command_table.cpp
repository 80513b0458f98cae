#include "shell/command_table.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "base/output.h"
#include "commands/command_handlers.h"
#include "commands/helpers.h"
#include "commands/session.h"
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
    {"proc_readb", "prb", CmdProcReadb, "proc_readb", "Read Bytes using Processor", nullptr, "proc_readb ADDRESS COUNT"},
    {"proc_reads", "prs", CmdProcReads, "proc_reads", "Read Half-words using Processor", nullptr, "proc_reads ADDRESS COUNT"},
    {"proc_readw", "prw", CmdProcReadw, "proc_readw", "Read Words using Processor", nullptr, "proc_readw ADDRESS COUNT"},
    {"proc_writeb", "pwb", CmdProcWriteb, "proc_writeb", "Write Bytes using Processor", nullptr, "proc_writeb ADDRESS VALUE"},
    {"proc_writes", "pws", CmdProcWrites, "proc_writes", "Write Half-Words using Processor", nullptr, "proc_writes ADDRESS VALUE"},
    {"proc_writew", "pww", CmdProcWritew, "proc_writew", "Write Words using Processor", nullptr, "proc_writew ADDRESS VALUE"},
    {"proc_read_all_regs", "prar", CmdProcReadAllRegs, "proc_read_all_regs", "Print All Registers of Processor"},
    {"proc_read_reg", "prr", CmdProcReadReg, "proc_read_reg REG_NUM", "Print Register of Processor"},
    {"proc_write_reg", "pwr", CmdProcWriteReg, "proc_write_reg REG_NUM VALUE", "Write VALUE to Register of Processor"},
    {"proc_ibreak", "pib", CmdProcIBreak, "proc_ibreak ADDRESS 1/0", "SET(1)/CLEAR(0) Instruction breakpoint"},
    {"proc_dbrea", "pdb", CmdProcDBreak, "proc_dbreak ADDRESS 1/0", "SET(1)/CLEAR(0) Data Access breakpoint", "proc_dbreak"},
    {"runscript", "rs", CmdRunScript, "runscript SCRIPT_FILE_NAME", "Run command sequence from text file"},
    {"target", "ta", CmdTarget, "target TARGET_NAME", "connect Target Board"},
    {"sleepms", "slm", CmdSleepMs, "sleep MILLI_SECOND", "Suspends the execution for at least the specified interval."},
    {"exit", "q", CmdExit, "exit", "disconnect target and exit", nullptr, "exit [N]: the status is 1 if a command failed during the run, else 0; exit N ends with N (0-255)"},
    {"version", "v", CmdVersion, "version", "Print Version information"},
    {"targetlist", "tali", CmdTargetList, "version", "Print all targets", nullptr, "targetlist"},
    {"reset", "res", CmdReset, "reset", "Reset the Target", nullptr, "reset [halt]: the processor runs from its reset address; halt: it is held there (proc_si runs the first instruction)\nThe tovra has no reset: runat ADDRESS starts a program there"},
    {"runat", "ra", CmdRunAt, "runat ADDRESS", "Run program at Address"},
    {"systeminit", "sysinit", CmdSystemInit, "systeminit", "Run pre-defined initialization"},
    {"jtagspeed", "jtags", CmdJtagSpeed, "jtagspeed N", "actual speed is (30Mhz/(N+1))"},
    {"gdbserver", "gdb", CmdGdbServer, "gdbserver portnumber", "Wait for GDB connection", nullptr, "gdbserver [ADDRESS:]PORT [sh] [persist] [log[=ADDRESS]]\nADDRESS: where to listen (127.0.0.1 when left out; 0.0.0.0 every interface, a host name such as localhost, an IPv6 address in brackets: [::1]); PORT 0 lets the system choose\nsh: the registers in the order of gdb's own \"set architecture sh\", so that stock gdb-multiarch shows the right PC\npersist: serve one debugger after another until Ctrl-C\nlog: while a continue runs, show the firmware's log channel (found in RAM, or its control block at ADDRESS) on gdb's console, as the log command does"},
    // Our commands, after the 40 that scripts have always known.
    {"probes", "", CmdProbes, "probes", "List the attached Wexel probes"},
    {"load", "ld", CmdLoad, "load FILE [ADDRESS [raw]]", "Program an ELF, Intel HEX or S-record image (a raw binary at ADDRESS; raw: FILE as raw bytes whatever it starts with) into flash and memory, changing only what differs, then verify"},
    {"verify", "vf", CmdVerify, "verify FILE [ADDRESS [raw]]", "Compare flash and memory with an ELF, Intel HEX or S-record image (a raw binary at ADDRESS; raw: FILE as raw bytes whatever it starts with)"},
    {"flash_info", "fi", CmdFlashInfo, "flash_info", "Show the flash part found: name, maker, ID, sizes, bus window and where its row came from"},
    {"scan_chain", "", CmdScanChain, "scan_chain", "Show what answers on the JTAG chain: each device's ID code, instruction length, maker and part (needs no target)"},
    {"chain", "", CmdChain, "chain [IRLEN[,IRLEN...]|auto]", "State the instruction lengths of the JTAG chain's devices, TDO side first, for the next target (auto: told from the chain); alone: show the chain in use"},
    {"svf", "", CmdSvf, "svf FILE", "Play an SVF file on the whole JTAG chain, checking TDO where it says, stopping at the first mismatch (needs no target)"},
    {"log", "", CmdLog, "log [WHERE] [SECONDS]", "Show what the running firmware writes into its log channel, as it arrives, without halting it; what is typed goes down its down-channel", nullptr, "log [ADDRESS|FILE|ram] [SECONDS]\nADDRESS: the control block's address; FILE: an ELF file whose symbol wexel_log_cb is the block; ram or nothing: the RAM is searched for the block's magic\nSECONDS: stop after that long (else Ctrl-C stops it)\nOnly bus accesses are used: the processor runs on, never halted or in debug mode"},
    {"unit_serial", "", CmdUnitSerial, "unit_serial ADDRESS COUNTER-FILE", "Take the next number from COUNTER-FILE (locked: processes never share one) and write it at ADDRESS, flash or RAM, as a 32-bit little-endian word; the counter moves on only once the unit holds it"},
    {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
};
// clang-format on

namespace {

// An empty alias still gets its comma: flash_init prints as "flash_init, " before the tab.
void PrintEntry(const CommandEntry& entry) {
    OutPrintf("%s, %s\t\"%s\"\n", entry.name, entry.alias, entry.usage);
    OutPrintf("\t\t--%s\n", entry.description);
}

void PrintDetails(const CommandEntry& entry) {
    if (entry.details != nullptr) {
        PrintDetailLines(entry.details);
    }
}

// The edit distance of two words, ignoring letter case.
size_t Distance(const std::string& a, const std::string& b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) {
        row[j] = j;
    }
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t above = row[j];
            const bool same = std::tolower(static_cast<unsigned char>(a[i - 1])) ==
                              std::tolower(static_cast<unsigned char>(b[j - 1]));
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// After "Unknown command": the word typed and the command nearest to it, if
// one is near (a slip of a letter or two).
void SuggestCommand(const char* line) {
    if (std::strchr(kDelimiters, line[0]) != nullptr || line[0] == '"') {
        OutLine("A line must start with its command word (help lists the commands)");
        return;
    }
    const std::string word = line;
    const CommandEntry* best = nullptr;
    size_t bestDistance = 0;
    for (const CommandEntry* entry = kCommandTable; entry->name != nullptr; ++entry) {
        for (const char* name : {entry->name, entry->alias, entry->usageName}) {
            if (name == nullptr || name[0] == '\0') {
                continue;
            }
            const size_t d = Distance(word, name);
            if (best == nullptr || d < bestDistance) {
                best = entry;
                bestDistance = d;
            }
        }
    }
    const size_t near = std::max<size_t>(1, word.size() / 3);
    if (best != nullptr && bestDistance <= near) {
        OutPrintf("\"%s\" is not a command; the closest is %s (help lists the commands)\n",
                  word.c_str(), best->name);
    } else {
        OutPrintf("\"%s\" is not a command (help lists the commands)\n", word.c_str());
    }
}

// The usage of the row whose handler runs, for the lines after a refused
// argument count; a nested line (a script's) puts back the outer row's.
class RunningRow {
public:
    explicit RunningRow(const CommandEntry& entry) : saved_(RunningUsage()) {
        SetRunningUsage({entry.usage, entry.details});
    }
    ~RunningRow() { SetRunningUsage(saved_); }
    RunningRow(const RunningRow&) = delete;
    RunningRow& operator=(const RunningRow&) = delete;

private:
    CommandUsage saved_;
};

}  // namespace

// Ends each word by writing a NUL over the delimiter or closing quote after it, so the line must
// be writable and outlive the tokens. tokens needs capacity + 1 slots, the extra one for the null
// that ends the list. With a space as delimiter, readb 0x10 "a b" gives readb, 0x10 and a b, and
// returns 3; a line of delimiters alone returns 0. On -1 the error is already printed, the line
// may be partly cut and tokens has no ending null.
int SplitTokens(char* line, char** tokens, int capacity) {
    int count = 0;
    for (char* p = line;;) {
        p += std::strspn(p, kDelimiters);
        if (*p == '\0') {
            break;
        }
        // Tested only once another word has been found, so delimiters after the last word that
        // fits are no error.
        if (count == capacity) {
            OutPrintf("Too many words on one line (at most %d, command word included)\n", capacity);
            return -1;
        }
        // A quote is special only at the start of a word: ab"c is an ordinary word. Quoted text
        // may contain delimiters, and "" gives an empty word.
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
            // The NUL went onto the closing quote, so the delimiter after it is still there to
            // step over.
            ++p;
            continue;
        }
        tokens[count++] = p;
        p += std::strcspn(p, kDelimiters);
        // At the end of the line p must not advance: the step below would move it past the
        // terminator.
        if (*p == '\0') {
            break;
        }
        *p++ = '\0';
    }
    tokens[count] = nullptr;
    return count;
}

bool DispatchCommand(char* line, std::vector<std::string>* words) {
    if (line[0] == '\0') {
        return true;
    }
    char* tokens[kMaxTokens + 1];
    const int count = SplitTokens(line, tokens, kMaxTokens);
    if (count < 0) {
        return false;
    }
    if (words != nullptr) {
        words->assign(tokens, tokens + count);
        Event e(event::kCommandStart);
        e.Add("name", words->empty() ? std::string() : words->front());
        e.Add("args",
              std::vector<std::string>(words->begin() + (words->empty() ? 0 : 1), words->end()));
        Report(e);
    }

    // The command word is the text at the very start of the line: a line that
    // starts with a delimiter (or a quote) matches nothing.
    if (const CommandEntry* entry = FindCommand(line)) {
        RunningRow running(*entry);
        return entry->handler(count, tokens);
    }
    OutLine("Unknown command");
    SuggestCommand(line);
    return false;
}

// Ignores case, so READB, readb and RB find the same row. Rows are tried from the top, so a new
// row cannot take over a word or alias that an earlier one has. The test for an empty alias keeps
// an empty word from matching flash_init.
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
            PrintDetails(*entry);
            return true;
        }
    }
    OutPrintf("couldn't found \"%s\"\n", argv[1]);
    return false;
}
