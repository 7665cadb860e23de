// Memory and events that two processes share by name: POSIX shared memory
// and named semaphores. One side creates them and removes them again; the
// other only opens what exists.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace velmora {

class CSharedMemory {
public:
    // A new block of size bytes under name (a stale one of that name is
    // replaced); removed again when the object goes. Null on failure.
    static std::unique_ptr<CSharedMemory> Create(const std::string& name, size_t size);
    // The existing block under name, at the size its creator gave it. Null
    // when there is none.
    static std::unique_ptr<CSharedMemory> Open(const std::string& name);
    ~CSharedMemory();
    CSharedMemory(const CSharedMemory&) = delete;
    CSharedMemory& operator=(const CSharedMemory&) = delete;

    uint8_t* Data() const { return m_data; }
    size_t Size() const { return m_size; }

private:
    CSharedMemory(std::string name, uint8_t* data, size_t size, bool owner)
        : m_name(std::move(name)), m_data(data), m_size(size), m_owner(owner) {}

    std::string m_name;
    uint8_t* m_data;
    size_t m_size;
    bool m_owner;
};

// An event that one process signals and another waits for: each Signal
// lets one wait through.
class CNamedEvent {
public:
    // A new event under name (a stale one is replaced), removed again when
    // the object goes; null on failure.
    static std::unique_ptr<CNamedEvent> Create(const std::string& name);
    // The existing event under name; null when there is none.
    static std::unique_ptr<CNamedEvent> Open(const std::string& name);
    ~CNamedEvent();
    CNamedEvent(const CNamedEvent&) = delete;
    CNamedEvent& operator=(const CNamedEvent&) = delete;

    void Signal();
    // Takes a signal if there is one, without waiting.
    bool TryWait();
    // Waits up to timeoutMs for a signal; true when one came.
    bool Wait(int timeoutMs);

private:
    struct SHandle;
    CNamedEvent(std::string name, std::unique_ptr<SHandle> handle, bool owner);

    std::string m_name;
    std::unique_ptr<SHandle> m_handle;
    bool m_owner;
};

}  // namespace velmora
