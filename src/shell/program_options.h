// The program's own options: words with two dashes, given before the
// commands (a command starts with one dash), read before anything else
// happens so that a bad one stops the program with nothing connected.
#pragma once

#include <string>
#include <vector>

struct ProgramOptions {
    bool batch = false;    // --batch: run the argument commands, never read standard input
    bool quiet = false;    // --quiet: no progress lines
    bool json = false;     // --json: standard output carries JSON Lines, one object per event
    bool help = false;     // --help: print the usage and end
    bool version = false;  // --version: print the banner and end
    bool probeGiven = false;
    std::string probe;     // --probe PROBE: as WEXEL_PROBE, which it overrides
    bool gang = false;     // --gang: the commands on every probe the choice matches, at once
    // Every --probe value in order: with --gang, one ftdi:serial=S a probe.
    std::vector<std::string> probes;
    std::string record;    // --record FILE: one JSON line per unit appended (empty: none)
    int firstCommand = 1;  // index in argv of the first argument after the options
};

// Reads the options from argv[1] on. False and a one-line err (the word
// that was refused and why) for an unknown, repeated or malformed option,
// or one that follows the commands. --probe may be repeated with --gang
// only, each value then an ftdi:serial=S.
bool ParseProgramOptions(int argc, char** argv, ProgramOptions* options, std::string* err);

// Whether the options before the commands ask for --json, read without
// judging them (a run that refuses its options still reports as JSON).
bool AsksForJson(int argc, char** argv);

// The text --help prints: usage, every option, the command-argument grammar,
// the environment variables and the exit statuses.
std::string UsageText();

// One program option as the completers and the man page see it.
struct ProgramOptionWord {
    const char* name;   // with its two dashes
    const char* value;  // the value's name in the usage, or null for a flag
};

// Every option, in the order --help lists them.
std::vector<ProgramOptionWord> ProgramOptionWords();
