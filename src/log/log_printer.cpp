#include "log/log_printer.h"

#include <cstdio>

#include "base/events.h"

std::string LogPrinter::Escape(std::string_view bytes) {
    std::string out;
    for (char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        if (heldCr_) {
            heldCr_ = false;
            if (b == '\n') {
                out += '\n';
                continue;
            }
            out += "\\x0d";
        }
        if (b == '\r') {
            heldCr_ = true;
        } else if (b == '\\') {
            out += "\\\\";
        } else if (b == '\n' || b == '\t' || (b >= 0x20 && b < 0x7f)) {
            out += ch;
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", b);
            out += hex;
        }
    }
    return out;
}

void LogPrinter::Chunk(std::string_view bytes) {
    std::string text = Escape(bytes);
    if (text.empty()) {
        return;
    }
    lineOpen_ = text.back() != '\n';
    Event e("log", text);
    e.textInJson = false;
    e.Add("channel", 0).Add("text", text).Add("bytes", static_cast<uint64_t>(bytes.size()));
    Report(e);
}

void LogPrinter::Lost(uint32_t bytes) {
    if (bytes == 0) {
        return;
    }
    Finish();
    Event e("log_lost", "[log: " + std::to_string(bytes) + " bytes lost]\n");
    e.textInJson = false;
    e.Add("channel", 0).Add("bytes", bytes);
    Report(e);
}

void LogPrinter::Found(uint32_t address) {
    char text[48];
    std::snprintf(text, sizeof text, "[log: control block at 0x%08x]\n",
                  static_cast<unsigned>(address));
    Event e("log_found", text);
    e.textInJson = false;
    e.Add("address", address);
    Report(e);
}

void LogPrinter::Finish() {
    if (heldCr_) {
        heldCr_ = false;
        Event e("log", "\\x0d");
        e.textInJson = false;
        e.Add("channel", 0).Add("text", "\\x0d").Add("bytes", uint64_t{1});
        Report(e);
        lineOpen_ = true;
    }
    if (lineOpen_) {
        // The console's line end after a line the target left open: no
        // bytes of the log, nothing in JSON.
        Event e("log", "\n");
        e.textInJson = false;
        Report(e);
        lineOpen_ = false;
    }
}
