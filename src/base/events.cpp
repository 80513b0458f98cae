#include "base/events.h"

#include "base/session_core.h"

EventValue::EventValue(std::vector<EventFields> v)
    : kind(Kind::kObjects),
      objects(std::make_shared<const std::vector<EventFields>>(std::move(v))) {}

const EventValue* Event::Find(std::string_view key) const {
    for (const EventField& f : fields) {
        if (f.key == key) {
            return &f.value;
        }
    }
    return nullptr;
}

void Report(const Event& e) {
    CurrentSessionCore().sink().Report(e);
}

void ReportProgress(const char* operation, uint64_t done, uint64_t total, std::string text) {
    SessionCore& session = CurrentSessionCore();
    if (session.quietProgress) {
        return;
    }
    Event e(event::kProgress, std::move(text));
    e.Add("op", operation).Add("done", done).Add("total", total);
    session.sink().Report(e);
}

HeldEvents::HeldEvents() : outer_(CurrentSessionCore().ExchangeSink(this)) {}

HeldEvents::~HeldEvents() {
    if (holding_) {
        CurrentSessionCore().ExchangeSink(outer_);
    }
}

void HeldEvents::Report(const Event& e) {
    if (!holding_ || e.toStandardError) {
        outer_->Report(e);
        return;
    }
    if (e.type == event::kProgress) {
        return;
    }
    held_.push_back(e);
}

void HeldEvents::Release() {
    if (!holding_) {
        return;
    }
    holding_ = false;
    CurrentSessionCore().ExchangeSink(outer_);
    for (const Event& e : held_) {
        outer_->Report(e);
    }
    held_.clear();
}
