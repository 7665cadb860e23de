// A small TCP server polled once a frame on the main thread: the listening
// sockets, and for each accepted connection its socket and the actor that
// speaks the protocol. Nothing waits: a client that is slow, sends half a
// request or never reads its answer holds only its own connection, which
// is dropped after a while without traffic. A request head must come whole
// within a few seconds, and slots go to those who use them: one peer holds
// only some of them, and when they are all taken a newcomer takes the place
// of the connection that has waited longest for a request.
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
    // What the actor is reading: nothing (between requests), the head of a
    // request (a new connection is in its first head from the start) or
    // its body.
    enum class EReceiving { NOTHING, HEAD, BODY };

    virtual ~CActor() = default;
    // Bytes from the client, in order.
    virtual void Receive(std::string_view bytes) = 0;
    virtual EReceiving Receiving() const = 0;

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
    CClientSocket(std::unique_ptr<CTcpSocket> socket, std::unique_ptr<CActor> actor, std::string peer,
                  int64_t now);
    ~CClientSocket();

    // Moves bytes both ways without waiting, at most receiveLimit of them
    // in; false once the connection is over or its request head took longer
    // than headMs.
    bool Poll(int64_t now, size_t receiveLimit, int64_t headMs);
    int64_t LastActivity() const { return m_lastActivity; }
    // The client's address.
    const std::string& Peer() const { return m_peer; }
    // Nothing is being answered: the connection waits for (the rest of) a
    // request, since WaitingSince(). Such a connection may give way.
    bool Waiting() const;
    int64_t WaitingSince() const { return m_waitingSince; }

private:
    // Poll without the head's deadline.
    bool Move(int64_t now, size_t receiveLimit);
    // Starts the clocks of a wait and of a head that just began.
    void Watch(int64_t now);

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
    std::string m_peer;
    bool m_waiting = false;
    int64_t m_waitingSince;
    // When the head being read began; -1 while none is.
    int64_t m_headSince = -1;
};

class CServerSocket {
public:
    struct SLimits {
        size_t connections = 32;        // at most this many at a time
        size_t perPeer = 8;             // of them from one address
        int64_t idleMs = 30000;         // a connection with no traffic this long is dropped
        int64_t headMs = 5000;          // a request head must be whole within this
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
    // Makes room for a connection from peer, closing a waiting one if the
    // peer or the server is full; true when there is none to close.
    bool MakeRoom(const std::string& peer);

    std::vector<std::unique_ptr<CTcpSocket>> m_listeners;
    std::shared_ptr<CActorFactory> m_factory;
    std::list<std::unique_ptr<CClientSocket>> m_clients;
    SLimits m_limits;
    CClock m_clock;
    int m_port = 0;
};

}  // namespace velmora
