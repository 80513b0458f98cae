// The gdbserver command: serves one debugger over TCP.
#pragma once

#include "gdb/gdb_link.h"

// "gdbserver PORT" listens on 127.0.0.1 (the board's memory is not offered
// to the network unless asked for); "gdbserver ADDRESS:PORT" on that
// address: numeric IPv4 (0.0.0.0:2331 for every interface), IPv6 in
// brackets ([::1]:2331) or a host name (localhost:2331). After the port,
// "sh" serves the registers in gdb's own sh order and "persist" accepts one
// debugger after another until Ctrl-C at the console.
bool CmdGdbServer(int argc, char** argv);

// The port argument: "PORT" or "ADDRESS:PORT", PORT 0-65535 as ParseNumber
// reads it; a host name is resolved to its numeric address here. Prints the
// reason and returns false when it is not valid.
bool ParseGdbEndpoint(const char* text, GdbEndpoint* endpoint);
