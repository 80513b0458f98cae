// Start-up and the prompt loop.
#pragma once

// Runs the program: banner, target list, program arguments, prompt loop.
// Returns only at end of input (after what `exit` does).
int RunShell(int argc, char** argv);
