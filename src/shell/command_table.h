// The command table and the dispatcher that runs one line through it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Handler contract: argument count (command word included) and the tokens,
// tokens[count] == nullptr. True on success.
using CommandHandler = bool (*)(int argc, char** argv);

struct CommandEntry {
    const char* name;
    const char* alias;
    CommandHandler handler;
    const char* usage;
    const char* description;
    // A second word for the same command, or null: the word the usage line
    // shows where it differs from the table's word.
    const char* usageName = nullptr;
    // More about the arguments, or null: lines that `help NAME` (not the
    // whole list) and a refused argument count show after the usage.
    const char* details = nullptr;
};

// The 40 rows every script knows, in table order, then our own commands,
// then a row whose name is null.
extern const CommandEntry kCommandTable[];

// A line holds at most this many tokens, command word included.
constexpr int kMaxTokens = 10;

// The first row whose name, alias or second word is word, ignoring letter
// case; null when none is.
const CommandEntry* FindCommand(const char* word);

// The delimiters between tokens.
constexpr const char* kDelimiters = " ,\t\n";

// Splits the modifiable, terminated line into tokens in place: runs of
// delimiters separate them; a token that starts with a double quote runs to
// the next one and loses both (a file name with blanks), and that quote must
// end the token. At most capacity tokens, then tokens[count] = null. The
// count, or -1 after a one-line message (too many words, an open quote).
int SplitTokens(char* line, char** tokens, int capacity);

// Tokenises the modifiable, terminated line in place and runs the first row
// whose name or alias matches its command word, ignoring letter case.
bool DispatchCommand(char* line, std::vector<std::string>* words = nullptr);

bool CmdHelp(int argc, char** argv);
