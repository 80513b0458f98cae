// --gang: the argument commands on every probe the probe choice matches, all
// at once, one child process of this program per probe (a crash or a hang
// of one unit cannot touch another), each line relayed with the probe's
// serial, then one summary line per probe.
#pragma once

#include "shell/program_options.h"

// Runs the gang; the program's exit status: 0 when every unit succeeded,
// 1 otherwise, 2 when the options or the probe choice do not make a gang.
int RunGang(const ProgramOptions& options, int argc, char** argv);
