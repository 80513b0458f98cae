// GdbLink over POSIX sockets: the one unit that calls the socket library.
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

#include "base/interrupt.h"
#include "gdb/gdb_link.h"

namespace {

// A peer that has gone away is a send error, not SIGPIPE.
#ifdef MSG_NOSIGNAL
constexpr int kSendFlags = MSG_NOSIGNAL;
#else
constexpr int kSendFlags = 0;  // SO_NOSIGPIPE is set on the socket instead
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

// Blocks until fd has input (or a connection to accept): 1, or kInterrupted
// once Ctrl-C was pressed, or -1 on an error (errno).
int WaitForInput(int fd) {
    for (;;) {
        if (InterruptRequested()) {
            return kInterrupted;
        }
        pollfd p{fd, POLLIN, 0};
        int r = ::poll(&p, 1, kInterruptSliceMs);
        if (r > 0) {
            return 1;
        }
        if (r < 0 && errno != EINTR) {
            return -1;
        }
    }
}

class SocketLink : public GdbLink {
public:
    explicit SocketLink(int fd) : fd_(fd) {}
    ~SocketLink() override { Close(); }

    long Receive(uint8_t* buffer, size_t size) override {
        for (;;) {
            int ready = WaitForInput(fd_);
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
            if (errno != EINTR) {
                error_ = errno;
                return -1;
            }
        }
    }

    bool Send(const uint8_t* data, size_t size) override {
        while (size > 0) {
            ssize_t n = ::send(fd_, data, size, kSendFlags);
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                error_ = errno;
                return false;
            }
            data += n;
            size -= size_t(n);
        }
        return true;
    }

    int WaitReadable(int timeoutMs) override {
        pollfd p{fd_, POLLIN, 0};
        int r = ::poll(&p, 1, timeoutMs);
        if (r < 0) {
            if (errno == EINTR) {
                return 0;
            }
            error_ = errno;
            return -1;
        }
        return r > 0 ? 1 : 0;
    }

    int LastError() const override { return error_; }

    void Close() override {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }

private:
    int fd_;
    int error_ = 0;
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

std::unique_ptr<GdbLink> GdbAcceptOne(const GdbEndpoint& endpoint,
                                      void (*onListening)(uint16_t port, void* context),
                                      void* context) {
    char service[8];
    std::snprintf(service, sizeof service, "%u", unsigned(endpoint.port));
    addrinfo hints{};
    hints.ai_flags = AI_PASSIVE | AI_NUMERICHOST | AI_NUMERICSERV;
    hints.ai_family = AF_INET;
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
    if (onListening != nullptr) {
        sockaddr_in bound{};
        socklen_t length = sizeof bound;
        ::getsockname(listener.fd, reinterpret_cast<sockaddr*>(&bound), &length);
        onListening(ntohs(bound.sin_port), context);
    }
    int client = -1;
    while (client < 0) {
        int ready = WaitForInput(listener.fd);
        if (ready != 1) {
            errno = ready == kInterrupted ? EINTR : errno;
            return nullptr;
        }
        client = CloseOnExec(::accept(listener.fd, nullptr, nullptr));
        if (client < 0 && errno != EINTR && errno != ECONNABORTED) {
            return nullptr;
        }
    }
    // Each packet goes out in one send; do not hold it back for the peer's
    // delayed acknowledgement.
    ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
#ifdef SO_NOSIGPIPE
    ::setsockopt(client, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on);
#endif
    return std::make_unique<SocketLink>(client);
}
