// GdbLink over Windows Sockets 2: the one unit that calls the socket library.
// The library is started (WSAStartup 2.2) once per debugger session, when the
// listener is opened, and cleaned up (WSACleanup) when that session's
// connection is closed or its set-up fails.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstdio>

#include "base/interrupt.h"
#include "gdb/gdb_link.h"

namespace {

constexpr int kInterrupted = -2;
// Ctrl-C sets a flag from the console handler's thread; a blocking call
// would not see it. Wait in slices and look again after each.
constexpr long kInterruptSliceMs = 100;

// Waits at most timeoutMs (-1: for ever, in slices that look at Ctrl-C) for
// s to have input or a connection to accept: 1, 0 on time-out, kInterrupted,
// or -1 on an error (WSAGetLastError).
int WaitForInput(SOCKET s, long timeoutMs) {
    for (;;) {
        if (timeoutMs < 0 && InterruptRequested()) {
            return kInterrupted;
        }
        const long slice = timeoutMs < 0 ? kInterruptSliceMs : timeoutMs;
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(s, &readable);
        timeval wait{slice / 1000, (slice % 1000) * 1000};
        int r = ::select(0, &readable, nullptr, nullptr, &wait);
        if (r > 0) {
            return 1;
        }
        if (r == SOCKET_ERROR) {
            return -1;
        }
        if (timeoutMs >= 0) {
            return 0;
        }
    }
}

class WinsockLink : public GdbLink {
public:
    explicit WinsockLink(SOCKET s) : s_(s) {}
    ~WinsockLink() override { Close(); }

    long Receive(uint8_t* buffer, size_t size) override {
        int ready = WaitForInput(s_, -1);
        if (ready == kInterrupted) {
            return kGdbLinkInterrupted;
        }
        if (ready < 0) {
            error_ = ::WSAGetLastError();
            return -1;
        }
        const int want = size > 0x7FFFFFFF ? 0x7FFFFFFF : int(size);
        int n = ::recv(s_, reinterpret_cast<char*>(buffer), want, 0);
        if (n == SOCKET_ERROR) {
            error_ = ::WSAGetLastError();
            return -1;
        }
        return long(n);
    }

    bool Send(const uint8_t* data, size_t size) override {
        while (size > 0) {
            const int piece = size > 0x7FFFFFFF ? 0x7FFFFFFF : int(size);
            int n = ::send(s_, reinterpret_cast<const char*>(data), piece, 0);
            if (n == SOCKET_ERROR) {
                error_ = ::WSAGetLastError();
                return false;
            }
            data += n;
            size -= size_t(n);
        }
        return true;
    }

    int WaitReadable(int timeoutMs) override {
        // Negative: no time limit, but Ctrl-C ends the wait as a signal
        // would (0, like a time-out).
        int r = WaitForInput(s_, timeoutMs);
        if (r == kInterrupted) {
            return 0;
        }
        if (r < 0) {
            error_ = ::WSAGetLastError();
            return -1;
        }
        return r;
    }

    int LastError() const override { return error_; }

    void Close() override {
        if (s_ != INVALID_SOCKET) {
            ::closesocket(s_);
            s_ = INVALID_SOCKET;
            ::WSACleanup();
        }
    }

private:
    SOCKET s_;
    int error_ = 0;
};

// Closes the listener and cleans the library up on every early return,
// keeping the error code for PrintSystemError.
struct SessionGuard {
    SOCKET listener = INVALID_SOCKET;
    bool started = false;
    ~SessionGuard() {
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

std::unique_ptr<GdbLink> GdbAcceptOne(const GdbEndpoint& endpoint,
                                      void (*onListening)(uint16_t port, void* context),
                                      void* context) {
    SessionGuard guard;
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
    hints.ai_family = AF_INET;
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
    if (onListening != nullptr) {
        sockaddr_in bound{};
        int length = sizeof bound;
        ::getsockname(guard.listener, reinterpret_cast<sockaddr*>(&bound), &length);
        onListening(ntohs(bound.sin_port), context);
    }
    SOCKET client = INVALID_SOCKET;
    while (client == INVALID_SOCKET) {
        int ready = WaitForInput(guard.listener, -1);
        if (ready == kInterrupted) {
            ::WSASetLastError(WSAEINTR);
            return nullptr;
        }
        if (ready < 0) {
            return nullptr;
        }
        client = ::accept(guard.listener, nullptr, nullptr);
        if (client == INVALID_SOCKET && ::WSAGetLastError() != WSAECONNRESET) {
            return nullptr;
        }
    }
    // Each packet goes out in one send; do not hold it back for the peer's
    // delayed acknowledgement.
    ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    guard.started = false;  // the link cleans the library up when it closes
    return std::make_unique<WinsockLink>(client);
}
