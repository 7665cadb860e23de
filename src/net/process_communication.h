// The debugger link: a tool beside the game creates a block of shared
// memory and two events; the engine opens them (never creates them), writes
// one length-prefixed message at a time into the block, signals the server
// event and waits for the tool's acknowledgement on the client event before
// it writes the next. Messages that come meanwhile wait in a queue.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace velmora {

class CNamedEvent;
class CSharedMemory;

class CProcessCommunication {
public:
    // The objects' names: the base followed by "_map", "_server", "_client".
    static constexpr const char* kDefaultBase = "Velmora_Debug";

    // Role 0 is the engine, which sends; any other role answers requests.
    explicit CProcessCommunication(int role = 0, const std::string& base = kDefaultBase);
    virtual ~CProcessCommunication();
    CProcessCommunication(const CProcessCommunication&) = delete;
    CProcessCommunication& operator=(const CProcessCommunication&) = delete;

    // Answers a request in place (size in and out); the engine answers none.
    virtual void OnRequest(uint8_t* data, uint32_t& size) {
        (void)data;
        (void)size;
    }
    // Takes the tool's reply; the engine ignores it.
    virtual void OnReply(const uint8_t* data, uint32_t size) {
        (void)data;
        (void)size;
    }

    bool Connected() const { return m_connected; }
    bool AwaitingAcknowledgement() const { return m_awaiting; }
    size_t Queued() const { return m_queue.size(); }
    // True (failed) when not connected or not the engine.
    bool Send(const void* bytes, size_t size);
    // Once a frame: takes an acknowledgement, then sends one queued message.
    bool Pump();
    // Waits up to timeoutMs in all for the tool to take everything sent and
    // queued; true when it did not.
    bool Flush(int timeoutMs);

private:
    // Writes one message that fits the block.
    void Write(const uint8_t* bytes, size_t size);
    // The tool answered: its reply is taken and the block is free.
    void Acknowledged();
    // The oldest waiting message, when the block is free.
    void SendQueued();

    int m_role;
    std::unique_ptr<CSharedMemory> m_map;
    std::unique_ptr<CNamedEvent> m_server;
    std::unique_ptr<CNamedEvent> m_client;
    bool m_connected = false;
    bool m_awaiting = false;
    std::deque<std::vector<uint8_t>> m_queue;
};

}  // namespace velmora
