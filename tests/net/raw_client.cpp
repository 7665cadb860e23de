/*
 * Exchanges raw bytes over one TCP connection to a numeric address, with every read bounded by a
 * deadline. Bytes that ReadResponse reads past one response, and bytes that Closed reads while
 * waiting, are kept in m_pending. Each read starts from them, so responses that arrive back to
 * back can be taken one at a time. The free functions make one exchange and cut the status or body
 * out of an answer.
 */
#include "raw_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

namespace velmora::test {

namespace {

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

// The host is tried as IPv4, then as IPv6; a string that is neither, or a failed connect, leaves
// m_fd at -1 and Connected() false.
CRawClient::CRawClient(const std::string& host, int port) {
    sockaddr_storage address{};
    socklen_t length = 0;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
    if (inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(uint16_t(port));
        length = sizeof(*v4);
    } else if (inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(uint16_t(port));
        length = sizeof(*v6);
    } else {
        return;
    }
    m_fd = socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_fd >= 0 && connect(m_fd, reinterpret_cast<sockaddr*>(&address), length) != 0) {
        close(m_fd);
        m_fd = -1;
    }
}

CRawClient::~CRawClient() {
    if (m_fd >= 0) close(m_fd);
}

bool CRawClient::Send(const std::string& bytes) {
    size_t done = 0;
    while (m_fd >= 0 && done < bytes.size()) {
        // send may take only part of the bytes, so the loop goes on from done. MSG_NOSIGNAL turns
        // a closed peer into a failed send rather than a SIGPIPE.
        const ssize_t n = send(m_fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += size_t(n);
    }
    return m_fd >= 0;
}

void CRawClient::ShutdownSend() {
    if (m_fd >= 0) shutdown(m_fd, SHUT_WR);
}

void CRawClient::LimitReceiveBuffer(int bytes) {
    if (m_fd >= 0) setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof(bytes));
}

std::string CRawClient::ReadToEnd(int timeoutMs) {
    std::string data = std::move(m_pending);
    m_pending.clear();
    // The deadline covers the whole call, not each read.
    const int64_t end = NowMs() + timeoutMs;
    char buffer[8192];
    while (m_fd >= 0) {
        const int64_t left = end - NowMs();
        pollfd p{m_fd, POLLIN, 0};
        if (left <= 0 || poll(&p, 1, int(left)) <= 0) break;
        const ssize_t n = recv(m_fd, buffer, sizeof(buffer), 0);
        if (n <= 0) break;
        data.append(buffer, size_t(n));
    }
    return data;
}

std::string CRawClient::ReadResponse(int timeoutMs) {
    std::string data = std::move(m_pending);
    m_pending.clear();
    const int64_t end = NowMs() + timeoutMs;
    char buffer[8192];
    for (;;) {
        // Content-Length counts only when its exact-case key lies inside the head; without it the
        // body is taken as empty. For example, a blank line at offset 40 and Content-Length: 8
        // give 40+4+8 = 52 bytes, and anything after them goes to m_pending.
        const size_t head = data.find("\r\n\r\n");
        if (head != std::string::npos) {
            size_t length = 0;
            const char* key = "\r\nContent-Length: ";
            const size_t at = data.find(key);
            if (at != std::string::npos && at < head)
                length = size_t(std::atol(data.c_str() + at + strlen(key)));
            if (data.size() >= head + 4 + length) {
                m_pending = data.substr(head + 4 + length);
                return data.substr(0, head + 4 + length);
            }
        }
        const int64_t left = end - NowMs();
        pollfd p{m_fd, POLLIN, 0};
        // On timeout, close or a lost socket the data read so far is returned as it stands.
        if (m_fd < 0 || left <= 0 || poll(&p, 1, int(left)) <= 0) return data;
        const ssize_t n = recv(m_fd, buffer, sizeof(buffer), 0);
        if (n <= 0) return data;
        data.append(buffer, size_t(n));
    }
}

bool CRawClient::Closed(int timeoutMs) {
    const int64_t end = NowMs() + timeoutMs;
    char buffer[4096];
    while (m_fd >= 0) {
        const int64_t left = end - NowMs();
        pollfd p{m_fd, POLLIN, 0};
        if (left <= 0 || poll(&p, 1, int(left)) <= 0) return false;
        const ssize_t n = recv(m_fd, buffer, sizeof(buffer), 0);
        // A recv of 0 (end of stream) or an error counts as closed, and data read before it is
        // kept for the next read. Running out of time returns false.
        if (n <= 0) return true;
        m_pending.append(buffer, size_t(n));
    }
    return true;
}

std::string RawExchange(int port, const std::string& request, int timeoutMs) {
    CRawClient client("127.0.0.1", port);
    if (!client.Send(request)) return std::string();
    return client.ReadToEnd(timeoutMs);
}

int RawStatus(const std::string& answer) {
    // "HTTP/1.1 200 OK" gives the three characters from offset 9, 200; any other start or a
    // shorter answer gives 0.
    if (answer.rfind("HTTP/1.1 ", 0) != 0 || answer.size() < 12) return 0;
    return std::atoi(answer.substr(9, 3).c_str());
}

std::string RawBody(const std::string& answer) {
    const size_t head = answer.find("\r\n\r\n");
    return head == std::string::npos ? std::string() : answer.substr(head + 4);
}

}  // namespace velmora::test
