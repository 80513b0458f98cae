// The line editor of an interactive session: libedit's readline interface
// with a history file in the home folder, Tab completion of command words,
// of host file names where a command takes one and of target names after
// `target`, and Ctrl-C abandoning the line being typed.
#include <editline/readline.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/interrupt.h"
#include "base/output.h"
#include "shell/command_arguments.h"
#include "shell/command_table.h"
#include "shell/line_input.h"
#include "targets/target_list.h"

namespace {

constexpr int kHistoryLines = 1000;
constexpr const char* kHistoryName = "/.wexelman_history";

// libedit reads characters through this, so that Ctrl-C (which interrupts
// the read) ends the line at once instead of being retried.
int GetChar(FILE*) {
    for (;;) {
        if (InterruptRequested()) {
            return EOF;
        }
        unsigned char c;
        ssize_t n = ::read(STDIN_FILENO, &c, 1);
        if (n == 1) {
            return c;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        return EOF;
    }
}

// The token index (0: the command word) of the word that starts at start.
int TokenIndexAt(const char* line, int start) {
    int index = -1;
    bool inToken = false;
    for (int i = 0; i < start && line[i] != '\0'; ++i) {
        const bool delimiter = std::strchr(kDelimiters, line[i]) != nullptr;
        if (!delimiter && !inToken) {
            ++index;
        }
        inToken = !delimiter;
    }
    return inToken ? index : index + 1;
}

// Every command word and alias that starts with text, each once.
char* CommandWordGenerator(const char* text, int state) {
    static const CommandEntry* entry;
    static int field;
    if (state == 0) {
        entry = kCommandTable;
        field = 0;
    }
    const size_t length = std::strlen(text);
    for (; entry->name != nullptr; ++entry, field = 0) {
        const char* words[] = {entry->name, entry->alias, entry->usageName};
        while (field < 3) {
            const char* word = words[field++];
            if (word == nullptr || word[0] == '\0' || strncasecmp(word, text, length) != 0) {
                continue;
            }
            // "rs" belongs to two rows; offer it once.
            const CommandEntry* first = FindCommand(word);
            if (first != entry) {
                continue;
            }
            return ::strdup(word);
        }
    }
    return nullptr;
}

// Every target name that starts with text (letter case matters, as it does
// to `target`).
char* TargetNameGenerator(const char* text, int state) {
    static size_t next;
    if (state == 0) {
        next = 0;
    }
    const std::vector<std::unique_ptr<CTargetBase>>& targets = TargetList();
    while (next < targets.size()) {
        const std::string& name = targets[next++]->name;
        if (name.compare(0, std::strlen(text), text) == 0) {
            return ::strdup(name.c_str());
        }
    }
    return nullptr;
}

// Host file names as the tokenizer reads them back: a name holding a blank
// in double quotes, so that it stays one word (a name typed with its opening
// quote is completed the same way; the editor does not strip the quote).
char* FileNameGenerator(const char* text, int state) {
    const bool opened = text[0] == '"';
    char* name = rl_filename_completion_function(text + (opened ? 1 : 0), state);
    if (name == nullptr || (!opened && std::strpbrk(name, " \t") == nullptr)) {
        return name;
    }
    const std::string word = "\"" + std::string(name) + "\"";
    std::free(name);
    return ::strdup(word.c_str());
}

char** Complete(const char* text, int start, int) {
    rl_attempted_completion_over = 1;  // no file names where none are taken
    const int index = TokenIndexAt(rl_line_buffer, start);
    if (index == 0) {
        return rl_completion_matches(text, CommandWordGenerator);
    }
    std::string word(rl_line_buffer, std::strcspn(rl_line_buffer, kDelimiters));
    const CommandEntry* entry = FindCommand(word.c_str());
    // What the row's usage line names at that place.
    switch (entry != nullptr ? ArgumentKindOf(*entry, index) : ArgumentKind::kOther) {
        case ArgumentKind::kFile:
            return rl_completion_matches(text, FileNameGenerator);
        case ArgumentKind::kTarget:
            return rl_completion_matches(text, TargetNameGenerator);
        default:
            return nullptr;
    }
}

class LineEditor : public LineInput {
public:
    LineEditor() {
        rl_readline_name = "wexelman";
        rl_catch_signals = 0;
        rl_getc_function = GetChar;
        rl_attempted_completion_function = Complete;
        rl_basic_word_break_characters = " \t,";
        using_history();
        stifle_history(kHistoryLines);
        const char* home = std::getenv("HOME");
        if (home != nullptr && home[0] != '\0') {
            historyFile_ = std::string(home) + kHistoryName;
            read_history(historyFile_.c_str());
            // Only where it can be kept: a read-only home gets no file.
            saveHistory_ = ::access(home, W_OK) == 0;
        }
    }

    LineRead Read(const char* prompt, char (&buffer)[kLineLimit + 2]) override {
        // SIGINT's handler does not restart the read: GetChar sees the flag.
        ClearInterrupt();
        char* line = readline(prompt);
        if (InterruptRequested()) {
            std::free(line);
            ClearInterrupt();
            OutText("\n");
            return LineRead::kInterrupted;
        }
        if (line == nullptr) {
            return LineRead::kEnd;
        }
        const size_t length = std::strlen(line);
        if (length > 0) {
            Remember(line);
        }
        if (length > kLineLimit) {
            std::free(line);
            return LineRead::kTooLong;
        }
        std::memcpy(buffer, line, length + 1);
        std::free(line);
        return LineRead::kLine;
    }

private:
    void Remember(const char* line) {
        add_history(line);
        if (saveHistory_) {
            write_history(historyFile_.c_str());
        }
    }

    std::string historyFile_;
    bool saveHistory_ = false;
};

}  // namespace

std::unique_ptr<LineInput> MakeLineEditor() {
    return std::make_unique<LineEditor>();
}
