#include "commands/banner.h"

#include "base/output.h"

#ifndef WEXEL_VERSION
#define WEXEL_VERSION "0.0.0"
#endif
#ifndef WEXEL_BUILD_TYPE
#define WEXEL_BUILD_TYPE "unknown"
#endif
#ifndef WEXEL_COMPILER
#define WEXEL_COMPILER "unknown compiler"
#endif

void PrintBanner() {
    OutLine("WexelMan " WEXEL_VERSION " - JTAG debugger and flash programmer for the Wexel probe");
    OutLine("Built " __DATE__ " " __TIME__ ", " WEXEL_COMPILER ", " WEXEL_BUILD_TYPE);
}
