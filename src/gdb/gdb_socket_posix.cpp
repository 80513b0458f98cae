// GdbLink and GdbListener over POSIX sockets: the one unit that calls the
// socket library.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/interrupt.h"
#include "base/output.h"
#include "gdb/gdb_link.h"

namespace {

// A peer that has gone away is a send error, not SIGPIPE. Sends never block:
// a full send buffer is waited out in slices (see SendAll).
#ifdef MSG_NOSIGNAL
constexpr int kSendFlags = MSG_NOSIGNAL | MSG_DONTWAIT;
#else
constexpr int kSendFlags = MSG_DONTWAIT;  // SO_NOSIGPIPE is set on the socket instead
#endif

// Not inherited by programs the shell might start.
int CloseOnExec(int fd) {
    if (fd >= 0) {
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    return fd;
}

constexpr int kInterrupted = -2;
// A Ctrl-C that lands between a look at the flag and the blocking call does
// not cut that call short: wait in slices and look again after each.
constexpr int kInterruptSliceMs = 100;

// Accepts a connection that arrived on the listener while another debugger
// is served, and closes it at once: a clean refusal the peer sees as the end
// of the connection.
void RefuseWaitingDebugger(int listener) {
    int extra = ::accept(listener, nullptr, nullptr);
    if (extra >= 0) {
        ::close(extra);
        OutLine("GDB Connection refused: a debugger is already connected");
    }
}

// Waits up to timeoutMs (-1: without limit, in slices that look at Ctrl-C
// unless held) until fd is ready for events: 1, 0 on time-out, kInterrupted
// once Ctrl-C was pressed (only without limit), or -1 on an error (errno). A
// connection on listener (when not -1) is refused meanwhile.
int WaitFor(int fd, short events, int timeoutMs, int listener, bool holdInterrupts = false) {
    for (;;) {
        if (timeoutMs < 0 && !holdInterrupts && InterruptRequested()) {
            return kInterrupted;
        }
        pollfd p[2] = {{fd, events, 0}, {listener, POLLIN, 0}};
        int r = ::poll(p, listener >= 0 ? 2 : 1, timeoutMs < 0 ? kInterruptSliceMs : timeoutMs);
        if (r < 0 && errno != EINTR) {
            return -1;
        }
        if (r > 0 && listener >= 0 && (p[1].revents & POLLIN)) {
            RefuseWaitingDebugger(listener);
        }
        if (r > 0 && p[0].revents != 0) {
            return 1;
        }
        if (timeoutMs >= 0) {
            return 0;  // an EINTR counts as the time-out: the caller looks again
        }
    }
}

class SocketLink : public GdbLink {
public:
    SocketLink(int fd, int listener) : fd_(fd), listener_(listener) {}
    ~SocketLink() override { Close(); }

    long Receive(uint8_t* buffer, size_t size) override {
        for (;;) {
            int ready = WaitFor(fd_, POLLIN, -1, listener_, hold_);
            if (ready == kInterrupted) {
                return kGdbLinkInterrupted;
            }
            if (ready < 0) {
                error_ = errno;
                return -1;
            }
            ssize_t n = ::recv(fd_, buffer, size, 0);
            if (n >= 0) {
                return long(n);
            }
            if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
                error_ = errno;
                return -1;
            }
        }
    }

    // A debugger that stopped reading fills the send buffer: the rest waits
    // for room in slices, so that Ctrl-C or the connection's end (an error
    // or hang-up on the socket) stops it.
    bool Send(const uint8_t* data, size_t size) override {
        while (size > 0) {
            ssize_t n = ::send(fd_, data, size, kSendFlags);
            if (n >= 0) {
                data += n;
                size -= size_t(n);
                continue;
            }
            if (errno == EINTR) {
                continue;
            }
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                error_ = errno;
                return false;
            }
            int ready = WaitFor(fd_, POLLOUT, -1, listener_, hold_);
            if (ready == kInterrupted) {
                error_ = kGdbLinkInterrupted;
                return false;
            }
            if (ready < 0) {
                error_ = errno;
                return false;
            }
        }
        return true;
    }

    int WaitReadable(int timeoutMs) override {
        int r = WaitFor(fd_, POLLIN, timeoutMs, listener_);
        if (r < 0) {
            error_ = errno;
        }
        return r;
    }

    long LastError() const override { return error_; }

    void Close() override {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }

    void HoldInterrupts(bool hold) override { hold_ = hold; }

private:
    int fd_;
    int listener_;
    long error_ = 0;
    bool hold_ = false;
};

