// Bodies every target shares around the probe connection: the ID line, the
// open-and-identify sequence and the shared Close.
#pragma once

#include <cstdint>

#include "probe/wexel_driver.h"

// "JTAG Device ID(...):version(...),PartNum(...),M-ID(...),JTAG(...)\r\n".
void PrintIdCodeLine(uint32_t id);

// When the ID line is printed by OpenWithIdCheck.
enum class IdLine {
    kAlways,      // tovra2, qm512
    kOnMismatch,  // fesk, kolt
};

// OpenProbe, clock divisor, the chip found on the JTAG chain (the devices
// beside it kept in BYPASS), ID code read and check. A mismatch closes the
// probe and prints "Device ID is not match" and the ID read beside the one
// expected; a match drives high pin 1 low
// (target attached).
bool OpenWithIdCheck(CWexelDriver& probe, uint32_t expectedId, uint32_t divisor, IdLine idLine);

// High pin 1 back high (a failure only records the error text), then
// CloseProbe; returns CloseProbe's result.
bool CloseTargetProbe(CWexelDriver& probe);
