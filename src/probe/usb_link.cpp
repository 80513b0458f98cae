/*
 * Builds the failure text for a serial number that was not found, quoting each serial number in
 * found once, in order of first appearance.
 */
#include "probe/usb_link.h"

#include <algorithm>

std::string NoSuchSerialText(const std::string& wanted, const std::vector<std::string>& found) {
    std::string text = std::string(kUsbNoSuchSerial) + " \"" + wanted + "\" is attached";
    if (found.empty()) {
        return text + " (no FT2232H is)";
    }
    text += " (serial numbers found:";
    std::vector<std::string> shown;
    for (const std::string& serial : found) {
        // Repeats are dropped: X, X, Y is shown as "X", "Y".
        if (std::find(shown.begin(), shown.end(), serial) == shown.end()) {
            text += (shown.empty() ? " \"" : ", \"") + serial + "\"";
            shown.push_back(serial);
        }
    }
    return text + ")";
}
