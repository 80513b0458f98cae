// The gdbserver command: serves one debugger over TCP.
#pragma once

bool CmdGdbServer(int argc, char** argv);
