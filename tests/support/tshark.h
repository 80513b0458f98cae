// Wireshark's command-line reader, the judge of the captures the libusb
// stand-in writes.
#pragma once

#include <string>

// Runs "tshark ARGS"; its standard output (empty when it is missing).
std::string Tshark(const std::string& args);
