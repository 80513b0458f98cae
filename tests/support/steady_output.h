// What load, verify and the flash writers print, made steady for a
// comparison: progress lines ("N% (done/total) \r", then a line end) left
// out, the time and rate of the total lines masked.
#pragma once

#include <regex>
#include <string>

inline std::string Steady(const std::string& out) {
    static const std::regex progress(R"((\d+% \(\d+/\d+\) \r)+\n)");
    static const std::regex rate(R"(in \d+\.\d+ s \(\d+\.\d KiB/s\))");
    return std::regex_replace(std::regex_replace(out, progress, ""), rate, "in T s (R KiB/s)");
}
