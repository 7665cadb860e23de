// Writing a save file so that no crash, full disk or power cut can destroy
// the one it replaces: the bytes go to a temporary file in the same folder,
// which is synced to the disk, renamed over the old file, and the folder is
// synced so the rename itself lasts. Until the rename the old file is
// untouched; after it the new one is whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace velmora {

// The file operations of a save, each returning -1 with errno set on
// failure (as the system calls do). Tests put a seam here that fails, or
// stops the process, at any step.
class ISaveFileOps {
public:
    virtual ~ISaveFileOps() = default;
    // Creates a new file for writing (never an existing one).
    virtual int Create(const std::string& path) = 0;
    virtual long Write(int fd, const void* data, size_t size) = 0;
    virtual int Sync(int fd) = 0;
    virtual int Close(int fd) = 0;
    virtual int Rename(const std::string& from, const std::string& to) = 0;
    virtual int SyncFolder(const std::string& folder) = 0;
    virtual int Remove(const std::string& path) = 0;
};

// The system's own operations.
std::shared_ptr<ISaveFileOps> SystemSaveFileOps();

// Writes data as the file path (a system path). True on failure, with the
// system's reason in why; the file that was there before stays as it was.
bool WriteSaveFile(ISaveFileOps& ops, const std::string& path, const std::vector<uint8_t>& data,
                   std::string& why);

}  // namespace velmora
