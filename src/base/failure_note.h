// The probe's own account of why the command now running failed. The probe
// driver notes each failed library call in words, the MPSSE layer the USB
// cause under it; the shell prints the note once, just before it reports the
// failure, so that "Failed to open target" comes with its reason. The first
// note of a command is kept: later failures are usually its consequences.
#pragma once

#include <cstdint>
#include <string>

#include "base/events.h"

void ClearFailureNote();
// "Error : Status Code(N) - text" or another one-line account; fields name
// what it says for --json (a bus refusal's address and answer), kept with
// the text they describe.
void NoteProbeFailure(const std::string& text, EventFields fields = {});
// What the USB link said (no permission, device gone, time-out...).
void NoteUsbCause(const std::string& cause);
// How many USB failures the session noted since it started (never reset):
// work that goes on past a failed transfer by design (the flash writers'
// queue runs) compares it before and after to know.
uint64_t UsbFailureCount();
// The note as one line, or empty when nothing was noted.
std::string FailureNoteLine();
// What the note says as fields: those of the probe's account, and the USB
// cause as "usb_cause". Empty when nothing was noted.
EventFields FailureNoteFields();

// The note as it stood at one point. A poller that expects refusals (a busy
// flash answers no acknowledgement until it is ready) takes back what its
// polls noted once one succeeds, so that they never explain a later failure.
struct FailureNoteMark {
    std::string text;
    EventFields fields;
    std::string cause;
};
FailureNoteMark MarkFailureNote();
void RestoreFailureNote(const FailureNoteMark& mark);
