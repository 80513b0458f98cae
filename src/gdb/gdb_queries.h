// The packet table: every packet kind the server answers, one row each, and
// the classifier that finds a packet's row. Named packets (q..., Q...,
// v...) are rows whose name is a word; the flash packets rows whose name is
// the packet's start; the rest rows of one letter. A new packet is a row and
// a handler; qSupported offers what the rows say.
#pragma once

#include <span>
#include <string_view>

#include "gdb/gdb_server.h"

struct GdbPacketRow {
    enum class Match {
        kPrefix,  // the packet starts with the name; the rest is the argument
        kExact,   // the packet is the name
        kNamed,   // the name, then the end or ':', ';' or ','; the argument after that
        kLetter,  // the packet's first character; the argument is the whole packet
    };
    Match match;
    std::string_view name;
    GdbPacketHandler handler;
    // What qSupported offers for it, or null.
    const char* supported = nullptr;
    // Offered only with the server's own register layout, whose target
    // description it serves.
    bool ownLayoutOnly = false;
};

// Every row, in the order they are tried.
std::span<const GdbPacketRow> GdbPacketTable();

// The row for a packet and its argument, or null (an empty or unknown
// packet: the empty reply).
const GdbPacketRow* GdbClassifyPacket(std::string_view packet, std::string_view* argument);

// The named packets' handlers (gdb_queries.cpp).
GdbNext GdbQuerySupported(GdbSession& s, GdbTransport& t, std::string_view features);
GdbNext GdbQueryStartNoAckMode(GdbSession& s, GdbTransport& t, std::string_view);
GdbNext GdbQueryAttached(GdbSession& s, GdbTransport& t, std::string_view);
GdbNext GdbQueryCurrentThread(GdbSession& s, GdbTransport& t, std::string_view);
GdbNext GdbQueryFirstThreads(GdbSession& s, GdbTransport& t, std::string_view);
GdbNext GdbQueryMoreThreads(GdbSession& s, GdbTransport& t, std::string_view);
GdbNext GdbQueryCrc(GdbSession& s, GdbTransport& t, std::string_view args);
GdbNext GdbQueryFeatures(GdbSession& s, GdbTransport& t, std::string_view args);
GdbNext GdbQueryThreads(GdbSession& s, GdbTransport& t, std::string_view args);
GdbNext GdbQueryMonitor(GdbSession& s, GdbTransport& t, std::string_view hex);
GdbNext GdbQueryContinueActions(GdbSession& s, GdbTransport& t, std::string_view);
GdbNext GdbQueryResume(GdbSession& s, GdbTransport& t, std::string_view actions);
GdbNext GdbQueryRun(GdbSession& s, GdbTransport& t, std::string_view);
GdbNext GdbQueryKill(GdbSession& s, GdbTransport& t, std::string_view);
GdbNext GdbQueryAttach(GdbSession& s, GdbTransport& t, std::string_view);
