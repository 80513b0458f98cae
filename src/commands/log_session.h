// The log's pieces that the command and the GDB server share.
#pragma once

#include <cstdint>
#include <functional>

#include "log/log_channel.h"
#include "log/log_printer.h"

// Finds the control block as `log WHERE` does (an address, an ELF file's
// wexel_log_cb, or "ram"/null: a search of the RAM) and attaches reader to
// it; prints why not and returns false.
bool FindLogBlock(const char* where, LogChannelReader* reader);

// Called between polls; false ends the log.
using LogHook = std::function<bool()>;
// Polls until Ctrl-C, seconds (0: no limit) or the hook says to stop. False
// when the channel failed (said in words).
bool RunLog(LogChannelReader& reader, LogPrinter& printer, uint32_t seconds, const LogHook& hook);
