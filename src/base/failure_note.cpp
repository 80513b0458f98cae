/*
 * Holds one failure note as two process-wide strings, each keeping its first text until cleared or
 * restored; reading leaves them in place.
 */
#include "base/failure_note.h"

namespace {

std::string g_text;
std::string g_cause;
uint64_t g_usbFailures = 0;

}  // namespace

void ClearFailureNote() {
    g_text.clear();
    g_cause.clear();
}

void NoteProbeFailure(const std::string& text) {
    if (g_text.empty()) {
        g_text = text;
    }
}

void NoteUsbCause(const std::string& cause) {
    // Counted even when the cause below is dropped as a repeat.
    ++g_usbFailures;
    if (g_cause.empty()) {
        g_cause = cause;
    }
}

uint64_t UsbFailureCount() {
    return g_usbFailures;
}

std::string FailureNoteLine() {
    if (g_text.empty() && g_cause.empty()) {
        return "";
    }
    if (g_cause.empty()) {
        return g_text;
    }
    if (g_text.empty()) {
        return "Error : USB - " + g_cause;
    }
    return g_text + " (USB: " + g_cause + ")";
}

FailureNoteMark MarkFailureNote() {
    return {g_text, g_cause};
}

void RestoreFailureNote(const FailureNoteMark& mark) {
    // Empty marked strings reopen the slots for a later failure; the USB count is not rewound.
    g_text = mark.text;
    g_cause = mark.cause;
}
