#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>

#include "base/console.h"

void PrepareStandardStreams() {
    // Input too: in text mode a Ctrl-Z byte would end piped input early. The
    // line reader drops the "\r" of a "\r\n" itself.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}

bool StandardInputIsTerminal() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

bool StandardOutputIsTerminal() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}
