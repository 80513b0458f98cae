#include <signal.h>
#include <unistd.h>

#include "base/console.h"

void PrepareStandardStreams() {
    // A write past the file-size limit (ulimit -f) then fails with EFBIG and
    // is reported as any failed write (a host file, the trace), instead of
    // SIGXFSZ ending the program.
    ::signal(SIGXFSZ, SIG_IGN);
}

bool StandardInputIsTerminal() {
    return ::isatty(STDIN_FILENO) != 0;
}

bool StandardOutputIsTerminal() {
    return ::isatty(STDOUT_FILENO) != 0;
}
