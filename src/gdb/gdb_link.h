// The byte connection to one debugger. The transport speaks the protocol over
// it; the platform's sockets sit behind it (gdb_socket_posix.cpp today, a
// Winsock unit on Windows), and tests feed it bytes from memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

constexpr long kGdbLinkInterrupted = -2;

class GdbLink {
public:
    virtual ~GdbLink() = default;
    // Blocks until bytes arrive: their count (1..size), 0 when the peer
    // closed the connection, -1 on an error (LastError), kGdbLinkInterrupted
    // when Ctrl-C at the console cut the wait short.
    virtual long Receive(uint8_t* buffer, size_t size) = 0;
    // Sends all bytes; false on an error (LastError).
    virtual bool Send(const uint8_t* data, size_t size) = 0;
    // Waits at most timeoutMs for input: 1 when some is there, 0 when none
    // came (or a signal cut the wait short), -1 on an error.
    virtual int WaitReadable(int timeoutMs) = 0;
    // The platform's code for the last failed call.
    virtual int LastError() const = 0;
    virtual void Close() = 0;
};

// Where the listener is opened: a numeric IPv4 address and a port.
struct GdbEndpoint {
    std::string address = "127.0.0.1";
    uint16_t port = 0;
};

// True when text is a numeric IPv4 address ("127.0.0.1", "0.0.0.0").
bool GdbIsIpv4Address(const std::string& text);

// Opens a listener on the endpoint, accepts exactly one connection and closes
// the listener. Null on failure, with the platform's error code left for
// PrintSystemError (EINTR when Ctrl-C ended the wait for a debugger). onListening runs once the
// listener is open (tests learn the port of endpoint port 0 from it).
std::unique_ptr<GdbLink> GdbAcceptOne(const GdbEndpoint& endpoint,
                                      void (*onListening)(uint16_t port, void* context),
                                      void* context);
