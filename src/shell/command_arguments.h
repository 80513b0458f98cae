// What a command's arguments are, read from its usage line, so that every
// completer (the prompt's line editor, the bash completion script) offers
// file names, target names or command words where a row's usage says so and
// a new row needs no list of its own.
#pragma once

#include "shell/command_table.h"

enum class ArgumentKind {
    kOther,    // a number, a keyword: nothing to offer
    kFile,     // a host file name
    kTarget,   // a target name
    kCommand,  // a command word
    kProbe,    // a probe choice (an option's value)
};

// The kind of one usage word: FILENAME, FILE, SCRIPT_FILE_NAME,
// COUNTER-FILE...: a file; TARGET_NAME: a target; COMMAND: a command word;
// PROBE: a probe choice.
ArgumentKind KindOfUsageWord(const char* word);

// The kind of argument index (1: the first after the command word) of the
// row, from its usage line (optional words in brackets count alike).
ArgumentKind ArgumentKindOf(const CommandEntry& entry, int index);
