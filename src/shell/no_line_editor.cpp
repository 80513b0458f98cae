// Builds without libedit read every line as plain standard input.
#include "shell/line_input.h"

std::unique_ptr<LineInput> MakeLineEditor() {
    return nullptr;
}
