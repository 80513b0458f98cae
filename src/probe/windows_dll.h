// Windows only: loading a probe DLL by name.
#pragma once

#include <string>

// Loads the DLL from the program's folder, the system folder or a folder on
// PATH (absolute entries only), in that order, never from the current folder:
// a file that a project folder happens to hold must not become the probe
// driver. Null when none of them has it, with GetLastError set.
void* LoadProbeDll(const char* name);
