// What the program reports, as events. The work (commands, the flash engine,
// the chips, the GDB server) reports into the current session's sink; the
// printers on it render the events: the console printer as the program's
// lines, byte for byte, the JSON printer as one object per event.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct EventField;
using EventFields = std::vector<EventField>;

// A field's value: a number, a flag, a text, a list of texts or a list of
// objects (the devices of a JTAG chain).
struct EventValue {
    enum class Kind { kBool, kInt, kUnsigned, kDouble, kString, kStrings, kNumbers, kObjects };
    Kind kind = Kind::kString;
    bool flag = false;
    int64_t signedValue = 0;
    uint64_t unsignedValue = 0;
    double real = 0;
    std::string text;
    std::vector<std::string> texts;
    std::vector<uint64_t> numbers;
    // Shared, so that this type needs EventField complete only where a list
    // of objects is made (events.cpp); an event is copied when it is held.
    std::shared_ptr<const std::vector<EventFields>> objects;

    EventValue() = default;
    EventValue(bool v) : kind(Kind::kBool), flag(v) {}
    EventValue(int v) : kind(Kind::kInt), signedValue(v) {}
    EventValue(long v) : kind(Kind::kInt), signedValue(v) {}
    EventValue(long long v) : kind(Kind::kInt), signedValue(v) {}
    EventValue(unsigned v) : kind(Kind::kUnsigned), unsignedValue(v) {}
    EventValue(unsigned long v) : kind(Kind::kUnsigned), unsignedValue(v) {}
    EventValue(unsigned long long v) : kind(Kind::kUnsigned), unsignedValue(v) {}
    EventValue(double v) : kind(Kind::kDouble), real(v) {}
    EventValue(const char* v) : kind(Kind::kString), text(v) {}
    EventValue(std::string v) : kind(Kind::kString), text(std::move(v)) {}
    EventValue(std::string_view v) : kind(Kind::kString), text(v) {}
    EventValue(std::vector<std::string> v) : kind(Kind::kStrings), texts(std::move(v)) {}
    EventValue(std::vector<uint64_t> v) : kind(Kind::kNumbers), numbers(std::move(v)) {}
    EventValue(std::vector<EventFields> v);
};

struct EventField {
    std::string key;
    EventValue value;
};

// Event types (the "event" field of the JSON objects; the README's table).
// One object each, so that a type is compared by its address.
namespace event {
inline constexpr char kMessage[] = "message";           // a line as the console shows it
inline constexpr char kProgress[] = "progress";         // op, done, total
inline constexpr char kProgressEnd[] = "progress_end";  // a run of progress lines ends
inline constexpr char kCommandStart[] = "command_start";
inline constexpr char kCommand[] = "command";  // a command ended: ok, cause
inline constexpr char kFailure[] = "failure";  // why something failed, with its fields
inline constexpr char kMismatch[] = "mismatch";  // a read-back differs: address, expected, found
inline constexpr char kStart[] = "start";        // the run's first event
inline constexpr char kEnd[] = "end";            // the run's last event
// A field of "command": the probe's note as fields (one object), which the
// JSON printer writes among the command's own.
inline constexpr char kNoteFields[] = "note_fields";
}  // namespace event

struct Event {
    const char* type = event::kMessage;
    // What the console shows for it, exactly (empty: nothing).
    std::string text;
    bool toStandardError = false;
    // Whether --json writes the text too (not for a table of lines whose
    // fields say it all).
    bool textInJson = true;
    EventFields fields;

    Event() = default;
    Event(const char* t, std::string consoleText = {}) : type(t), text(std::move(consoleText)) {}

    Event& Add(std::string key, EventValue value) {
        fields.push_back({std::move(key), std::move(value)});
        return *this;
    }
    // The field's value, or null.
    const EventValue* Find(std::string_view key) const;
};

// Where events go. Printers render them; a holder keeps them back until the
// code that holds them knows whether they are to be shown.
class EventSink {
public:
    virtual ~EventSink() = default;
    virtual void Report(const Event& e) = 0;
};

// Reports into the current session's sink.
void Report(const Event& e);

// A progress step of long work: the operation ("flash", "svf"...), bytes or
// units done and in all, and the console's text ("42% (4096/9752) \r").
// Dropped under --quiet.
void ReportProgress(const char* operation, uint64_t done, uint64_t total, std::string text);

// While one lives, what is reported into the session (but standard-error
// lines) is held back here instead of shown, progress dropped: a caller that
// reports work in its own words (the flash engine calling a chip's erase and
// write operations) lets the chip's lines through only when the operation
// failed, with Release. Nested holders hold in turn.
class HeldEvents : public EventSink {
public:
    HeldEvents();
    ~HeldEvents() override;  // drops what is still held
    HeldEvents(const HeldEvents&) = delete;
    HeldEvents& operator=(const HeldEvents&) = delete;
    void Report(const Event& e) override;
    // Stops holding and passes what was held on.
    void Release();
    const std::vector<Event>& held() const { return held_; }

private:
    std::vector<Event> held_;
    EventSink* outer_;
    bool holding_ = true;
};
