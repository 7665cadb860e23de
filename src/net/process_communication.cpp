/*
 * Moves messages between the engine and a tool over one shared block and two named events. The
 * block's first four bytes hold the length, least significant byte first, and the rest hold the
 * bytes. The engine (role 0) writes one message, signals the server event and marks itself
 * awaiting; Pump or Flush takes the acknowledgement on the client event, hands the reply in the
 * block to OnReply, then writes the next queued message. Any other role waits on the server event,
 * lets OnRequest rewrite the block in place and signals back.
 */
#include "net/process_communication.h"

#include <algorithm>
#include <cstring>

#include "platform/named_link.h"

namespace velmora {

namespace {

void PutCount(uint8_t* p, uint32_t n) {
    // E.g. 0x00000102 is stored as 02 01 00 00.
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(n >> (8 * i));
}

uint32_t GetCount(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

CProcessCommunication::CProcessCommunication(int role, const std::string& base) : m_role(role) {
    m_map = CSharedMemory::Open(base + "_map");
    m_server = CNamedEvent::Open(base + "_server");
    m_client = CNamedEvent::Open(base + "_client");
    // A block too small for a count and one byte is no link either.
    m_connected = m_map && m_server && m_client && m_map->Size() > 4;
}

CProcessCommunication::~CProcessCommunication() = default;

// Callers keep size within the block less its 4-byte count; Send cuts messages to that room.
void CProcessCommunication::Write(const uint8_t* bytes, size_t size) {
    PutCount(m_map->Data(), static_cast<uint32_t>(size));
    std::memcpy(m_map->Data() + 4, bytes, size);
    m_server->Signal();
    m_awaiting = true;
}

bool CProcessCommunication::Send(const void* bytes, size_t size) {
    if (!m_connected || m_role != 0) return true;
    const auto* data = static_cast<const uint8_t*>(bytes);
    // A message longer than the block goes in pieces, each a message of its
    // own: the tool sees the text in order, as it would in one.
    const size_t room = m_map->Size() - 4;
    // E.g. a 1028-byte block leaves 1024 bytes of room, so 2500 bytes go as 1024, 1024 and 452; an
    // empty message still goes once, as a zero-length piece.
    for (size_t at = 0; at < size || (at == 0 && size == 0); at += room) {
        const size_t piece = std::min(room, size - at);
        // A piece queues behind any waiting one even when the block is free, so pieces keep their
        // order.
        if (m_awaiting || !m_queue.empty())
            m_queue.emplace_back(data + at, data + at + piece);
        else
            Write(data + at, piece);
        if (size == 0) break;
    }
    return false;
}

bool CProcessCommunication::Pump() {
    if (!m_connected) return true;
    if (m_role != 0) {
        if (!m_server->TryWait()) return false;
        uint8_t* data = m_map->Data();
        // The count is clamped to the block's room, so a larger length from the other side reads
        // no further than the block.
        uint32_t size = std::min<uint32_t>(GetCount(data), static_cast<uint32_t>(m_map->Size() - 4));
        OnRequest(data + 4, size);
        PutCount(data, std::min<uint32_t>(size, static_cast<uint32_t>(m_map->Size() - 4)));
        m_client->Signal();
        return false;
    }
    if (m_awaiting) {
        if (!m_client->TryWait()) return false;
        Acknowledged();
    }
    SendQueued();
    return false;
}

void CProcessCommunication::Acknowledged() {
    const uint8_t* data = m_map->Data();
    OnReply(data + 4, std::min<uint32_t>(GetCount(data), static_cast<uint32_t>(m_map->Size() - 4)));
    m_awaiting = false;
}

void CProcessCommunication::SendQueued() {
    if (m_awaiting || m_queue.empty()) return;
    const std::vector<uint8_t> front = std::move(m_queue.front());
    m_queue.pop_front();
    Write(front.data(), front.size());
}

bool CProcessCommunication::Flush(int timeoutMs) {
    if (!m_connected || m_role != 0) return true;
    constexpr int kStepMs = 20;
    // Waits in 20 ms steps: a timeout of 100 allows five waits, and 0 returns true at once when
    // anything is pending.
    for (int waited = 0; m_awaiting || !m_queue.empty(); waited += kStepMs) {
        if (waited >= timeoutMs) return true;
        if (m_awaiting && m_client->Wait(kStepMs)) Acknowledged();
        SendQueued();
    }
    return false;
}

}  // namespace velmora
