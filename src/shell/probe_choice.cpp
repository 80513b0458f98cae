/*
 * Turns a probe value and a trace path into a ProbeStack, built from the bottom up: a USB link
 * with the MPSSE library on it, or the vendor's library instead of both, then an optional trace
 * layer, then the interruptible layer. ChooseProbe decides where the two values come from, and
 * ChooseProbeFrom builds the stack without looking at the environment. Each refusal returns null
 * with *err filled, and the layers made so far go with the local stack.
 */
#include "shell/probe_choice.h"

#include <cstdio>
#include <cstdlib>

#include "base/host_file.h"
#include "chips/chip_table.h"
#include "probe/interruptible_library.h"
#include "probe/mpsse/mpsse_library.h"
#include "probe/platform_probe.h"
#include "probe/trace_library.h"
#include "shell/shown_value.h"
#include "sim/sim_usb_link.h"

namespace {

// The accepted values, with the chips a simulated board can carry (every
// chip row that answers an ID code).
std::string ProbeForms() {
    std::string forms =
        "\"ftdi\", \"ftdi:serial=S\", \"ftcjtag\" (Windows), \"sim\" or "
        "\"sim:CHIP[,key=value...]\" (CHIP: ";
    const char* separator = "";
    for (const ChipDescription& chip : kChipTable) {
        if (chip.idCode != 0) {
            forms += separator;
            forms += chip.name;
            separator = ", ";
        }
    }
    return forms + ")";
}

}  // namespace

std::unique_ptr<ProbeStack> ChooseProbeFrom(const char* probe, const char* trace, std::string* err,
                                            bool fromOption) {
    auto stack = std::make_unique<ProbeStack>();
    // A std::string cannot be built from a null pointer, so unset becomes empty here and the two
    // are one case from now on.
    const std::string value = probe != nullptr ? probe : "";
    // How the messages name the value and its rule.
    const std::string shown = (fromOption ? "--probe " : "WEXEL_PROBE=") + ShownValue(value);
    const std::string forms =
        std::string(fromOption ? "--probe must be " : "WEXEL_PROBE must be unset, ") + ProbeForms();
    if (value.empty() || value == kDefaultProbe) {
        stack->link = MakeDriverUsbLink("");
    } else if (value.rfind("ftdi:serial=", 0) == 0 && value.size() > 12) {
        // The prefix is 12 characters long: "ftdi:serial=WX0042" passes on "WX0042". With nothing
        // after the '=' the value matches no branch and is refused at the end of the chain.
        stack->link = MakeDriverUsbLink(value.substr(12));
    } else if (value == "ftcjtag") {
        std::string loadError;
        stack->vendor = LoadVendorJtagLibrary(&loadError);
        if (stack->vendor == nullptr) {
            *err = shown + ": " + ShownValue(loadError) + "; " + forms;
            return nullptr;
        }
    } else if (value == "sim" || value.rfind("sim:", 0) == 0) {
        std::string simError;
        // "sim" and "sim:" both ask for a board without a description; "sim:tovra2,probes=2"
        // passes on "tovra2,probes=2".
        std::unique_ptr<sim::SimUsbLink> simLink =
            sim::MakeSimUsbLink(value.size() > 4 ? value.substr(4) : "", &simError);
        if (simLink == nullptr) {
            *err = shown + ": " + ShownValue(simError);
            return nullptr;
        }
        stack->link = std::move(simLink);
    } else {
        *err = shown + " is not understood; " + forms;
        return nullptr;
    }
    // Null when the vendor's library was chosen, which needs no MPSSE layer.
    if (stack->link != nullptr) {
        stack->mpsse = std::make_unique<MpsseProbeLibrary>(*stack->link);
    }

    // Comes after the probe choice, so that a refused probe value creates no trace file. An empty
    // path counts as unset.
    if (trace != nullptr && trace[0] != '\0') {
        // Binary: each line ends in "\n" on every platform. Only a regular
        // file: a FIFO nobody reads would hang start-up, a device eat lines.
        std::string why;
        stack->traceFile = CreateRegularFileStream(trace, &why);
        if (stack->traceFile == nullptr) {
            *err = "WEXEL_TRACE=" + ShownValue(trace) + ": " + ShownValue(why) +
                   "; WEXEL_TRACE must name a regular file that can be written";
            return nullptr;
        }
        stack->trace = std::make_unique<TraceProbeLibrary>(stack->base(), stack->traceFile,
                                                           "WEXEL_TRACE=" + ShownValue(trace));
    }
    // Must follow the trace step: lower() is asked once that layer is in place or skipped.
    stack->interruptible = std::make_unique<InterruptibleProbeLibrary>(stack->lower());
    return stack;
}

std::unique_ptr<ProbeStack> ChooseProbe(const char* probeOption, std::string* err) {
    // With the option given, WEXEL_PROBE is not even read, so a bad value in it cannot stop the
    // run.
    if (probeOption != nullptr) {
        return ChooseProbeFrom(probeOption, std::getenv("WEXEL_TRACE"), err, true);
    }
    return ChooseProbeFrom(std::getenv("WEXEL_PROBE"), std::getenv("WEXEL_TRACE"), err);
}
