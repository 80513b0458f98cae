/*
 * Switches where a session's events go, and keeps a per-thread pointer to the session that runs,
 * which nested scopes must restore in reverse order.
 */
#include "base/session_core.h"

namespace {

thread_local SessionCore* t_current = nullptr;

}  // namespace

SessionCore::SessionCore() : console_(stdio_), printer_(&console_), sink_(&console_) {}

SessionCore::~SessionCore() = default;

EventSink* SessionCore::ExchangeSink(EventSink* sink) {
    EventSink* was = sink_;
    sink_ = sink != nullptr ? sink : printer_;
    return was;
}

void SessionCore::SetPrinter(EventSink* printer) {
    EventSink* next = printer != nullptr ? printer : &console_;
    // Only a sink that is the old printer is swapped; a holder or redirect stays in place.
    if (sink_ == printer_) {
        sink_ = next;
    }
    printer_ = next;
}

SessionCore& CurrentSessionCore() {
    return t_current != nullptr ? *t_current : DefaultSessionCore();
}

SessionScope::SessionScope(SessionCore& session) : outer_(t_current) {
    t_current = &session;
}

SessionScope::~SessionScope() {
    t_current = outer_;
}
