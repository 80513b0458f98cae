/*
 * Keeps one text with its fields and one USB cause in the current session core; each is filled
 * independently by its first non-empty note, and they are joined only on reading.
 */
#include "base/failure_note.h"

#include <utility>

#include "base/session_core.h"

namespace {

FailureNoteState& Note() {
    return CurrentSessionCore().failureNote;
}

}  // namespace

void ClearFailureNote() {
    Note().text.clear();
    Note().fields.clear();
    Note().cause.clear();
}

void NoteProbeFailure(const std::string& text, EventFields fields) {
    if (Note().text.empty()) {
        Note().text = text;
        Note().fields = std::move(fields);
    }
}

void NoteUsbCause(const std::string& cause) {
    // Counted before the test, so a failure whose cause is dropped still raises the total.
    ++Note().usbFailures;
    if (Note().cause.empty()) {
        Note().cause = cause;
    }
}

uint64_t UsbFailureCount() {
    return Note().usbFailures;
}

std::string FailureNoteLine() {
    if (Note().text.empty() && Note().cause.empty()) {
        return "";
    }
    if (Note().cause.empty()) {
        return Note().text;
    }
    if (Note().text.empty()) {
        return "Error : USB - " + Note().cause;
    }
    // With text "A" and cause "B" this gives "A (USB: B)".
    return Note().text + " (USB: " + Note().cause + ")";
}

EventFields FailureNoteFields() {
    // A copy, so repeated calls never pile up usb_cause entries in the note.
    EventFields fields = Note().fields;
    if (!Note().cause.empty()) {
        fields.push_back({"usb_cause", Note().cause});
    }
    return fields;
}

FailureNoteMark MarkFailureNote() {
    return {Note().text, Note().fields, Note().cause};
}

// The USB failure count is not part of the mark and keeps its value.
void RestoreFailureNote(const FailureNoteMark& mark) {
    Note().text = mark.text;
    Note().fields = mark.fields;
    Note().cause = mark.cause;
}
