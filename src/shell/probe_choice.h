// Chooses the probe from WEXEL_PROBE and WEXEL_TRACE. This is the one place
// that knows about the simulated board.
#pragma once

#include <memory>
#include <string>

#include "probe/probe_stack.h"

// Reads the two variables from the environment; probeOption (the value of
// --probe, or null) takes the place of WEXEL_PROBE. Null and a one-line
// message naming the variable or option and its accepted forms when a value
// is bad.
std::unique_ptr<ProbeStack> ChooseProbe(const char* probeOption, std::string* err);
// The probe an unset or empty choice stands for, on every platform.
inline constexpr char kDefaultProbe[] = "ftdi";
// The same from given values (null: unset); fromOption: probe is the value
// of --probe, and the messages say so.
std::unique_ptr<ProbeStack> ChooseProbeFrom(const char* probe, const char* trace, std::string* err,
                                            bool fromOption = false);
