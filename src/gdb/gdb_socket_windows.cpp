// GdbLink and GdbListener over Windows Sockets 2: the one unit that calls the
// socket library. The library is started (WSAStartup 2.2) when a listener is
// opened and cleaned up (WSACleanup) when it is closed or its set-up fails.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstdio>
#include <string>

#include "base/interrupt.h"
#include "base/output.h"
#include "gdb/gdb_link.h"

namespace {

constexpr int kInterrupted = -2;
// Ctrl-C sets a flag from the console handler's thread; a blocking call
// would not see it. Wait in slices and look again after each.
constexpr long kInterruptSliceMs = 100;

// Accepts a connection that arrived on the listener while another debugger
// is served, and closes it at once: a clean refusal the peer sees as the end
// of the connection.
void RefuseWaitingDebugger(SOCKET listener) {
    SOCKET extra = ::accept(listener, nullptr, nullptr);
    if (extra != INVALID_SOCKET) {
        ::closesocket(extra);
        OutLine("GDB Connection refused: a debugger is already connected");
    }
}

// Waits at most timeoutMs (-1: without limit, in slices that look at Ctrl-C
// unless held) for s to be readable (or, with write, writable): 1, 0 on
// time-out, kInterrupted, or -1 on an error (WSAGetLastError). A connection
// on listener (when valid) is refused meanwhile.
int WaitFor(SOCKET s, bool write, long timeoutMs, SOCKET listener, bool holdInterrupts = false) {
    for (;;) {
        if (timeoutMs < 0 && !holdInterrupts && InterruptRequested()) {
            return kInterrupted;
        }
        const long slice = timeoutMs < 0 ? kInterruptSliceMs : timeoutMs;
        fd_set readable, writable, failed;
        FD_ZERO(&readable);
        FD_ZERO(&writable);
        FD_ZERO(&failed);
        FD_SET(s, write ? &writable : &readable);
        FD_SET(s, &failed);
        if (listener != INVALID_SOCKET) {
            FD_SET(listener, &readable);
        }
        timeval wait{slice / 1000, (slice % 1000) * 1000};
        int r = ::select(0, &readable, &writable, &failed, &wait);
        if (r == SOCKET_ERROR) {
            return -1;
        }
        if (r > 0 && listener != INVALID_SOCKET && FD_ISSET(listener, &readable)) {
            RefuseWaitingDebugger(listener);
        }
        if (r > 0 && (FD_ISSET(s, &readable) || FD_ISSET(s, &writable) || FD_ISSET(s, &failed))) {
            return 1;
        }
        if (timeoutMs >= 0) {
            return 0;
        }
    }
}

// The connection does not block (FIONBIO): receives wait in WaitFor first,
// and a send that finds the buffer full waits for room there, in slices.
class WinsockLink : public GdbLink {
public:
    WinsockLink(SOCKET s, SOCKET listener) : s_(s), listener_(listener) {}
    ~WinsockLink() override { Close(); }

    long Receive(uint8_t* buffer, size_t size) override {
        const int want = size > 0x7FFFFFFF ? 0x7FFFFFFF : int(size);
        for (;;) {
            int ready = WaitFor(s_, false, -1, listener_, hold_);
            if (ready == kInterrupted) {
                return kGdbLinkInterrupted;
            }
            if (ready < 0) {
                error_ = ::WSAGetLastError();
                return -1;
            }
            int n = ::recv(s_, reinterpret_cast<char*>(buffer), want, 0);
            if (n != SOCKET_ERROR) {
                return long(n);
            }
            if (::WSAGetLastError() != WSAEWOULDBLOCK) {
                error_ = ::WSAGetLastError();
                return -1;
            }
        }
    }

    bool Send(const uint8_t* data, size_t size) override {
        while (size > 0) {
            const int piece = size > 0x7FFFFFFF ? 0x7FFFFFFF : int(size);
            int n = ::send(s_, reinterpret_cast<const char*>(data), piece, 0);
            if (n != SOCKET_ERROR) {
                data += n;
                size -= size_t(n);
                continue;
            }
            if (::WSAGetLastError() != WSAEWOULDBLOCK) {
                error_ = ::WSAGetLastError();
                return false;
            }
            int ready = WaitFor(s_, true, -1, listener_, hold_);
            if (ready == kInterrupted) {
                error_ = kGdbLinkInterrupted;
                return false;
            }
            if (ready < 0) {
                error_ = ::WSAGetLastError();
                return false;
            }
        }
        return true;
    }

    int WaitReadable(int timeoutMs) override {
        // Negative: no time limit, but Ctrl-C ends the wait as a signal
        // would (0, like a time-out).
        int r = WaitFor(s_, false, timeoutMs, listener_);
        if (r == kInterrupted) {
            return 0;
        }
        if (r < 0) {
            error_ = ::WSAGetLastError();
            return -1;
        }
        return r;
    }

    long LastError() const override { return error_; }

    void Close() override {
        if (s_ != INVALID_SOCKET) {
            ::closesocket(s_);
            s_ = INVALID_SOCKET;
        }
    }

    void HoldInterrupts(bool hold) override { hold_ = hold; }

private:
    SOCKET s_;
    SOCKET listener_;
    long error_ = 0;
    bool hold_ = false;
};

class WinsockListener : public GdbListener {
public:
    WinsockListener(SOCKET s, uint16_t port) : s_(s), port_(port) {}
    ~WinsockListener() override {
        ::closesocket(s_);
        ::WSACleanup();
    }

    uint16_t port() const override { return port_; }

