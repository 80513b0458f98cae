// "monitor LINE" (qRcmd): the line runs through the same dispatcher as the
// prompt, what it prints goes to the debugger as "O" packets while it runs,
// and "OK" or "E01" (failed) ends it. A few words are the server's own
// ("monitor help" lists them after the command table):
//   not-use-software-breakpoint  type 0 breakpoints become hardware ones
//   halt                         halts the processor
//   resume                       lets it run (gdb still thinks it stopped)
#pragma once

#include <string_view>

#include "gdb/gdb_server.h"

// hex: the text after "qRcmd,".
GdbAnswer GdbMonitor(GdbSession& session, GdbTransport& transport, std::string_view hex);