class SocketListener : public GdbListener {
public:
    SocketListener(int fd, uint16_t port) : fd_(fd), port_(port) {}
    ~SocketListener() override { ::close(fd_); }

    uint16_t port() const override { return port_; }

    std::unique_ptr<GdbLink> Accept() override {
        int client = -1;
        while (client < 0) {
            int ready = WaitFor(fd_, POLLIN, -1, -1);
            if (ready != 1) {
                errno = ready == kInterrupted ? EINTR : errno;
                return nullptr;
            }
            client = CloseOnExec(::accept(fd_, nullptr, nullptr));
            // The listener does not block: a peer that gave up before the
            // accept leaves nothing to take, and the wait goes on.
            if (client < 0 && errno != EINTR && errno != ECONNABORTED && errno != EAGAIN &&
                errno != EWOULDBLOCK) {
                return nullptr;
            }
        }
        // Each packet goes out in one send; do not hold it back for the
        // peer's delayed acknowledgement.
        int on = 1;
        ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
#ifdef SO_NOSIGPIPE
        ::setsockopt(client, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on);
#endif
        return std::make_unique<SocketLink>(client, fd_);
    }

private:
    int fd_;
    uint16_t port_;
};

// Closes the descriptor on every early return, keeping errno for the caller.
struct FdGuard {
    int fd;
    ~FdGuard() {
        if (fd >= 0) {
            int saved = errno;
            ::close(fd);
            errno = saved;
        }
    }
};

}  // namespace

bool GdbIsIpv4Address(const std::string& text) {
    in_addr parsed{};
    return ::inet_pton(AF_INET, text.c_str(), &parsed) == 1;
}

bool GdbResolveListenAddress(const std::string& name, std::string* numeric, std::string* why) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int r = ::getaddrinfo(name.c_str(), nullptr, &hints, &found);
    if (r != 0) {
        *why = r == EAI_SYSTEM ? std::strerror(errno) : ::gai_strerror(r);
        return false;
    }
    const addrinfo* chosen = found;
    for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
        if (a->ai_family == AF_INET) {
            chosen = a;
            break;
        }
    }
    char text[INET6_ADDRSTRLEN] = {};
    const int error = ::getnameinfo(chosen->ai_addr, chosen->ai_addrlen, text, sizeof text,
                                    nullptr, 0, NI_NUMERICHOST);
    ::freeaddrinfo(found);
    if (error != 0) {
        *why = ::gai_strerror(error);
        return false;
    }
    *numeric = text;
    return true;
}

std::unique_ptr<GdbListener> GdbListen(const GdbEndpoint& endpoint) {
    char service[8];
    std::snprintf(service, sizeof service, "%u", unsigned(endpoint.port));
    addrinfo hints{};
    hints.ai_flags = AI_PASSIVE | AI_NUMERICHOST | AI_NUMERICSERV;
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* found = nullptr;
    int r = ::getaddrinfo(endpoint.address.c_str(), service, &hints, &found);
    if (r != 0) {
        errno = r == EAI_SYSTEM ? errno : EADDRNOTAVAIL;
        return nullptr;
    }
    FdGuard listener{
        CloseOnExec(::socket(found->ai_family, found->ai_socktype, found->ai_protocol))};
    if (listener.fd < 0) {
        ::freeaddrinfo(found);
        return nullptr;
    }
    // A new session may take the port at once after the last one.
    int on = 1;
    ::setsockopt(listener.fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    r = ::bind(listener.fd, found->ai_addr, found->ai_addrlen);
    ::freeaddrinfo(found);
    if (r != 0 || ::listen(listener.fd, SOMAXCONN) != 0) {
        return nullptr;
    }
    // Refusing a second debugger must not block the session when that
    // debugger gives up before the accept.
    ::fcntl(listener.fd, F_SETFL, ::fcntl(listener.fd, F_GETFL) | O_NONBLOCK);
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    if (::getsockname(listener.fd, reinterpret_cast<sockaddr*>(&bound), &length) != 0) {
        return nullptr;
    }
    const uint16_t port = bound.ss_family == AF_INET6
                              ? ntohs(reinterpret_cast<const sockaddr_in6&>(bound).sin6_port)
                              : ntohs(reinterpret_cast<const sockaddr_in&>(bound).sin_port);
    auto result = std::make_unique<SocketListener>(listener.fd, port);
    listener.fd = -1;
    return result;
}
