// The process's standard streams, as the platform hands them over.
#pragma once

// Sets the standard streams to pass bytes as they are: Windows would
// otherwise turn every "\n" written into "\r\n", and scripts that read the
// program's output rely on its exact line ends. On POSIX a write past the
// file-size limit fails (EFBIG) instead of ending the program.
void PrepareStandardStreams();
// True when standard input is an interactive terminal (or console).
bool StandardInputIsTerminal();
// True when standard output is one (progress lines are then shown in full).
bool StandardOutputIsTerminal();
