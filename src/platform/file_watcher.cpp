/*
 * Watches a folder tree with one non-blocking inotify descriptor and a map from each watch to its
 * folder path relative to the root. Start clears the old state and watches the whole tree. Poll
 * drains every pending event, follows folders as they are created, moved in or removed, and merges
 * the changes so that each path appears once.
 */
#include "platform/file_watcher.h"

#include <dirent.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unordered_map>

namespace velmora {

namespace {

// IN_ONLYDIR makes the watch fail on anything but a directory, and IN_DONT_FOLLOW keeps it from
// following a symlink.
constexpr uint32_t kFolderEvents = IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_DELETE | IN_MOVED_FROM |
                                   IN_DELETE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW;

std::string Join(const std::string& folder, const std::string& name) {
    return folder.empty() ? name : folder + "/" + name;
}

}  // namespace

CFileWatcher::~CFileWatcher() {
    if (m_fd >= 0) close(m_fd);
}

bool CFileWatcher::Start(const std::string& root, std::string& why) {
    // Calling Start again drops the old descriptor and all of its watches before building new
    // ones.
    if (m_fd >= 0) close(m_fd);
    m_folders.clear();
    m_root = root;
    m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_fd >= 0 && !WatchTree(std::string(), nullptr)) return false;
    // The failure comes from inotify_init1 or from the refused watch on the root, and errno still
    // holds its reason.
    why = std::strerror(errno);
    if (m_fd >= 0) close(m_fd);
    m_fd = -1;
    return true;
}

bool CFileWatcher::WatchTree(const std::string& relative, std::vector<SChange>* found) {
    const std::string path = relative.empty() ? m_root : m_root + "/" + relative;
    const int watch = inotify_add_watch(m_fd, path.c_str(), kFolderEvents);
    // A folder whose watch is refused is skipped along with everything under it.
    if (watch < 0) return true;  // gone already, or the system's watch limit: the rest still works
    m_folders[watch] = relative;
    DIR* dir = opendir(path.c_str());
    if (!dir) return false;
    std::vector<std::string> folders;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        bool isFolder = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN) {
            struct stat st;
            // lstat does not follow links, so a symlink to a folder counts as a file.
            isFolder = lstat((path + "/" + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        }
        if (isFolder)
            folders.push_back(Join(relative, name));
        else if (found)
            found->push_back({Join(relative, name), SChange::WRITTEN});
    }
    closedir(dir);
    // Subfolders are descended only after this directory is closed. A failure inside one of them
    // does not stop the others.
    for (const std::string& folder : folders) WatchTree(folder, found);
    return false;
}

std::vector<CFileWatcher::SChange> CFileWatcher::Poll() {
    std::vector<SChange> changes;
    if (m_fd < 0) return changes;
    alignas(inotify_event) char buffer[16384];
    for (;;) {
        const ssize_t got = read(m_fd, buffer, sizeof buffer);
        if (got <= 0) {
            if (got < 0 && errno == EINTR) continue;
            break;  // EAGAIN: nothing more now
        }
        for (ssize_t offset = 0; offset < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
            // Each record holds a fixed header followed by len bytes of padded, NUL-terminated
            // name.
            offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            // The overflow record carries no usable watch, so only the loss itself is known.
            if (event->mask & IN_Q_OVERFLOW) continue;  // events were lost; later writes still come
            auto folder = m_folders.find(event->wd);
            if (folder == m_folders.end()) continue;
            // IN_IGNORED means the kernel has dropped the watch, for example after its folder was
            // deleted, so the map entry goes. IN_DELETE_SELF comes first and is only skipped.
            if (event->mask & (IN_DELETE_SELF | IN_IGNORED)) {
                if (event->mask & IN_IGNORED) m_folders.erase(folder);
                continue;
            }
            // Events without a name concern the watched folder itself and carry no path to report.
            if (event->len == 0) continue;
            const std::string path = Join(folder->second, event->name);
            if (event->mask & IN_ISDIR) {
                // A folder made or moved in: watch it, and what it already holds counts as written.
                if (event->mask & (IN_CREATE | IN_MOVED_TO)) WatchTree(path, &changes);
                changes.push_back({path, SChange::ENTRIES});
                continue;
            }
            // Creating a file gives ENTRIES. Its later IN_CLOSE_WRITE gives WRITTEN, and the merge
            // below keeps WRITTEN.
            const bool written = (event->mask & (IN_CLOSE_WRITE | IN_MOVED_TO)) != 0;
            changes.push_back({path, written ? SChange::WRITTEN : SChange::ENTRIES});
        }
    }
    // Each path once: editors write a file in several steps.
    std::vector<SChange> merged;
    std::unordered_map<std::string, size_t> index;
    for (SChange& change : changes) {
        // For a.txt reported as ENTRIES and then WRITTEN, one WRITTEN entry stays at the place
        // where a.txt was first seen.
        auto [it, inserted] = index.try_emplace(change.path, merged.size());
        if (inserted)
            merged.push_back(std::move(change));
        else if (change.kind == SChange::WRITTEN)
            merged[it->second].kind = SChange::WRITTEN;
    }
    return merged;
}

}  // namespace velmora
