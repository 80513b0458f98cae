// --gang: the argument commands on every probe the probe choice matches, all
// at once, one child process of this program per probe (a crash or a hang
// of one unit cannot touch another), each line relayed with the probe's
// serial, then one summary line per probe.
#pragma once

#include "shell/program_options.h"

class JsonPrinter;

// Runs the gang; the program's exit status: 0 when every unit succeeded,
// 1 otherwise, 2 when the options or the probe choice do not make a gang.
// With --json (json not null) each unit runs with --json too, and its
// objects are written into json's stream carrying the unit's serial.
int RunGang(const ProgramOptions& options, int argc, char** argv, JsonPrinter* json);
