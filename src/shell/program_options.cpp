/*
 * Parses the options at the front of the command line into ProgramOptions and writes the usage
 * text, both driven by one table. ParseProgramOptions walks the leading words with two dashes and
 * hands each to ReadOption; the first other word is where the commands begin. Rules that span
 * several words, such as repeated probes and misplaced options, are checked after that walk.
 * AsksForJson is a separate pass over the same words that reports no errors.
 */
#include "shell/program_options.h"

#include <cstring>

namespace {

// One row per option: it drives the parser and the option list of --help.
struct OptionRow {
    const char* name;            // with its two dashes
    const char* value;           // the value's name in the usage, or null for a flag
    const char* help;            // lines after the first start with '\n'
    bool ProgramOptions::*flag;  // flags only
    // A row with a value name must set this, and a row without one must set flag: ReadOption
    // writes through the pointer without checking it. Flag rows get null from the initializer.
    std::string ProgramOptions::*text = nullptr;  // options with a value
};

// The order of the rows is the order in the usage text, and a row's position is also its index in
// the parser's seen array.
constexpr OptionRow kOptions[] = {
    {"--batch", nullptr,
     "run the argument commands and end, never reading standard input\n"
     "(status 0 when every command succeeded, 1 when one failed)",
     &ProgramOptions::batch},
    {"--probe", "PROBE", "the probe to use: the values of WEXEL_PROBE (below), which it\noverrides",
     nullptr, &ProgramOptions::probe},
    {"--quiet", nullptr, "no progress lines; every other line as usual", &ProgramOptions::quiet},
    {"--json", nullptr,
     "standard output carries JSON Lines only, one object per event (the\n"
     "README's table)",
     &ProgramOptions::json},
    {"--help", nullptr, "print this text and end", &ProgramOptions::help},
    {"--version", nullptr, "print the version and end", &ProgramOptions::version},
    // Ours, after the options scripts have always known.
    {"--gang", nullptr,
     "run the argument commands on every probe the probe choice\n"
     "matches, all at once: every attached Wexel probe (ftdi), the\n"
     "ones of repeated --probe ftdi:serial=S, or the N of\n"
     "sim:...,probes=N; each line comes with its probe's [SERIAL],\n"
     "then one summary line per probe (status 0 only when every\n"
     "unit succeeded)",
     &ProgramOptions::gang},
    {"--record", "FILE",
     "append one JSON line per unit to FILE at the end of the run\n"
     "(what it was, what went into it, how it ended), under a lock",
     nullptr, &ProgramOptions::record},
};

// Names match whole and in exact letter case. The result points into kOptions itself, which
// ReadOption needs to work out the row's index.
const OptionRow* FindOption(const std::string& name) {
    for (const OptionRow& row : kOptions) {
        if (name == row.name) {
            return &row;
        }
    }
    return nullptr;
}

// An empty word is fine: the test stops at its terminator. `-target` is a command, `--batch` an
// option; a bare `--` counts as an option too and is then refused as unknown.
bool IsOptionWord(const char* arg) {
    return arg[0] == '-' && arg[1] == '-';
}

// Reads the option at argv[*i] (advancing *i past a separate value).
bool ReadOption(int argc, char** argv, int* i, ProgramOptions* options, bool seen[],
                std::string* err) {
    const std::string word = argv[*i];
    // Only the first '=' splits the word, so `--probe=ftdi:serial=WX0042` keeps the second one in
    // its value. Without any '=', find gives npos and substr takes the whole word as the name.
    const size_t equals = word.find('=');
    const std::string name = word.substr(0, equals);
    const OptionRow* row = FindOption(name);
    if (row == nullptr) {
        *err = "unknown option " + name + " (wexelman --help lists the options)";
        return false;
    }
    bool& already = seen[row - kOptions];
    // A second --probe passes here, because --gang may still follow it; ParseProgramOptions
    // decides once all options are read.
    if (already && row->text != &ProgramOptions::probe) {
        *err = "option " + name + " is given twice";
        return false;
    }
    already = true;
    if (row->value == nullptr) {
        // The '=' alone is enough to refuse: `--batch=` fails like `--batch=1`.
        if (equals != std::string::npos) {
            *err = "option " + name + " takes no value";
            return false;
        }
        options->*(row->flag) = true;
        return true;
    }
    // A separate value may not start with '-', so `--probe --batch` reports a missing value
    // instead of swallowing the next option. A value that does start with '-' has to be joined
    // with '='. Advancing *i makes the caller's loop step past the word taken.
    std::string value;
    if (equals != std::string::npos) {
        value = word.substr(equals + 1);
    } else if (*i + 1 < argc && argv[*i + 1][0] != '-') {
        value = argv[++*i];
    }
    // Catches `--probe=`, an empty next word and no usable next word alike.
    if (value.empty()) {
        *err = "option " + name + " needs a value: " + name + " " + row->value;
        return false;
    }
    options->*(row->text) = value;
    // When --probe is repeated, probe holds the last value while probes keeps them all in the
    // order given.
    if (row->text == &ProgramOptions::probe) {
        options->probes.push_back(value);
        options->probeGiven = true;
    }
    return true;
}

}  // namespace

