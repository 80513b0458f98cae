// An environment variable's or option's value as it may appear inside a
// one-line start-up message: control characters (a line end above all) and
// backslashes escaped.
#pragma once

#include <string>

std::string ShownValue(const std::string& value);
