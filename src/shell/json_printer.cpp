#include "shell/json_printer.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "base/interrupt.h"
#include "commands/session.h"

namespace {

using Json = nlohmann::ordered_json;

Json ToJson(const EventValue& v);

Json ToJson(const EventFields& fields) {
    Json object = Json::object();
    for (const EventField& f : fields) {
        object[f.key] = ToJson(f.value);
    }
    return object;
}

Json ToJson(const EventValue& v) {
    switch (v.kind) {
        case EventValue::Kind::kBool:
            return v.flag;
        case EventValue::Kind::kInt:
            return v.signedValue;
        case EventValue::Kind::kUnsigned:
            return v.unsignedValue;
        case EventValue::Kind::kDouble:
            return v.real;
        case EventValue::Kind::kString:
            return v.text;
        case EventValue::Kind::kStrings:
            return v.texts;
        case EventValue::Kind::kNumbers:
            return v.numbers;
        case EventValue::Kind::kObjects: {
            Json list = Json::array();
            for (const EventFields& object : *v.objects) {
                list.push_back(ToJson(object));
            }
            return list;
        }
    }
    return nullptr;
}

// A text as the console shows it, without the line end and progress's "\r".
std::string Trimmed(const std::string& text) {
    size_t end = text.size();
    while (end > 0 && (text[end - 1] == '\n' || text[end - 1] == '\r' || text[end - 1] == ' ')) {
        --end;
    }
    size_t begin = 0;
    while (begin < end && (text[begin] == '\r' || text[begin] == '\t')) {
        ++begin;
    }
    return text.substr(begin, end - begin);
}

// One object as one line, flushed. Bytes that are not UTF-8 (a chip's line,
// a file name) become U+FFFD; control characters are escaped: a line is
// always one object.
void Emit(std::FILE* out, const Json& object) {
    const std::string line = object.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
    std::fwrite(line.data(), 1, line.size(), out);
    std::fflush(out);
}

}  // namespace

JsonPrinter::JsonPrinter(std::FILE* out) : out_(out), start_(std::chrono::steady_clock::now()) {}

double JsonPrinter::Now() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

void JsonPrinter::Write(const char* type, const EventFields& fields) {
    Json object;
    object["event"] = type;
    object["t"] = Now();
    for (const EventField& f : fields) {
        object[f.key] = ToJson(f.value);
    }
    Emit(out_, object);
}

void JsonPrinter::Report(const Event& e) {
    if (e.type == event::kMessage) {
        Message(e);
    } else if (e.type == event::kProgress) {
        Progress(e);
    } else if (e.type == event::kProgressEnd) {
        // The console's line end after "\r" lines: nothing here.
    } else if (e.type == event::kCommandStart) {
        running_.emplace_back();
        Write(e.type, e.fields);
        KeepLastWords();
    } else if (e.type == event::kCommand) {
        CommandEnd(e);
    } else {
        if (e.fields.empty() && !e.textInJson) {
            return;  // the console's alone (a line end after a log's open line)
        }
        if (e.type == event::kEnd) {
            FlushLines(0, true);
            FlushLines(1, true);
        }
        if (!running_.empty() &&
            (e.type == event::kFailure || e.type == event::kMismatch)) {
            Running& r = running_.back();
            if (r.failureText.empty()) {
                r.failureText = Trimmed(e.text);
                r.failureFields = e.fields;
            }
        }
        EventFields fields = e.fields;
        if (!e.text.empty() && e.textInJson) {
            fields.push_back({"text", Trimmed(e.text)});
        }
        Write(e.type, fields);
    }
}

bool JsonPrinter::RelayUnitObject(std::string_view line, const std::string& serial,
                                  std::string* failure) {
    Json in = Json::parse(line.begin(), line.end(), nullptr, false);
    if (!in.is_object() || !in.contains("event") || !in["event"].is_string()) {
        return false;
    }
    if (in["event"] == "command" && in.value("ok", true) == false) {
        const std::string cause = in.value("cause", std::string());
        *failure = cause.empty() ? in.value("note", std::string()) : cause;
    }
    // A unit's own start and end are its, not the run's: the run has one
    // start and one end.
    std::string type = in["event"].get<std::string>();
    if (type == "start" || type == "end") {
        type = "unit_" + type;
    }
    Json object;
    object["event"] = type;
    object["t"] = Now();
    object["serial"] = serial;
    for (auto& [key, value] : in.items()) {
        if (key == "t") {
            object["unit_t"] = value;
        } else if (key != "event" && key != "serial") {
            object[key] = value;
        }
    }
    Emit(out_, object);
    return true;
}

