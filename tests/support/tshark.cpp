/*
 * Lets the shell run tshark and reads the pipe to its end; args reach the shell as written,
 * quoting included.
 */
#include "support/tshark.h"

#include <cstdio>

std::string Tshark(const std::string& args) {
    const std::string command = "tshark " + args + " 2>/dev/null";
    std::string out;
    if (std::FILE* p = ::popen(command.c_str(), "r")) {
        char buf[4096];
        size_t n = 0;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) {
            out.append(buf, n);
        }
        ::pclose(p);
    }
    return out;
}
