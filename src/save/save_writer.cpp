#include "save/save_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace velmora {

namespace {

class CSystemOps : public ISaveFileOps {
public:
    int Create(const std::string& path) override {
        return open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    }
    long Write(int fd, const void* data, size_t size) override { return write(fd, data, size); }
    int Sync(int fd) override { return fsync(fd); }
    int Close(int fd) override { return close(fd); }
    int Rename(const std::string& from, const std::string& to) override {
        return rename(from.c_str(), to.c_str());
    }
    int SyncFolder(const std::string& folder) override {
        const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return -1;
        const int result = fsync(fd);
        const int error = errno;
        close(fd);
        errno = error;
        return result;
    }
    int Remove(const std::string& path) override { return unlink(path.c_str()); }
};

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

std::shared_ptr<ISaveFileOps> SystemSaveFileOps() {
    return std::make_shared<CSystemOps>();
}

bool WriteSaveFile(ISaveFileOps& ops, const std::string& path, const std::vector<uint8_t>& data,
                   std::string& why) {
    // Beside the destination, so the rename never crosses file systems; a
    // name left by an earlier crash is skipped, not reused.
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; fd < 0; ++attempt) {
        temporary = path + ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(attempt);
        fd = ops.Create(temporary);
        if (fd < 0 && (errno != EEXIST || attempt >= 100)) {
            why = std::strerror(errno);
            return true;
        }
    }
    auto fail = [&](bool open) {
        why = std::strerror(errno);
        if (open) ops.Close(fd);
        ops.Remove(temporary);
        return true;
    };
    for (size_t done = 0; done < data.size();) {
        const long wrote = ops.Write(fd, data.data() + done, data.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) {
            if (wrote == 0) errno = ENOSPC;
            return fail(true);
        }
        done += static_cast<size_t>(wrote);
    }
    if (ops.Sync(fd) != 0) return fail(true);
    if (ops.Close(fd) != 0) return fail(false);
    if (ops.Rename(temporary, path) != 0) return fail(false);
    // The new file is in place; a folder that cannot be synced only leaves
    // the rename less certain to survive a power cut, and the caller hears of it.
    if (ops.SyncFolder(FolderOf(path)) != 0) {
        why = std::strerror(errno);
        return true;
    }
    return false;
}

}  // namespace velmora
