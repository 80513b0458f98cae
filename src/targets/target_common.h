// Bodies every target shares around the probe connection: the ID line, the
// open-and-identify sequence and the shared Close.
#pragma once

#include <cstdint>

#include "chips/chip_table.h"
#include "probe/wexel_driver.h"
#include "targets/target_base.h"

// "JTAG Device ID(...):version(...),PartNum(...),M-ID(...),JTAG(...)\r\n".
void PrintIdCodeLine(uint32_t id);

// OpenProbe, clock divisor, the chip found on the JTAG chain by targetIdCode
// (the devices beside it kept in BYPASS), ID code read and check against
// targetIdCode, with the divisor and the ID line's policy of the target's
// chip row. A mismatch closes the probe and prints "Device ID is not match"
// and the ID read beside the one expected; a match drives high pin 1 low
// (target attached).
bool OpenWithIdCheck(CWexelDriver& probe, const CTargetBase& target);

// A target's fields from its chip's row: name, description, ID code,
// whether it has flash, and the row itself.
void DescribeTarget(CTargetBase& target, const ChipDescription& chip);

// High pin 1 back high (a failure only records the error text), then
// CloseProbe; returns CloseProbe's result.
bool CloseTargetProbe(CWexelDriver& probe);
