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
GdbAnswer GdbQuerySupported(GdbSession& s, GdbTransport& t, std::string_view features);
GdbAnswer GdbQueryStartNoAckMode(GdbSession& s, GdbTransport& t, std::string_view);
GdbAnswer GdbQueryAttached(GdbSession& s, GdbTransport& t, std::string_view);
GdbAnswer GdbQueryCurrentThread(GdbSession& s, GdbTransport& t, std::string_view);
GdbAnswer GdbQueryFirstThreads(GdbSession& s, GdbTransport& t, std::string_view);
GdbAnswer GdbQueryMoreThreads(GdbSession& s, GdbTransport& t, std::string_view);
GdbAnswer GdbQueryCrc(GdbSession& s, GdbTransport& t, std::string_view args);
GdbAnswer GdbQueryFeatures(GdbSession& s, GdbTransport& t, std::string_view args);
GdbAnswer GdbQueryThreads(GdbSession& s, GdbTransport& t, std::string_view args);
GdbAnswer GdbQueryMonitor(GdbSession& s, GdbTransport& t, std::string_view hex);
GdbAnswer GdbQueryContinueActions(GdbSession& s, GdbTransport& t, std::string_view);
GdbAnswer GdbQueryResume(GdbSession& s, GdbTransport& t, std::string_view actions);
GdbAnswer GdbQueryRun(GdbSession& s, GdbTransport& t, std::string_view);
GdbAnswer GdbQueryKill(GdbSession& s, GdbTransport& t, std::string_view);
GdbAnswer GdbQueryAttach(GdbSession& s, GdbTransport& t, std::string_view);
