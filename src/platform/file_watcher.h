// Tells which files under a folder were written, so that a running game can
// take an author's edits. Linux inotify here, non-blocking and polled once a
// frame: nothing waits and no thread runs.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

namespace velmora {

class CFileWatcher {
public:
    struct SChange {
        enum EKind {
            WRITTEN,  // written and closed, or renamed into place (editors write a copy and rename it)
            ENTRIES,  // created, removed or renamed away: only the folder's list of names changed
        };
        std::string path;  // relative to the root, '/' separators, the bytes on disk
        EKind kind = WRITTEN;
    };

    CFileWatcher() = default;
    ~CFileWatcher();
    CFileWatcher(const CFileWatcher&) = delete;
    CFileWatcher& operator=(const CFileWatcher&) = delete;

    // Watches root and every folder under it, and folders made or moved in
    // later. True, with why, when the system refuses.
    bool Start(const std::string& root, std::string& why);
    bool IsWatching() const { return m_fd >= 0; }
    // What changed since the last poll, each path once (a WRITTEN change
    // wins over ENTRIES), in the order first seen. Never blocks.
    std::vector<SChange> Poll();

private:
    // Watches the folder (relative to the root; empty for the root) and the
    // folders under it; files already in a folder moved in are reported.
    // True when the folder itself cannot be watched.
    bool WatchTree(const std::string& relative, std::vector<SChange>* found);

    int m_fd = -1;
    std::string m_root;
    std::unordered_map<int, std::string> m_folders;  // watch -> folder relative to the root
};

}  // namespace velmora
