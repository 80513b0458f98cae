/*
 * Builds the probe in layers inside one ProbeStack. The probe value selects either the vendor
 * library or a USB link, real or simulated; a link then gets an MPSSE library on top, an optional
 * trace layer follows, and the interruptible layer goes on last. Each layer is built from what the
 * stack already holds, so the order of the steps matters. A step that fails sets the error message
 * and returns null, which frees whatever was built so far.
 */
#include "shell/probe_choice.h"

#include <cstdio>
#include <cstdlib>

#include "base/host_file.h"
#include "probe/interruptible_library.h"
#include "probe/mpsse/mpsse_library.h"
#include "probe/platform_probe.h"
#include "probe/trace_library.h"
#include "sim/sim_usb_link.h"

namespace {

// Has to read on from both prefixes built in ChooseProbeFrom, so it begins directly with the first
// form.
constexpr const char* kProbeForms =
    "\"ftdi\", \"ftdi:serial=S\", \"ftcjtag\" (Windows), \"sim\" or "
    "\"sim:CHIP[,key=value...]\" (CHIP: tovra, tovra2, qm512, fesk, kolt)";

// A value as it may appear inside the one-line message: control characters
// (a line end above all) and backslashes escaped.
std::string Shown(const std::string& value) {
    std::string out;
    // The type must be unsigned: where char is signed, bytes from 0x80 up would be negative, pass
    // the c < 0x20 test and be escaped.
    for (unsigned char c : value) {
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

}  // namespace

std::unique_ptr<ProbeStack> ChooseProbeFrom(const char* probe, const char* trace, std::string* err,
                                            bool fromOption) {
    auto stack = std::make_unique<ProbeStack>();
    const std::string value = probe != nullptr ? probe : "";
    // How the messages name the value and its rule.
    const std::string shown = (fromOption ? "--probe " : "WEXEL_PROBE=") + Shown(value);
    const std::string forms =
        std::string(fromOption ? "--probe must be " : "WEXEL_PROBE must be unset, ") + kProbeForms;
    if (value.empty() || value == "ftdi") {
        stack->link = MakeDriverUsbLink("");
    } else if (value.rfind("ftdi:serial=", 0) == 0 && value.size() > 12) {
        // The prefix has 12 characters, so "ftdi:serial=WX0042" yields "WX0042"; a bare
        // "ftdi:serial=" fails the size test and ends as not understood.
        stack->link = MakeDriverUsbLink(value.substr(12));
    } else if (value == "ftcjtag") {
        std::string loadError;
        stack->vendor = LoadVendorJtagLibrary(&loadError);
        if (stack->vendor == nullptr) {
            *err = shown + ": " + Shown(loadError) + "; " + forms;
            return nullptr;
        }
    } else if (value == "sim" || value.rfind("sim:", 0) == 0) {
        std::string simError;
        // "sim" and "sim:" both pass an empty text; "sim:qm512" passes "qm512".
        std::unique_ptr<sim::SimUsbLink> simLink =
            sim::MakeSimUsbLink(value.size() > 4 ? value.substr(4) : "", &simError);
        if (simLink == nullptr) {
            *err = shown + ": " + Shown(simError);
            return nullptr;
        }
        stack->link = std::move(simLink);
    } else {
        *err = shown + " is not understood; " + forms;
        return nullptr;
    }
    // The vendor branch leaves link null and so gets no MPSSE layer.
    if (stack->link != nullptr) {
        stack->mpsse = std::make_unique<MpsseProbeLibrary>(*stack->link);
    }

    if (trace != nullptr && trace[0] != '\0') {
        // Binary: each line ends in "\n" on every platform. Only a regular
        // file: a FIFO nobody reads would hang start-up, a device eat lines.
        std::string why;
        stack->traceFile = CreateRegularFileStream(trace, &why);
        if (stack->traceFile == nullptr) {
            *err = "WEXEL_TRACE=" + Shown(trace) + ": " + Shown(why) +
                   "; WEXEL_TRACE must name a regular file that can be written";
            return nullptr;
        }
        stack->trace = std::make_unique<TraceProbeLibrary>(stack->base(), stack->traceFile,
                                                           "WEXEL_TRACE=" + Shown(trace));
    }
    // Has to follow the trace step, so that lower() is asked once the trace layer, if wanted, is
    // in place.
    stack->interruptible = std::make_unique<InterruptibleProbeLibrary>(stack->lower());
    return stack;
}

std::unique_ptr<ProbeStack> ChooseProbe(const char* probeOption, std::string* err) {
    if (probeOption != nullptr) {
        // WEXEL_PROBE is not read on this path, so a bad value in it cannot stop a start that
        // gives --probe.
        return ChooseProbeFrom(probeOption, std::getenv("WEXEL_TRACE"), err, true);
    }
    return ChooseProbeFrom(std::getenv("WEXEL_PROBE"), std::getenv("WEXEL_TRACE"), err);
}
