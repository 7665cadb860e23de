// TCP sockets of the operating system, all non-blocking, for a server that
// is polled once a frame: nothing here ever waits. POSIX sockets here.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace velmora {

class CTcpSocket {
public:
    ~CTcpSocket();
    CTcpSocket(const CTcpSocket&) = delete;
    CTcpSocket& operator=(const CTcpSocket&) = delete;

    // Listening sockets on every address the host resolves to (a numeric
    // address or a name; "::" takes IPv4 clients too), at port. Appends
    // what it could open to out; true, with why, when it opened none.
    static bool Listen(const std::string& host, int port, std::vector<std::unique_ptr<CTcpSocket>>& out,
                       std::string& why);

    // A connection waiting to be accepted, or null when there is none.
    std::unique_ptr<CTcpSocket> Accept();
    // Bytes read into buffer; 0 when none are waiting, -1 when the peer has
    // closed its side or the connection failed.
    long Receive(char* buffer, size_t size);
    // Bytes taken (0 while the system's buffer is full); -1 when the
    // connection failed. A peer that went away raises no signal.
    long Send(const char* data, size_t size);
    // No more bytes will be sent: the peer reads the end after what was sent.
    void ShutdownSend();
    // The local port (the one a listener was given or the system chose).
    int LocalPort() const;
    // The numeric address of the other end of a connection (an IPv4 address
    // mapped into IPv6 written as IPv4); empty when unknown.
    std::string PeerAddress() const;

private:
    explicit CTcpSocket(int fd) : m_fd(fd) {}
    int m_fd;
};

// Whether text is a numeric IPv4 or IPv6 address (without brackets).
bool IsNumericAddress(const std::string& text);
// Whether text is a numeric loopback address: 127.0.0.0/8, ::1, or an
// IPv4 loopback address mapped into IPv6.
bool IsLoopbackAddress(const std::string& text);
// Whether text is a numeric address that stands for every interface.
bool IsWildcardAddress(const std::string& text);

}  // namespace velmora
