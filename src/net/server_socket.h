// A small TCP server polled once a frame on the main thread: the listening
// sockets, and for each accepted connection its socket and the actor that
// speaks the protocol. Nothing waits: a client that is slow, sends half a
// request or never reads its answer holds only its own connection, which
// is dropped after a while without traffic.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

class CFile;
class CTcpSocket;

// The protocol of one connection: it is given the bytes the client sends
// and queues what goes back.
class CActor {
public:
    virtual ~CActor() = default;
    // Bytes from the client, in order.
    virtual void Receive(std::string_view bytes) = 0;

    // ---- For the client socket
    std::string& Output() { return m_output; }
    // Bytes of a file that follow the output, read as the client takes them.
    std::shared_ptr<CFile>& Stream() { return m_stream; }
    int64_t& StreamLeft() { return m_streamLeft; }
    // The connection ends once everything queued has gone out.
    bool Closing() const { return m_closing; }
    // Nothing is queued: the next request may be read.
    bool Idle() const { return m_output.empty() && !m_stream; }

protected:
    void Send(std::string_view bytes) { m_output.append(bytes); }
    // After what is queued, size bytes of an open file.
    void SendFile(std::shared_ptr<CFile> file, int64_t size);
    void CloseAfterSending() { m_closing = true; }

private:
    std::string m_output;
    std::shared_ptr<CFile> m_stream;
    int64_t m_streamLeft = 0;
    bool m_closing = false;
};

class CActorFactory {
public:
    virtual ~CActorFactory() = default;
    virtual std::unique_ptr<CActor> Create() = 0;
};

// One accepted connection.
class CClientSocket {
public:
    CClientSocket(std::unique_ptr<CTcpSocket> socket, std::unique_ptr<CActor> actor, int64_t now);
    ~CClientSocket();

    // Moves bytes both ways without waiting, at most receiveLimit of them
    // in; false once the connection is over.
    bool Poll(int64_t now, size_t receiveLimit);
    int64_t LastActivity() const { return m_lastActivity; }

private:
    // False when the connection failed.
    bool SendQueued(int64_t now);
    bool Drain(int64_t now);

    std::unique_ptr<CTcpSocket> m_socket;
    std::unique_ptr<CActor> m_actor;
    std::string m_receive;
    int64_t m_lastActivity;
    // Sending is over: the client's remaining bytes are read and dropped
    // until it closes, so that it gets the answer instead of a reset.
    bool m_draining = false;
    int64_t m_drainUntil = 0;
    // The client closed its sending side: its answers still go out.
    bool m_peerDone = false;
};

class CServerSocket {
public:
    struct SLimits {
        size_t connections = 32;        // more are closed as they come
        int64_t idleMs = 30000;         // a connection with no traffic this long is dropped
        size_t receivePerPoll = 65536;  // bytes one connection may deliver in one poll
    };
    // Milliseconds of a monotonic clock.
    using CClock = std::function<int64_t()>;

    // Listens at port on each of hosts (names or numeric addresses): on the
    // first one, else it fails, and on the others where it can (IPv6 may be
    // off). Port 0 lets the system choose one, which every further host then
    // uses. Null, with why, on failure.
    static std::unique_ptr<CServerSocket> Start(const std::vector<std::string>& hosts, int port,
                                                std::shared_ptr<CActorFactory> factory, std::string& why,
                                                SLimits limits, CClock clock = nullptr);
    static std::unique_ptr<CServerSocket> Start(const std::vector<std::string>& hosts, int port,
                                                std::shared_ptr<CActorFactory> factory, std::string& why) {
        return Start(hosts, port, std::move(factory), why, SLimits());
    }
    ~CServerSocket();

    // Accepts waiting connections, feeds their actors and sends what they
    // queued; once a frame.
    void Poll();
    int Port() const { return m_port; }
    size_t Connections() const { return m_clients.size(); }

private:
    CServerSocket() = default;

    std::vector<std::unique_ptr<CTcpSocket>> m_listeners;
    std::shared_ptr<CActorFactory> m_factory;
    std::list<std::unique_ptr<CClientSocket>> m_clients;
    SLimits m_limits;
    CClock m_clock;
    int m_port = 0;
};

}  // namespace velmora
