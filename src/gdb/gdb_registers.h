// The register packets "g", "G", "p" and "P" in the session's layout, and
// the target description of the 28-slot layout.
#pragma once

#include <string>
#include <string_view>

#include "gdb/gdb_server.h"

GdbAnswer GdbReadAllRegisters(GdbSession& session, GdbTransport& transport);
// p: the packet text after "G".
GdbAnswer GdbWriteAllRegisters(GdbSession& session, GdbTransport& transport, std::string_view p);
// p: the packet text, "p" or "P" included.
GdbAnswer GdbReadOneRegister(GdbSession& session, GdbTransport& transport, std::string_view p);
GdbAnswer GdbWriteOneRegister(GdbSession& session, GdbTransport& transport, std::string_view p);

// The registers a stop reply carries, so that gdb need not ask "g" after
// the stop: "NN:VVVVVVVV;" for every slot that has a value (slot numbers in
// hex), read now. Empty when they cannot be read.
std::string GdbExpeditedRegisters(GdbSession& session);

// The XML that qXfer:features:read answers for "target.xml": the 28 slots
// by name, in slot order, the PC marked as the code pointer.
const std::string& GdbTargetDescription();
