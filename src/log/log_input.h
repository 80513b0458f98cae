// What is typed at the console (or piped in) while `log` runs, for the
// down-channel, taken without blocking so the polls go on.
#pragma once

#include <cstdint>
#include <string>

// Off in a --batch run, which never reads standard input.
void SetLogConsoleInput(bool on);
// Waits up to ms for input and appends what came (whole bytes, as they
// arrive) to *typed. False when Ctrl-C cut the wait short. Once standard
// input has ended (or is off) it only waits.
bool WaitForLogInput(uint32_t ms, std::string* typed);
