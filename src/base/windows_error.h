// Windows only: the system's text for an error code, as one line.
#pragma once

#include <string>

std::string WindowsErrorText(unsigned long code);
