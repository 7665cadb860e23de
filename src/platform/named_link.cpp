/*
 * Implements the named shared memory and semaphores over POSIX shm_open, mmap and sem_open. Create
 * removes any leftover object of the same name and then opens exclusively, so it either gets a
 * fresh object, which it owns, or fails; Open only attaches to an existing one. Each object unmaps
 * or closes itself on destruction, and only the owner unlinks the name. Every name goes through
 * PosixName, so both processes must pass the same name.
 */
#include "platform/named_link.h"

#include <fcntl.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace velmora {

namespace {

// POSIX names are one path component after a slash.
std::string PosixName(const std::string& name) {
    std::string out = "/";
    // Every slash becomes an underscore: "a/b" becomes "/a_b".
    for (char c : name) out += c == '/' ? '_' : c;
    return out;
}

}  // namespace

std::unique_ptr<CSharedMemory> CSharedMemory::Create(const std::string& name, size_t size) {
    const std::string posix = PosixName(name);
    // Clearing a leftover name first lets the exclusive open succeed.
    shm_unlink(posix.c_str());
    const int fd = shm_open(posix.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd < 0) return nullptr;
    void* data = MAP_FAILED;
    // A size of 0 never maps, so Create fails for it and removes the name again.
    if (size > 0 && ftruncate(fd, static_cast<off_t>(size)) == 0)
        data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    // The descriptor is no longer needed once mapped; the mapping stays valid.
    close(fd);
    if (data == MAP_FAILED) {
        shm_unlink(posix.c_str());
        return nullptr;
    }
    return std::unique_ptr<CSharedMemory>(new CSharedMemory(posix, static_cast<uint8_t*>(data), size, true));
}

std::unique_ptr<CSharedMemory> CSharedMemory::Open(const std::string& name) {
    const std::string posix = PosixName(name);
    const int fd = shm_open(posix.c_str(), O_RDWR, 0);
    if (fd < 0) return nullptr;
    struct stat info {};
    void* data = MAP_FAILED;
    // The size comes from the object itself, so the opener needs no size; an empty object is
    // refused.
    if (fstat(fd, &info) == 0 && info.st_size > 0)
        data = mmap(nullptr, static_cast<size_t>(info.st_size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (data == MAP_FAILED) return nullptr;
    return std::unique_ptr<CSharedMemory>(
        new CSharedMemory(posix, static_cast<uint8_t*>(data), static_cast<size_t>(info.st_size), false));
}

CSharedMemory::~CSharedMemory() {
    munmap(m_data, m_size);
    if (m_owner) shm_unlink(m_name.c_str());
}

struct CNamedEvent::SHandle {
    sem_t* semaphore;
};

CNamedEvent::CNamedEvent(std::string name, std::unique_ptr<SHandle> handle, bool owner)
    : m_name(std::move(name)), m_handle(std::move(handle)), m_owner(owner) {}

std::unique_ptr<CNamedEvent> CNamedEvent::Create(const std::string& name) {
    const std::string posix = PosixName(name);
    sem_unlink(posix.c_str());
    // The count starts at 0, so the first Wait blocks until a Signal.
    sem_t* semaphore = sem_open(posix.c_str(), O_CREAT | O_EXCL, 0600, 0);
    if (semaphore == SEM_FAILED) return nullptr;
    return std::unique_ptr<CNamedEvent>(
        new CNamedEvent(posix, std::make_unique<SHandle>(SHandle{semaphore}), true));
}

std::unique_ptr<CNamedEvent> CNamedEvent::Open(const std::string& name) {
    const std::string posix = PosixName(name);
    sem_t* semaphore = sem_open(posix.c_str(), 0);
    if (semaphore == SEM_FAILED) return nullptr;
    return std::unique_ptr<CNamedEvent>(
        new CNamedEvent(posix, std::make_unique<SHandle>(SHandle{semaphore}), false));
}

CNamedEvent::~CNamedEvent() {
    sem_close(m_handle->semaphore);
    if (m_owner) sem_unlink(m_name.c_str());
}

void CNamedEvent::Signal() {
    sem_post(m_handle->semaphore);
}

bool CNamedEvent::TryWait() {
    // Retries only when interrupted by a signal; any other failure, including no count to take,
    // returns false.
    while (sem_trywait(m_handle->semaphore) != 0)
        if (errno != EINTR) return false;
    return true;
}

bool CNamedEvent::Wait(int timeoutMs) {
    timespec until{};
    // sem_timedwait takes an absolute deadline on the wall clock, so the timeout is turned into
    // now plus timeoutMs.
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_sec += timeoutMs / 1000;
    // Example: timeoutMs 1500 adds 1 s and 500000000 ns; a nanosecond sum of one second or more
    // carries into tv_sec.
    until.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000L;
    if (until.tv_nsec >= 1000000000L) {
        until.tv_sec += 1;
        until.tv_nsec -= 1000000000L;
    }
    while (sem_timedwait(m_handle->semaphore, &until) != 0)
        if (errno != EINTR) return false;
    return true;
}

}  // namespace velmora