    std::unique_ptr<GdbLink> Accept() override {
        SOCKET client = INVALID_SOCKET;
        while (client == INVALID_SOCKET) {
            int ready = WaitFor(s_, false, -1, INVALID_SOCKET);
            if (ready == kInterrupted) {
                ::WSASetLastError(WSAEINTR);
                return nullptr;
            }
            if (ready < 0) {
                return nullptr;
            }
            client = ::accept(s_, nullptr, nullptr);
            const int error = client == INVALID_SOCKET ? ::WSAGetLastError() : 0;
            if (client == INVALID_SOCKET && error != WSAECONNRESET && error != WSAEWOULDBLOCK) {
                return nullptr;
            }
        }
        // Each packet goes out in one send; do not hold it back for the
        // peer's delayed acknowledgement.
        BOOL on = TRUE;
        ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on),
                     sizeof on);
        u_long nonBlocking = 1;
        ::ioctlsocket(client, FIONBIO, &nonBlocking);
        return std::make_unique<WinsockLink>(client, s_);
    }

private:
    SOCKET s_;
    uint16_t port_;
};

// Closes the listener and cleans the library up on every early return,
// keeping the error code for PrintSystemError.
struct SetUpGuard {
    SOCKET listener = INVALID_SOCKET;
    bool started = false;
    ~SetUpGuard() {
        const int saved = ::WSAGetLastError();
        if (listener != INVALID_SOCKET) {
            ::closesocket(listener);
        }
        if (started) {
            ::WSACleanup();
        }
        ::WSASetLastError(saved);
    }
};

}  // namespace

bool GdbIsIpv4Address(const std::string& text) {
    // inet_pton needs the library started; this is only a look at the text:
    // four decimal parts of 0-255, without signs or leading zeros.
    int parts = 0;
    size_t at = 0;
    while (parts < 4) {
        size_t digits = 0;
        unsigned value = 0;
        while (at + digits < text.size() && text[at + digits] >= '0' && text[at + digits] <= '9' &&
               digits < 4) {
            value = value * 10 + unsigned(text[at + digits] - '0');
            ++digits;
        }
        if (digits == 0 || digits > 3 || value > 255 || (digits > 1 && text[at] == '0')) {
            return false;
        }
        at += digits;
        ++parts;
        if (parts < 4) {
            if (at >= text.size() || text[at] != '.') {
                return false;
            }
            ++at;
        }
    }
    return at == text.size();
}

bool GdbResolveListenAddress(const std::string& name, std::string* numeric, std::string* why) {
    WSADATA data{};
    int r = ::WSAStartup(MAKEWORD(2, 2), &data);
    if (r != 0) {
        *why = "the socket library did not start (error " + std::to_string(r) + ")";
        return false;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    r = ::getaddrinfo(name.c_str(), nullptr, &hints, &found);
    if (r != 0) {
        *why = "the name does not resolve (error " + std::to_string(r) + ")";
        ::WSACleanup();
        return false;
    }
    const addrinfo* chosen = found;
    for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
        if (a->ai_family == AF_INET) {
            chosen = a;
            break;
        }
    }
    char text[NI_MAXHOST] = {};
    r = ::getnameinfo(chosen->ai_addr, int(chosen->ai_addrlen), text, sizeof text, nullptr, 0,
                      NI_NUMERICHOST);
    ::freeaddrinfo(found);
    ::WSACleanup();
    if (r != 0) {
        *why = "the name does not resolve (error " + std::to_string(r) + ")";
        return false;
    }
    *numeric = text;
    return true;
}

std::unique_ptr<GdbListener> GdbListen(const GdbEndpoint& endpoint) {
    SetUpGuard guard;
    WSADATA data{};
    int r = ::WSAStartup(MAKEWORD(2, 2), &data);
    if (r != 0) {
        ::WSASetLastError(r);
        return nullptr;
    }
    guard.started = true;

    char service[8];
    std::snprintf(service, sizeof service, "%u", unsigned(endpoint.port));
    addrinfo hints{};
    hints.ai_flags = AI_PASSIVE | AI_NUMERICHOST | AI_NUMERICSERV;
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* found = nullptr;
    r = ::getaddrinfo(endpoint.address.c_str(), service, &hints, &found);
    if (r != 0) {
        ::WSASetLastError(r);
        return nullptr;
    }
    guard.listener = ::socket(found->ai_family, found->ai_socktype, found->ai_protocol);
    if (guard.listener == INVALID_SOCKET) {
        ::freeaddrinfo(found);
        return nullptr;
    }
    // Only this program may take the port while it listens (Windows lets a
    // second SO_REUSEADDR listener steal it).
    BOOL on = TRUE;
    ::setsockopt(guard.listener, SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
                 reinterpret_cast<const char*>(&on), sizeof on);
    r = ::bind(guard.listener, found->ai_addr, int(found->ai_addrlen));
    ::freeaddrinfo(found);
    if (r == SOCKET_ERROR || ::listen(guard.listener, SOMAXCONN) == SOCKET_ERROR) {
        return nullptr;
    }
    // Refusing a second debugger must not block the session when that
    // debugger gives up before the accept.
    u_long nonBlocking = 1;
    ::ioctlsocket(guard.listener, FIONBIO, &nonBlocking);
    sockaddr_storage bound{};
    int length = sizeof bound;
    if (::getsockname(guard.listener, reinterpret_cast<sockaddr*>(&bound), &length) ==
        SOCKET_ERROR) {
        return nullptr;
    }
    const uint16_t port = bound.ss_family == AF_INET6
                              ? ntohs(reinterpret_cast<const sockaddr_in6&>(bound).sin6_port)
                              : ntohs(reinterpret_cast<const sockaddr_in&>(bound).sin_port);
    auto result = std::make_unique<WinsockListener>(guard.listener, port);
    guard.listener = INVALID_SOCKET;
    guard.started = false;  // the listener cleans the library up when it closes
    return result;
}
