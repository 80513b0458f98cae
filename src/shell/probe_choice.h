// Chooses the probe library from WEXEL_PROBE and WEXEL_TRACE. This is the one
// place that knows about the simulated board.
#pragma once

#include <memory>
#include <string>

class ProbeLibrary;

// Null and a one-line message in err when a variable has a bad value.
std::unique_ptr<ProbeLibrary> ChooseProbe(std::string* err);
