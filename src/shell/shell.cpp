#include "shell/shell.h"

int RunShell(int, char**) { return 0; }
