// Writes, at build time, what the man page and the bash completion script
// take from the program's own tables: the command table, the option list,
// the chip table and the simulated board's keys. Neither document keeps a
// list of its own, so a new row shows up in both at the next build.
//
//   wexelman_docgen man-commands OUT
//   wexelman_docgen bash-completion TEMPLATE OUT
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "chips/chip_table.h"
#include "shell/command_arguments.h"
#include "shell/command_table.h"
#include "shell/program_options.h"
#include "sim/sim_config.h"

namespace {

// The line of the template that the word lists replace.
constexpr const char* kWordListsMark = "# @WORD_LISTS@";

const char* KindName(ArgumentKind kind) {
    switch (kind) {
        case ArgumentKind::kFile:
            return "file";
        case ArgumentKind::kTarget:
            return "target";
        case ArgumentKind::kCommand:
            return "command";
        case ArgumentKind::kProbe:
            return "probe";
        default:
            return nullptr;
    }
}

std::string Lower(std::string word) {
    for (char& c : word) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return word;
}

// One bash array assignment; the words hold no quote or blank.
std::string BashArray(const char* name, const std::vector<std::string>& words) {
    std::string line = std::string(name) + "=(";
    for (size_t i = 0; i < words.size(); ++i) {
        line += (i ? " " : "") + words[i];
    }
    return line + ")\n";
}

// For every word that runs a row (its name, alias or second word, lower
// case, as the dispatcher matches any case), each argument whose usage
// names a kind: "WORD:INDEX:KIND".
std::vector<std::string> ArgumentKinds() {
    std::vector<std::string> kinds;
    for (const CommandEntry* entry = kCommandTable; entry->name != nullptr; ++entry) {
        for (const char* word : {entry->name, entry->alias, entry->usageName}) {
            // "rs" belongs to two rows; the first runs.
            if (word == nullptr || word[0] == '\0' || FindCommand(word) != entry) {
                continue;
            }
            for (int index = 1; index < kMaxTokens; ++index) {
                if (const char* kind = KindName(ArgumentKindOf(*entry, index))) {
                    kinds.push_back(Lower(word) + ":" + std::to_string(index) + ":" + kind);
                }
            }
        }
    }
    return kinds;
}

std::string WordLists() {
    std::vector<std::string> options, optionValues, commands, targets, simChips;
    for (const ProgramOptionWord& option : ProgramOptionWords()) {
        options.push_back(option.name);
        if (option.value != nullptr) {
            const char* kind = KindName(KindOfUsageWord(option.value));
            optionValues.push_back(std::string(option.name) + ":" + (kind ? kind : "other"));
        }
    }
    for (const CommandEntry* entry = kCommandTable; entry->name != nullptr; ++entry) {
        commands.push_back(entry->name);
    }
    for (const ChipDescription& chip : kChipTable) {
        targets.push_back(chip.name);
        // A simulated board carries every chip that answers an ID code.
        if (chip.idCode != 0) {
            simChips.push_back(chip.name);
        }
    }
    return BashArray("_wexelman_options", options) +
           BashArray("_wexelman_option_values", optionValues) +
           BashArray("_wexelman_commands", commands) +
           BashArray("_wexelman_arguments", ArgumentKinds()) +
           BashArray("_wexelman_targets", targets) + BashArray("_wexelman_sim_chips", simChips) +
           BashArray("_wexelman_sim_keys", sim::SimSettingKeys());
}

// Text as roff shows it literally: backslashes and dashes escaped, a line
// that would start with a control character guarded.
std::string Roff(const std::string& text) {
    std::string out;
    bool lineStart = true;
    for (char c : text) {
        if (lineStart && (c == '.' || c == '\'')) {
            out += "\\&";
        }
        if (c == '\\') {
            out += "\\e";
        } else if (c == '-') {
            out += "\\-";
        } else if (c == '\n') {
            out += "\n.br\n";
        } else {
            out += c;
        }
        lineStart = c == '\n';
    }
    return out;
}

std::string Trimmed(const char* text) {
    std::string s = text;
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

// help2man's include: a COMMANDS section with every row as `help NAME`
// shows it (usage, description, the details).
std::string ManCommands() {
    std::ostringstream out;
    out << "[COMMANDS]\n"
           "Typed at the prompt (one a line), written in a file for\n"
           ".BR runscript ,\n"
           "or given as program arguments, each starting with one '\\-'.\n"
           "Command words match in any letter case; the short form after the comma\n"
           "runs the same command.\n"
           ".B help\n"
           "lists them,\n"
           ".BI help \" COMMAND\"\n"
           "shows one.\n";
    for (const CommandEntry* entry = kCommandTable; entry->name != nullptr; ++entry) {
        out << ".TP\n\\fB" << Roff(entry->name) << "\\fR";
        if (entry->alias[0] != '\0') {
            out << ", \\fB" << Roff(entry->alias) << "\\fR";
        }
        // Under its tag, even one narrower than the indent.
        out << "\n.br\n"
            << Roff(Trimmed(entry->usage)) << "\n.br\n"
            << Roff(Trimmed(entry->description)) << "\n";
        if (entry->details != nullptr) {
            out << ".br\n" << Roff(entry->details) << "\n";
        }
    }
    return out.str();
}

bool WriteFile(const char* path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    out.close();
    if (!out) {
        std::cerr << "wexelman_docgen: cannot write " << path << "\n";
        return false;
    }
    return true;
}

bool BashCompletion(const char* templatePath, const char* outPath) {
    std::ifstream in(templatePath, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::string script = text.str();
    const size_t mark = script.find(kWordListsMark);
    if (!in || mark == std::string::npos) {
        std::cerr << "wexelman_docgen: " << templatePath << " has no line " << kWordListsMark
                  << "\n";
        return false;
    }
    script.replace(mark, std::string(kWordListsMark).size() + 1, WordLists());
    return WriteFile(outPath, script);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "man-commands" && argc == 3) {
        return WriteFile(argv[2], ManCommands()) ? 0 : 1;
    }
    if (mode == "bash-completion" && argc == 4) {
        return BashCompletion(argv[2], argv[3]) ? 0 : 1;
    }
    std::cerr << "usage: wexelman_docgen man-commands OUT | bash-completion TEMPLATE OUT\n";
    return 2;
}
