// Small operations every command handler shares: numbers from tokens, the
// target check, hex dumps, host files, system error texts and timing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/host_file.h"

// Reads an unsigned 32-bit number: "0" and "0x0" are zero; otherwise decimal,
// and only if that gives zero, hexadecimal. Prints "argument is not valid"
// and leaves value alone on failure: a number beyond 32 bits, or a text with
// anything after its number ("8000h", "4k", "0x1000junk").
bool ParseNumber(const char* text, uint32_t* value);
// A processor register: its name (R0-R15, CR0, CR1, ML, MH, ER, LR, PC, SR,
// SSP, ISP, USP, any letter case) or its number as ParseNumber reads it.
bool ParseRegister(const char* text, uint32_t* number);
// args[0] is the address, args[1] (optional, may be null) the size.
bool ParseAddressAndSize(char* const* args, uint32_t* address, uint32_t* size);
// A refused argument count: message (on standard error where the command
// has always put it there), then "usage: " and the running command's usage
// line, on the same stream, and the first of the lines that tell more.
void ArgumentCountError(const char* message, bool standardError = false);
// Lines separated by '\n', each printed after two tabs (help's indent).
void PrintDetailLines(const char* lines);
// True when a current target is set, else prints "Not Set Target yet".
bool RequireTarget();
void HexDump(uint32_t address, const uint8_t* bytes, uint32_t length);
// Saves the bytes as a host file (SaveHostFile) and says how that went,
// with the system's reason for a failure ("Failed to create "x": No such
// file or directory"). An existing regular file is replaced only once the
// whole buffer has been written.
bool WriteHostFile(const char* name, const uint8_t* bytes, uint32_t length);
// ": why", or nothing when why is empty: the reason after a failure line.
std::string Reason(const std::string& why);
// Reports a host file's failure: its line as the console shows it (line end
// included), and for --json the file, the operation that failed ("open",
// "create", "read", "write"), the reason and the system's error number.
void ReportHostFileFailure(std::string line, const char* name, const char* operation,
                           const HostFileError& why);
// "<prefix> failed with error <code>: <text>" for the last system error.
void PrintSystemError(const char* prefix);
// The same for an error taken earlier with LastSystemError.
void PrintSystemError(const char* prefix, const SystemError& error);

// Timing values of the timed flash programming.
struct TimingValues {
    int64_t frequency = 0;   // counter ticks per second
    int64_t startCount = 0;  // counter at the start of the timed operation
    double elapsed = 0.0;    // seconds, filled by PrintElapsed
};
TimingValues& Timing();
int64_t ReadCounter();
int64_t CounterFrequency();
// Prints "flash programming time:<ms>ms" and stores the elapsed time.
void PrintElapsed();
