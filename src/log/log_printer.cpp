#include "log/log_printer.h"

#include <cstdio>

#include "base/output.h"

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
    OutText(text);
}

void LogPrinter::Lost(uint32_t bytes) {
    if (bytes == 0) {
        return;
    }
    Finish();
    OutPrintf("[log: %u bytes lost]\n", static_cast<unsigned>(bytes));
}

void LogPrinter::Found(uint32_t address) {
    OutPrintf("[log: control block at 0x%08x]\n", static_cast<unsigned>(address));
}

void LogPrinter::Finish() {
    if (heldCr_) {
        heldCr_ = false;
        OutText("\\x0d");
        lineOpen_ = true;
    }
    if (lineOpen_) {
        OutText("\n");
        lineOpen_ = false;
    }
}
