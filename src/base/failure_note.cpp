#include "base/failure_note.h"

#include "base/session_core.h"

namespace {

FailureNoteState& Note() {
    return CurrentSessionCore().failureNote;
}

}  // namespace

void ClearFailureNote() {
    Note().text.clear();
    Note().cause.clear();
}

void NoteProbeFailure(const std::string& text) {
    if (Note().text.empty()) {
        Note().text = text;
    }
}

void NoteUsbCause(const std::string& cause) {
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
    return Note().text + " (USB: " + Note().cause + ")";
}

FailureNoteMark MarkFailureNote() {
    return {Note().text, Note().cause};
}

void RestoreFailureNote(const FailureNoteMark& mark) {
    Note().text = mark.text;
    Note().cause = mark.cause;
}