// Starts from default options, so nothing of an earlier parse survives. When it returns false,
// *options holds whatever was read before the error and is not a complete result.
bool ParseProgramOptions(int argc, char** argv, ProgramOptions* options, std::string* err) {
    *options = ProgramOptions{};
    bool seen[sizeof kOptions / sizeof kOptions[0]] = {};
    int i = 1;
    for (; i < argc && IsOptionWord(argv[i]); ++i) {
        if (!ReadOption(argc, argv, &i, options, seen, err)) {
            return false;
        }
    }
    // Equals argc when no commands were given.
    options->firstCommand = i;
    // Several probes by serial number, for a gang only.
    if (options->probes.size() > 1) {
        if (!options->gang) {
            *err = "option --probe is given twice";
            return false;
        }
        // This form is asked for only when --probe is repeated; a single one may have any value
        // here, and ChooseProbeFrom judges it later. Size 12 is the bare prefix, with no serial
        // number after it.
        for (const std::string& probe : options->probes) {
            if (probe.rfind("ftdi:serial=", 0) != 0 || probe.size() == 12) {
                *err = "option --probe given more than once takes ftdi:serial=S each time, not " +
                       probe;
                return false;
            }
        }
    }
    // A word with two dashes is never a command: after the commands it is an
    // option in the wrong place.
    for (; i < argc; ++i) {
        // The arguments of commands are checked too: in `-runscript --quiet` the second word is
        // refused. The message shows the name up to the '=', without the value.
        if (IsOptionWord(argv[i])) {
            const char* equals = std::strchr(argv[i], '=');
            const std::string name(argv[i],
                                   equals ? size_t(equals - argv[i]) : std::strlen(argv[i]));
            *err = "option " + name + " must come before the commands";
            return false;
        }
    }
    return true;
}

// Looks at the raw words, so it has an answer even for a command line that ParseProgramOptions
// refuses: `--bogus --json` gives true. It stops at the first command, as the parser does.
bool AsksForJson(int argc, char** argv) {
    for (int i = 1; i < argc && IsOptionWord(argv[i]); ++i) {
        if (std::strcmp(argv[i], "--json") == 0) {
            return true;
        }
        // A separate value ("--probe sim:tovra2") is not the end of the
        // options.
        const OptionRow* row = FindOption(argv[i]);
        if (row != nullptr && row->value != nullptr && std::strchr(argv[i], '=') == nullptr) {
            ++i;
        }
    }
    return false;
}

std::string UsageText() {
    std::string text =
        "Usage: wexelman [OPTION...] [-COMMAND [ARGUMENT...]]...\n"
        "\n"
        "Runs the commands given as arguments, then reads commands from standard input\n"
        "(a prompt at a terminal) until `exit` or the end of the input.\n"
        "\n"
        "Options, before the commands:\n";
    constexpr size_t kHelpColumn = 18;
    for (const OptionRow& row : kOptions) {
        std::string head =
            std::string("  ") + row.name + (row.value ? std::string(" ") + row.value : "");
        // Pads to the help column: "  --batch" has 9 characters and gets 9 blanks. A head of 18 or
        // more still gets one, so that it never runs into its help.
        head.append(head.size() < kHelpColumn ? kHelpColumn - head.size() : 1, ' ');
        text += head;
        for (const char* c = row.help; *c != '\0'; ++c) {
            text += *c;
            // Later lines of a help text are indented here, so the table's strings carry no
            // indentation of their own.
            if (*c == '\n') {
                text.append(kHelpColumn, ' ');
            }
        }
        text += '\n';
    }
    // From here on the text is fixed: unlike the option list, it does not follow a change made
    // elsewhere and has to be edited by hand.
    text +=
        "\n"
        "Commands as arguments: each argument that starts with one '-' begins a command,\n"
        "and the words after it are its arguments; a word with blanks is passed on as one\n"
        "argument. The first command that fails stops the rest.\n"
        "  wexelman -target tovra2 -flash_filewrite 0 image.bin -exit\n"
        "  wexelman --batch --probe ftdi:serial=WX0042 -target tovra2 -runscript bringup.txt\n"
        "  wexelman --batch -scan_chain -svf cpld.svf     (what is on the JTAG chain; an SVF file)\n"
        "  wexelman --gang --record units.jsonl -target tovra2 -load fw.elf\n"
        "`wexelman help` (or `help` at the prompt) lists the commands, `help COMMAND`\n"
        "shows one.\n"
        "\n"
        "Environment:\n"
        "  WEXEL_PROBE   unset or \"ftdi\": the Wexel probe; \"ftdi:serial=S\": the probe with\n"
        "                USB serial number S; \"ftcjtag\" (Windows): the vendor's FTCJTAG.dll;\n"
        "                \"sim\" or \"sim:CHIP[,key=value...]\": a simulated board\n"
        "  WEXEL_TRACE   FILE: one line per probe call is written to FILE\n"
        "  WEXEL_FLASH_PARTS\n"
        "                FILE: extra SPI flash parts, one a line: ID SECTOR BLOCK SIZE NAME\n"
        "                (ID six hex digits as \"Flash ID(...)\" prints them, sizes in bytes,\n"
        "                hex with 0x or decimal; # starts a comment)\n"
        "\n"
        "Exit status:\n"
        "  0    every command succeeded\n"
        "  1    a command failed, however the run ended (`exit`, the end of standard\n"
        "       input, --batch)\n"
        "  N    `exit N` (0-255)\n"
        "  2    a bad option or environment variable: nothing was run\n"
        "  130  Ctrl-C twice while a command would not stop\n";
    return text;
}

// Gives the words in table order; a flag is told from an option with a value by its null value
// name.
std::vector<ProgramOptionWord> ProgramOptionWords() {
    std::vector<ProgramOptionWord> words;
    for (const OptionRow& row : kOptions) {
        words.push_back({row.name, row.value});
    }
    return words;
}
