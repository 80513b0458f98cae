// CJtag_v3: the third-generation debug-port protocol (kolt, dummy). Every
// frame, register and algorithm is the second generation's; only the command
// that leaves processor debug mode differs: 0x08 instead of 0x18, for the
// direct scan (ExitDebug) and the queued one (QueueExitDebug) alike.
#pragma once

#include "jtag/jtag_v2.h"

class CJtag_v3 : public CJtag_v2 {
public:
    explicit CJtag_v3(ProbeLibrary& library);
};
