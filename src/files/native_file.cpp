/*
 * Reads and writes files by system path with POSIX calls. OpenRegular is the check behind every
 * read: it opens without blocking, rejects anything but a regular file and gives the system's
 * reason. CReplacingFile::Open creates a uniquely named temporary beside the destination, and
 * Commit flushes, syncs and renames it. Discard, also run by the destructor, removes whatever is
 * left uncommitted.
 */
#include "files/native_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace velmora {

namespace {

// Opens a regular file for reading, or -1 with why. O_NONBLOCK: a pipe or a
// device given where a file is expected must not block the open.
int OpenRegular(const std::string& nativePath, std::string& why) {
    // O_CLOEXEC keeps the descriptor out of any child process.
    const int fd = open(nativePath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        why = std::strerror(errno);
        return -1;
    }
    struct stat st;
    // The checks use the opened descriptor, so they describe the very file that is later read.
    if (fstat(fd, &st) != 0) {
        why = std::strerror(errno);
    } else if (S_ISDIR(st.st_mode)) {
        why = std::strerror(EISDIR);
    } else if (!S_ISREG(st.st_mode)) {
        why = "not a regular file";
    } else {
        return fd;
    }
    close(fd);
    return -1;
}

}  // namespace

std::FILE* OpenNativeRegular(const std::string& nativePath, std::string& why) {
    const int fd = OpenRegular(nativePath, why);
    if (fd < 0) return nullptr;
    // Reads of a regular file never block; clearing the flag keeps stdio's view simple.
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    // On success the FILE owns the descriptor; on failure the descriptor is closed here.
    std::FILE* f = fdopen(fd, "rb");
    if (!f) {
        why = std::strerror(errno);
        close(fd);
    }
    return f;
}

std::string NativeReadProblem(const std::string& nativePath) {
    std::string why;
    const int fd = OpenRegular(nativePath, why);
    if (fd >= 0) close(fd);
    return why;
}

// A read interrupted by a signal is retried, and data is replaced only when the whole file was
// read.
bool ReadNativeFile(const std::string& nativePath, std::string& data, std::string& why) {
    const int fd = OpenRegular(nativePath, why);
    if (fd < 0) return true;
    std::string out;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0) {
            out.append(buffer, static_cast<size_t>(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            why = std::strerror(errno);
            close(fd);
            return true;
        }
    }
    close(fd);
    data = std::move(out);
    return false;
}

CReplacingFile::~CReplacingFile() {
    Discard();
}

// Both members are cleared, so a second call does nothing more.
void CReplacingFile::Discard() {
    if (m_file) std::fclose(m_file);
    m_file = nullptr;
    if (!m_temporary.empty()) unlink(m_temporary.c_str());
    m_temporary.clear();
}

bool CReplacingFile::Open(const std::string& nativePath, std::string& why) {
    Discard();
    m_path = nativePath;
    // A folder would only refuse the rename, after the whole file was written.
    struct stat st;
    if (stat(nativePath.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        why = std::strerror(EISDIR);
        return true;
    }
    // The same folder as the destination, so that the rename cannot cross file systems.
    const std::string prefix = nativePath + ".tmp-" + std::to_string(getpid()) + "-";
    for (int attempt = 0;; ++attempt) {
        const std::string temporary = prefix + std::to_string(attempt);
        const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST && attempt < 100) continue;
            why = std::strerror(errno);
            return true;
        }
        // The name is recorded before fdopen, so Discard unlinks the file if fdopen fails.
        m_temporary = temporary;
        m_file = fdopen(fd, "wb");
        if (m_file) return false;
        why = std::strerror(errno);
        close(fd);
        Discard();
        return true;
    }
}

bool CReplacingFile::Commit(std::string& why) {
    if (!m_file) {
        why = "not open";
        return true;
    }
    int error = 0;
    // fsync runs before the rename so the new contents are on disk before they replace the old;
    // the first error is the one reported.
    if (std::fflush(m_file) != 0 || fsync(fileno(m_file)) != 0) error = errno;
    if (std::fclose(m_file) != 0 && error == 0) error = errno;
    // The stream is cleared whatever fclose returned, so Discard never closes it twice.
    m_file = nullptr;
    if (error == 0 && std::rename(m_temporary.c_str(), m_path.c_str()) != 0) error = errno;
    if (error != 0) {
        why = std::strerror(error);
        Discard();
        return true;
    }
    // The name is cleared so the destructor's Discard removes nothing after a successful rename.
    m_temporary.clear();
    return false;
}

bool WriteNativeFile(const std::string& nativePath, const std::string& data, std::string& why) {
    CReplacingFile file;
    if (file.Open(nativePath, why)) return true;
    // On a short write, the early return leaves the destructor to remove the temporary file.
    if (std::fwrite(data.data(), 1, data.size(), file.Handle()) != data.size()) {
        why = std::strerror(errno);
        return true;
    }
    return file.Commit(why);
}

}  // namespace velmora
