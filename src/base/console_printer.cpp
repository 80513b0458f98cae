#include "base/console_printer.h"

#include <cstdio>

void StdioWriter::Write(bool standardError, std::string_view text) {
    if (standardError) {
        std::fflush(stdout);
        std::fwrite(text.data(), 1, text.size(), stderr);
        std::fflush(stderr);
        return;
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

void ConsolePrinter::Report(const Event& e) {
    if (e.type == event::kProgress) {
        writer_.Write(false, e.text);
        progressShown_ = true;
        return;
    }
    if (e.type == event::kProgressEnd) {
        if (progressShown_) {
            progressShown_ = false;
            writer_.Write(false, "\n");
        }
        return;
    }
    if (e.text.empty()) {
        return;
    }
    // Any other text after a progress line ends its run (a caller's own
    // line end, usually).
    if (!e.toStandardError) {
        progressShown_ = false;
    }
    writer_.Write(e.toStandardError, e.text);
}
