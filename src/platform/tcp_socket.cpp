/*
 * Wraps non-blocking TCP sockets: Listen turns a host and port into one listening socket per
 * usable address, Accept hands out connected sockets, and Receive and Send move bytes without
 * blocking. Each object owns one descriptor and closes it when destroyed. Receive and Send split
 * their results three ways, so a caller's loop can tell data, nothing yet, and a dead connection
 * apart. The free functions classify address text without any lookup.
 */
#include "platform/tcp_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace velmora {

namespace {

// True on failure, whether reading or setting the flags fails.
bool MakeNonBlocking(int fd) {
    const int flags = fcntl(fd, F_GETFL, 0);
    return flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0;
}

void SetOption(int fd, int level, int name, int value) {
    setsockopt(fd, level, name, &value, sizeof(value));
}

}  // namespace

CTcpSocket::~CTcpSocket() {
    if (m_fd >= 0) close(m_fd);
}

bool CTcpSocket::Listen(const std::string& host, int port, std::vector<std::unique_ptr<CTcpSocket>>& out,
                        std::string& why) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // AI_PASSIVE with an empty host yields wildcard addresses; AI_NUMERICSERV skips a service-name
    // lookup.
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* list = nullptr;
    const std::string service = std::to_string(port);
    if (const int rc = getaddrinfo(host.empty() ? nullptr : host.c_str(), service.c_str(), &hints, &list)) {
        why = host + ": " + gai_strerror(rc);
        return true;
    }
    // Success means something was added: if the IPv6 bind fails but IPv4 works, one socket is
    // added and false returned, while why keeps the IPv6 error.
    const size_t before = out.size();
    for (addrinfo* a = list; a; a = a->ai_next) {
        const int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            why = std::strerror(errno);
            continue;
        }
        // Owning the descriptor at once lets each continue below close it through the destructor.
        auto socket = std::unique_ptr<CTcpSocket>(new CTcpSocket(fd));
        // "::" serves IPv4 clients too; "::1" alone stays IPv6.
        if (a->ai_family == AF_INET6) SetOption(fd, IPPROTO_IPV6, IPV6_V6ONLY, 0);
        // SO_REUSEADDR lets a restarted server bind the port while old connections are still in
        // TIME_WAIT.
        SetOption(fd, SOL_SOCKET, SO_REUSEADDR, 1);
        SetOption(fd, IPPROTO_TCP, TCP_NODELAY, 1);
        if (MakeNonBlocking(fd) || bind(fd, a->ai_addr, a->ai_addrlen) != 0 || listen(fd, 128) != 0) {
            why = std::strerror(errno);
            continue;
        }
        out.push_back(std::move(socket));
    }
    freeaddrinfo(list);
    return out.size() == before;
}

std::unique_ptr<CTcpSocket> CTcpSocket::Accept() {
    for (;;) {
        // accept4 sets non-blocking and close-on-exec in the same call.
        const int fd = accept4(m_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0) {
            SetOption(fd, IPPROTO_TCP, TCP_NODELAY, 1);
            return std::unique_ptr<CTcpSocket>(new CTcpSocket(fd));
        }
        // A connection that was reset while it waited is skipped; anything
        // else (none waiting, out of descriptors) waits for the next poll.
        if (errno != ECONNABORTED && errno != EINTR) return nullptr;
    }
}

long CTcpSocket::Receive(char* buffer, size_t size) {
    for (;;) {
        const ssize_t n = recv(m_fd, buffer, size, 0);
        // Positive is bytes read, 0 means nothing waiting now, and -1 means the peer closed (recv
        // gave 0) or an error.
        if (n > 0) return static_cast<long>(n);
        if (n == 0) return -1;
        if (errno == EINTR) continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
    }
}

long CTcpSocket::Send(const char* data, size_t size) {
    for (;;) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error (-1) instead of SIGPIPE; a
        // partial count is returned as is, and 0 means the send buffer is full.
        const ssize_t n = send(m_fd, data, size, MSG_NOSIGNAL);
        if (n >= 0) return static_cast<long>(n);
        if (errno == EINTR) continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
    }
}

void CTcpSocket::ShutdownSend() {
    // Only the sending half closes: the peer sees end of stream while this side can still read.
    shutdown(m_fd, SHUT_WR);
}

int CTcpSocket::LocalPort() const {
    sockaddr_storage address{};
    socklen_t length = sizeof(address);
    // 0 stands for unknown; a socket bound to port 0 reports the port the kernel chose.
    if (getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
    if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
    if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
    return 0;
}

std::string CTcpSocket::PeerAddress() const {
    sockaddr_storage address{};
    socklen_t length = sizeof(address);
    if (getpeername(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return std::string();
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        const auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
        return inet_ntop(AF_INET, &v4->sin_addr, text, sizeof(text)) ? text : "";
    }
    if (address.ss_family != AF_INET6) return std::string();
    const auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
    if (IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr))
        return inet_ntop(AF_INET, &v6->sin6_addr.s6_addr[12], text, sizeof(text)) ? text : "";
    return inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof(text)) ? text : "";
}

bool IsNumericAddress(const std::string& text) {
    in6_addr v6;
    in_addr v4;
    return inet_pton(AF_INET, text.c_str(), &v4) == 1 || inet_pton(AF_INET6, text.c_str(), &v6) == 1;
}

bool IsLoopbackAddress(const std::string& text) {
    in_addr v4;
    if (inet_pton(AF_INET, text.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6;
    if (inet_pton(AF_INET6, text.c_str(), &v6) != 1) return false;
    if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
    return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
}

bool IsWildcardAddress(const std::string& text) {
    in_addr v4;
    if (inet_pton(AF_INET, text.c_str(), &v4) == 1) return v4.s_addr == htonl(INADDR_ANY);
    in6_addr v6;
    return inet_pton(AF_INET6, text.c_str(), &v6) == 1 && IN6_IS_ADDR_UNSPECIFIED(&v6);
}

}  // namespace velmora
