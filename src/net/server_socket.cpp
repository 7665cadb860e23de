#include "net/server_socket.h"

#include <algorithm>
#include <map>

#include "files/file.h"
#include "platform/tcp_socket.h"

namespace velmora {

namespace {

// A file answer is read in pieces of this size as the client takes them.
constexpr size_t kStreamPiece = 65536;
// After the last answer of a connection, how long and how much of what the
// client still sends is read and dropped before the socket closes.
constexpr int64_t kDrainMs = 2000;
constexpr size_t kDrainBytes = 1 << 20;
// Bytes one connection may send in one poll, so that a large file read by
// a fast client does not hold up the frame.
constexpr size_t kSendPerPoll = 4 << 20;

int64_t SteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

void CActor::SendFile(std::shared_ptr<CFile> file, int64_t size) {
    m_stream = std::move(file);
    m_streamLeft = size;
    if (m_streamLeft <= 0) m_stream.reset();
}

CClientSocket::CClientSocket(std::unique_ptr<CTcpSocket> socket, std::unique_ptr<CActor> actor,
                             std::string peer, int64_t now)
    : m_socket(std::move(socket)),
      m_actor(std::move(actor)),
      m_lastActivity(now),
      m_peer(std::move(peer)),
      m_waitingSince(now) {
    Watch(now);
}

CClientSocket::~CClientSocket() = default;

bool CClientSocket::SendQueued(int64_t now) {
    for (size_t sentNow = 0; sentNow < kSendPerPoll;) {
        std::string& output = m_actor->Output();
        if (output.empty() && m_actor->Stream()) {
            // The next piece of the file; a file that ends early ends the
            // connection, since its length was already promised.
            const size_t piece = size_t(std::min<int64_t>(m_actor->StreamLeft(), kStreamPiece));
            output.resize(piece);
            const size_t got = m_actor->Stream()->Read(output.data(), piece);
            output.resize(got);
            m_actor->StreamLeft() -= int64_t(got);
            if (got < piece) return false;
            if (m_actor->StreamLeft() <= 0) m_actor->Stream().reset();
        }
        if (output.empty()) return true;
        const long sent = m_socket->Send(output.data(), output.size());
        if (sent < 0) return false;
        if (sent == 0) return true;  // the client reads slowly: more next frame
        output.erase(0, size_t(sent));
        sentNow += size_t(sent);
        m_lastActivity = now;
    }
    return true;
}

bool CClientSocket::Drain(int64_t now) {
    char buffer[4096];
    size_t dropped = 0;
    for (;;) {
        const long n = m_socket->Receive(buffer, sizeof(buffer));
        if (n < 0) return false;
        if (n == 0) return now < m_drainUntil;
        dropped += size_t(n);
        if (dropped > kDrainBytes) return false;
    }
}

bool CClientSocket::Waiting() const {
    return !m_draining && !m_peerDone && !m_actor->Closing() && m_actor->Idle();
}

void CClientSocket::Watch(int64_t now) {
    const bool waiting = Waiting();
    if (waiting && !m_waiting) m_waitingSince = now;
    m_waiting = waiting;
    // The head's clock runs while the client owes it, not while an answer
    // goes out to a slow reader.
    if (!waiting || m_actor->Receiving() != CActor::EReceiving::HEAD)
        m_headSince = -1;
    else if (m_headSince < 0)
        m_headSince = now;
}

bool CClientSocket::Poll(int64_t now, size_t receiveLimit, int64_t headMs) {
    if (!Move(now, receiveLimit)) return false;
    Watch(now);
    // Trickling a head byte by byte keeps a connection active, not useful.
    return m_headSince < 0 || now - m_headSince < headMs;
}

bool CClientSocket::Move(int64_t now, size_t receiveLimit) {
    if (m_draining) return Drain(now);
    if (!SendQueued(now)) return false;
    // A client that has sent all it will still gets what it asked for.
    if (m_peerDone) return !m_actor->Idle();
    // A new request is read only once the answers before it went out, so a
    // client that sends and never reads cannot make the queue grow.
    size_t received = 0;
    char buffer[16384];
    while (m_actor->Idle() && !m_actor->Closing() && received < receiveLimit) {
        const long n = m_socket->Receive(buffer, std::min(sizeof(buffer), receiveLimit - received));
        if (n < 0) {
            m_peerDone = true;
            return !m_actor->Idle();
        }
        if (n == 0) break;
        received += size_t(n);
        m_lastActivity = now;
        m_actor->Receive(std::string_view(buffer, size_t(n)));
        if (!SendQueued(now)) return false;
    }
    if (m_actor->Closing() && m_actor->Idle()) {
        m_socket->ShutdownSend();
        m_draining = true;
        m_drainUntil = now + kDrainMs;
        return Drain(now);
    }
    return true;
}

std::unique_ptr<CServerSocket> CServerSocket::Start(const std::vector<std::string>& hosts, int port,
                                                    std::shared_ptr<CActorFactory> factory, std::string& why,
                                                    SLimits limits, CClock clock) {
    std::unique_ptr<CServerSocket> server(new CServerSocket());
    for (const std::string& host : hosts) {
        std::string problem;
        if (CTcpSocket::Listen(host, port, server->m_listeners, problem)) {
            // Without the first address the server is not where it is
            // looked for (another program may hold that port there).
            if (&host == &hosts.front()) {
                why = problem;
                return nullptr;
            }
            continue;
        }
        if (port == 0) port = server->m_listeners.front()->LocalPort();
    }
    if (server->m_listeners.empty()) {
        why = "no address to listen on";
        return nullptr;
    }
    server->m_port = port;
    server->m_factory = std::move(factory);
    server->m_limits = limits;
    server->m_clock = clock ? std::move(clock) : CClock(SteadyMs);
    return server;
}

CServerSocket::~CServerSocket() = default;

bool CServerSocket::MakeRoom(const std::string& peer) {
    std::map<std::string, size_t> perPeer;
    for (const auto& client : m_clients) ++perPeer[client->Peer()];
    const bool peerFull = perPeer[peer] >= m_limits.perPeer;
    if (!peerFull && m_clients.size() < m_limits.connections) return false;
    // The peer's own connection gives way when the peer is full; otherwise
    // one of the peer holding the most. Of those, the one that has waited
    // longest for a request: a connection being answered stays.
    auto victim = m_clients.end();
    for (auto it = m_clients.begin(); it != m_clients.end(); ++it) {
        const CClientSocket& client = **it;
        if (!client.Waiting() || (peerFull && client.Peer() != peer)) continue;
        if (victim == m_clients.end()) {
            victim = it;
            continue;
        }
        const size_t count = perPeer[client.Peer()], best = perPeer[(*victim)->Peer()];
        if (count > best || (count == best && client.WaitingSince() < (*victim)->WaitingSince())) victim = it;
    }
    if (victim == m_clients.end()) return true;
    m_clients.erase(victim);
    return false;
}

void CServerSocket::Poll() {
    const int64_t now = m_clock();
    for (const auto& listener : m_listeners) {
        while (auto socket = listener->Accept()) {
            // Without room a connection is closed at once rather than left
            // to fill the system's queue.
            const std::string peer = socket->PeerAddress();
            if (MakeRoom(peer)) continue;
            m_clients.push_back(
                std::make_unique<CClientSocket>(std::move(socket), m_factory->Create(), peer, now));
            // What the client has sent already is answered now, before the
            // next newcomer could take its place.
            if (!m_clients.back()->Poll(now, m_limits.receivePerPoll, m_limits.headMs)) m_clients.pop_back();
        }
    }
    for (auto it = m_clients.begin(); it != m_clients.end();) {
        const bool alive = (*it)->Poll(now, m_limits.receivePerPoll, m_limits.headMs) &&
                           now - (*it)->LastActivity() < m_limits.idleMs;
        it = alive ? std::next(it) : m_clients.erase(it);
    }
}

}  // namespace velmora
