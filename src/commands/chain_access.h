// The probe connection for work on the whole JTAG chain (scan_chain, svf):
// the connected target's, which stays connected, or one opened for the
// command and closed after it, at 3 MHz.
#pragma once

#include <memory>

#include "probe/wexel_driver.h"
#include "targets/target_base.h"

class ChainAccess {
public:
    ChainAccess() = default;
    ChainAccess(const ChainAccess&) = delete;
    ChainAccess& operator=(const ChainAccess&) = delete;
    // Closes a connection of its own.
    ~ChainAccess();

    // False after a line saying why (inside a debugger session, no probe).
    bool Open(const char* word);
    CWexelDriver& probe() { return *probe_; }
    // The connected target, or null.
    CTargetBase* target() const { return target_; }
    // After scans that reset the chain: the connected chip's debug port
    // selected again, which also puts the devices beside it back in BYPASS.
    bool Restore();

private:
    CTargetBase* target_ = nullptr;
    CWexelDriver* probe_ = nullptr;
    std::unique_ptr<CWexelDriver> own_;
};
