#include "jtag/jtag_v3.h"

namespace {

constexpr uint8_t kCmdExitDebugGen3 = 0x08;

}  // namespace

CJtag_v3::CJtag_v3(ProbeLibrary& library) : CJtag_v2(library, kCmdExitDebugGen3) {}