void JsonPrinter::KeepLastWords() {
    // A second Ctrl-C ends the program from its handler: the command that
    // runs is then a failed one, the status 130.
    const auto t = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start_);
    const std::string tail = ",\"ok\":false,\"failed\":" + std::to_string(FailedCommandCount() + 1) +
                             ",\"status\":130,\"cause\":\"Ctrl-C twice\"}\n";
    SetLastWords("{\"event\":\"end\",\"t\":", t.count(), tail.c_str());
}

void JsonPrinter::Message(const Event& e) {
    const int stream = e.toStandardError ? 1 : 0;
    pending_[stream] += e.text;
    FlushLines(stream, false);
}

void JsonPrinter::FlushLines(int stream, bool final) {
    std::string& text = pending_[stream];
    size_t from = 0;
    for (;;) {
        const size_t end = text.find('\n', from);
        if (end == std::string::npos && !(final && from < text.size())) {
            break;
        }
        std::string line =
            text.substr(from, end == std::string::npos ? std::string::npos : end - from);
        from = end == std::string::npos ? text.size() : end + 1;
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (!running_.empty() && stream == 0 && !line.empty()) {
            running_.back().lineBefore = running_.back().lastLine;
            running_.back().lastLine = line;
        }
        EventFields fields{{"text", line}};
        if (stream == 1) {
            fields.push_back({"stream", "stderr"});
        }
        Write(event::kMessage, fields);
    }
    text.erase(0, from);
}

void JsonPrinter::Progress(const Event& e) {
    const EventValue* op = e.Find("op");
    const EventValue* done = e.Find("done");
    const EventValue* total = e.Find("total");
    if (op == nullptr || done == nullptr || total == nullptr) {
        Write(e.type, {{"text", Trimmed(e.text)}});  // a progress line without figures
        return;
    }
    // At most one event per percent of each operation.
    const uint64_t all = total->unsignedValue;
    const int percent = all == 0 ? 100 : int(done->unsignedValue * 100 / all);
    const auto shown = shownPercent_.try_emplace(op->text, -1).first;
    if (percent < shown->second) {
        shown->second = -1;  // a new run of the same operation
    }
    if (percent == shown->second) {
        return;
    }
    shown->second = percent;
    if (percent >= 100) {
        shownPercent_.erase(shown);
    }
    Write(e.type, e.fields);
}

void JsonPrinter::CommandEnd(const Event& e) {
    FlushLines(0, true);
    Running r;
    if (!running_.empty()) {
        r = std::move(running_.back());
        running_.pop_back();
    }
    EventFields fields;
    EventFields noted;
    for (const EventField& f : e.fields) {
        if (f.key != event::kNoteFields) {
            fields.push_back(f);
        } else if (f.value.objects != nullptr && !f.value.objects->empty()) {
            noted = f.value.objects->front();
        }
    }
    const EventValue* ok = e.Find("ok");
    if (ok != nullptr && !ok->flag && e.Find("cause") == nullptr) {
        // The failure's own words, else the command's last line (the probe's
        // note, which the shell shows last, goes in a field of its own).
        const EventValue* note = e.Find("note");
        std::string cause = r.failureText;
        if (cause.empty()) {
            cause = note != nullptr && r.lastLine == note->text ? r.lineBefore : r.lastLine;
        }
        if (cause.empty() && note != nullptr) {
            cause = note->text;
        }
        fields.push_back({"cause", cause});
        for (const EventField& f : r.failureFields) {
            fields.push_back(f);
        }
    }
    // The note's fields beside them, unless the failure's own use one of
    // their names (a sector's address): the failure's stand, and the note's
    // would describe something else under the same names. The USB cause has
    // a name of its own.
    const auto taken = [&fields](const std::string& key) {
        return std::any_of(fields.begin(), fields.end(),
                           [&key](const EventField& f) { return f.key == key; });
    };
    const bool clash = std::any_of(noted.begin(), noted.end(), [&](const EventField& f) {
        return f.key != "usb_cause" && taken(f.key);
    });
    for (const EventField& f : noted) {
        if ((!clash || f.key == "usb_cause") && !taken(f.key)) {
            fields.push_back(f);
        }
    }
    Write(e.type, fields);
}
