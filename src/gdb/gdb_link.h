// The byte connection to one debugger. The transport speaks the protocol over
// it; the platform's sockets sit behind it (gdb_socket_posix.cpp, or the
// Winsock unit on Windows), and tests feed it bytes from memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// Receive's result, and LastError's after a failed Send, when Ctrl-C at the
// console cut the wait short (platform error codes are positive).
constexpr long kGdbLinkInterrupted = -2;

class GdbLink {
public:
    virtual ~GdbLink() = default;
    // Blocks until bytes arrive: their count (1..size), 0 when the peer
    // closed the connection, -1 on an error (LastError), kGdbLinkInterrupted
    // when Ctrl-C at the console cut the wait short.
    virtual long Receive(uint8_t* buffer, size_t size) = 0;
    // Sends all bytes, waiting while the peer does not take them; false on an
    // error (LastError) or when Ctrl-C ended the wait (LastError is then
    // kGdbLinkInterrupted).
    virtual bool Send(const uint8_t* data, size_t size) = 0;
    // Waits at most timeoutMs for input: 1 when some is there, 0 when none
    // came (or a signal cut the wait short), -1 on an error.
    virtual int WaitReadable(int timeoutMs) = 0;
    // The platform's code for the last failed call.
    virtual long LastError() const = 0;
    virtual void Close() = 0;
    // While held, Ctrl-C at the console does not cut a wait short: a monitor
    // command sends its output while it runs, and a Ctrl-C then is the
    // command's, not the end of the connection.
    virtual void HoldInterrupts(bool /*hold*/) {}
};

// Where the listener is opened: a numeric IPv4 or IPv6 address and a port.
struct GdbEndpoint {
    std::string address = "127.0.0.1";
    uint16_t port = 0;
    // The address was given (ADDRESS:PORT): the waiting line shows it.
    bool addressGiven = false;
};

// True when text is a numeric IPv4 address ("127.0.0.1", "0.0.0.0").
bool GdbIsIpv4Address(const std::string& text);

// The numeric address a host name ("localhost") stands for, an IPv4 one
// where it has both (as the default listener is). False, with the system's
// words in why, when the name does not resolve.
bool GdbResolveListenAddress(const std::string& name, std::string* numeric, std::string* why);

// A listening socket, open from GdbListen until it is destroyed. While one of
// its connections is served, a second debugger that connects is accepted and
// closed at once, with a line at the console, instead of waiting unanswered
// in the backlog.
class GdbListener {
public:
    virtual ~GdbListener() = default;
    // The port listened on (the system's choice when port 0 was asked for).
    virtual uint16_t port() const = 0;
    // Blocks until a debugger connects. Null on failure, with the platform's
    // error code left for PrintSystemError (EINTR, or WSAEINTR, when Ctrl-C
    // ended the wait). The connection must be closed before the listener.
    virtual std::unique_ptr<GdbLink> Accept() = 0;
};

// Opens a listener on the endpoint. Null on failure, with the platform's error
// code left for PrintSystemError.
std::unique_ptr<GdbListener> GdbListen(const GdbEndpoint& endpoint);
