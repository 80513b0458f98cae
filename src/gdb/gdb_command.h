// The gdbserver command: serves one debugger over TCP.
#pragma once

#include "gdb/gdb_link.h"

// "gdbserver PORT" listens on 127.0.0.1 (the board's memory is not offered
// to the network unless asked for); "gdbserver ADDRESS:PORT" on that numeric
// IPv4 address, e.g. 0.0.0.0:2331 for every interface. After the port,
// "sh" serves the registers in gdb's own sh order and "persist" accepts one
// debugger after another until Ctrl-C at the console.
bool CmdGdbServer(int argc, char** argv);

// The port argument: "PORT" or "ADDRESS:PORT", PORT 0-65535 as ParseNumber
// reads it. Prints the reason and returns false when it is not valid.
bool ParseGdbEndpoint(const char* text, GdbEndpoint* endpoint);
