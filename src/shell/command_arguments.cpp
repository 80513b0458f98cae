#include "shell/command_arguments.h"

#include <algorithm>
#include <string>

ArgumentKind KindOfUsageWord(const char* word) {
    const std::string w = word;
    // Upper case only: "Writefile", the usage's own command word, is no file.
    if (w.find("FILE") != std::string::npos) {
        return ArgumentKind::kFile;
    }
    if (w.find("TARGET") != std::string::npos) {
        return ArgumentKind::kTarget;
    }
    if (w.find("COMMAND") != std::string::npos) {
        return ArgumentKind::kCommand;
    }
    if (w.find("PROBE") != std::string::npos) {
        return ArgumentKind::kProbe;
    }
    return ArgumentKind::kOther;
}

ArgumentKind ArgumentKindOf(const CommandEntry& entry, int index) {
    const std::string usage = entry.usage;
    int word = 0;
    size_t p = 0;
    while (p < usage.size()) {
        p = usage.find_first_not_of(" \t[]", p);
        if (p == std::string::npos) {
            break;
        }
        const size_t end = std::min(usage.find_first_of(" \t", p), usage.size());
        if (word == index) {
            return KindOfUsageWord(usage.substr(p, end - p).c_str());
        }
        ++word;
        p = end;
    }
    return ArgumentKind::kOther;
}
