// The packets named by a word rather than a letter (q..., Q..., v...), one
// row each: a new one is a row of kGdbNamedPackets and a handler, and
// qSupported offers what its row says.
#pragma once

#include <string_view>

#include "gdb/gdb_server.h"

struct GdbNamedPacket {
    // The packet's name: the text it starts with, followed in the packet by
    // its end or by ':', ';' or ','.
    std::string_view name;
    // Gets the text after the name and its separator.
    GdbPacketHandler handler;
    // What qSupported offers for it, or null.
    const char* supported = nullptr;
    // Offered only with the server's own register layout, whose target
    // description it serves.
    bool ownLayoutOnly = false;
};

// The row for a packet, or null.
const GdbNamedPacket* GdbFindNamedPacket(std::string_view packet);
