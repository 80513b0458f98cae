// The process-wide things the shell owns: the probe library chosen at
// start-up, and the orderly end of the program.
#pragma once

#include <memory>

class ProbeStack;

void SetProbeOwner(std::unique_ptr<ProbeStack> probe);
// What `exit` does: close the current target, destroy the target list, print
// "== Bye==" and end the process with code 0.
[[noreturn]] void ExitProgram();
