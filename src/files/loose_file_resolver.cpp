/*
 * Resolves system paths against cached directory listings held in one SState, whose mutex guards
 * the root, the listings and the logger. ReadListing records each directory's names by bytes and
 * by folded characters, together with its inode, device and modification time. Resolve walks a
 * path one component at a time. It reads a listing on first use, and again when a name is missing
 * and SameStat shows the directory changed. Invalidate and Clear drop listings so the next lookup
 * reads the disk again.
 */
#include "files/loose_file_resolver.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/charset.h"
#include "core/encoding.h"
#include "core/text_codec.h"

namespace velmora {

namespace {

// A script names few directories; the bound only keeps a game that probes
// paths all over the disk from holding every listing.
constexpr size_t kMaxListings = 4096;

struct SName {
    std::string name;        // bytes on disk
    std::string characters;  // Characters(name)
};

// inode, device and mtime identify the directory state the names were read from; names holds the
// exact bytes for the first check.
struct SListing {
    timespec mtime{};
    ino_t inode = 0;
    dev_t device = 0;
    std::unordered_set<std::string> names;
    // FoldedCharacters -> names in byte order.
    std::unordered_map<std::string, std::vector<SName>> folded;
};

bool IsValidUtf8(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        const size_t n = Utf8CharLength(text, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

// Lower-cases one code point by a fixed offset within each range, leaving out 0xD7 and 0x3A2.
// Anything else comes back unchanged, so folding never changes how many characters a name has.
uint32_t Fold(uint32_t c) {
    if (c >= 'A' && c <= 'Z') return c + 0x20;
    if (c < 0x80) return c;
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;     // Latin-1
    if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return c + 0x20;  // Greek
    if (c >= 0x410 && c <= 0x42F) return c + 0x20;                // Cyrillic
    if (c >= 0x400 && c <= 0x40F) return c + 0x50;                // Cyrillic Ѐ-Џ
    if (c >= 0xFF21 && c <= 0xFF3A) return c + 0x20;              // full-width Latin
    return c;
}

// A directory's modification time moves when an entry is added, removed or renamed, so equal
// values mean the listing still holds.
bool SameStat(const struct stat& st, const SListing& listing) {
    return st.st_ino == listing.inode && st.st_dev == listing.device &&
           st.st_mtim.tv_sec == listing.mtime.tv_sec && st.st_mtim.tv_nsec == listing.mtime.tv_nsec;
}

// Reads a directory; true when it cannot be read.
bool ReadListing(const std::string& directory, SListing& listing) {
    struct stat st;
    if (stat(directory.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return true;
    DIR* dir = opendir(directory.c_str());
    if (!dir) return true;
    // The listing is reset only after both checks passed, so a failing read leaves the caller's
    // listing untouched.
    listing = SListing();
    // stat was taken before the entries are read, so a change during the read leaves a time that
    // no longer matches, and the next check reads the directory again.
    listing.mtime = st.st_mtim;
    listing.inode = st.st_ino;
    listing.device = st.st_dev;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        listing.names.insert(name);
        listing.folded[CLooseFileResolver::FoldedCharacters(name)].push_back(
            {name, CLooseFileResolver::Characters(name)});
    }
    closedir(dir);
    // Sorting makes the first name of each bucket independent of readdir's order; that first name
    // is the one a case-only match falls back to.
    for (auto& [key, names] : listing.folded)
        std::sort(names.begin(), names.end(), [](const SName& a, const SName& b) { return a.name < b.name; });
    return false;
}

std::string WorkingDirectory() {
    std::string buffer(4096, '\0');
    // When getcwd fails, for example on a path longer than the buffer, relative lookups fall back
    // to ".".
    if (!getcwd(buffer.data(), buffer.size())) return ".";
    buffer.resize(std::char_traits<char>::length(buffer.c_str()));
    return buffer;
}

std::string Join(const std::string& directory, const std::string& name) {
    // An empty directory yields the name alone, which keeps relative results relative, and a
    // trailing '/' such as the root's is not doubled.
    if (directory.empty() || directory.back() == '/') return directory + name;
    return directory + "/" + name;
}

}  // namespace

struct CLooseFileResolver::SState {
    std::mutex mutex;
    std::string root;
    std::unordered_map<std::string, SListing> listings;
    FLogger logger;
};

CLooseFileResolver::CLooseFileResolver() : m_state(std::make_unique<SState>()) {}

CLooseFileResolver::~CLooseFileResolver() = default;

void CLooseFileResolver::SetRoot(std::string root) {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->root = std::move(root);
}

std::string CLooseFileResolver::Characters(std::string_view name) {
    // A name that is not valid UTF-8 is read as Shift_JIS, so the same characters compare equal
    // whichever encoding named them.
    if (IsValidUtf8(name)) return std::string(name);
    return EngineToUtf8(name, CHARSET_SJIS);
}

std::string CLooseFileResolver::FoldedCharacters(std::string_view name) {
    const std::string characters = Characters(name);
    std::string out;
    out.reserve(characters.size());
    for (size_t i = 0; i < characters.size();) {
        const size_t n = Utf8CharLength(characters, i);
        if (n == 0) {  // a byte that neither reading explains
            out += characters[i++];
            continue;
        }
        uint32_t c = static_cast<unsigned char>(characters[i]);
        if (n > 1) {
            // The lead byte keeps 7-n payload bits and each continuation byte adds six. "É", C3
            // 89, gives 0x03, then 0xC9, which Fold turns into 0xE9, "é".
            c &= 0x7Fu >> n;
            for (size_t k = 1; k < n; ++k)
                c = c << 6 | (static_cast<unsigned char>(characters[i + k]) & 0x3Fu);
        }
        AppendUtf8(out, Fold(c));
        i += n;
    }
    return out;
}

void CLooseFileResolver::Invalidate(const std::string& nativeDirectory) {
    SState& state = *m_state;
    std::lock_guard<std::mutex> lock(state.mutex);
    std::string key = nativeDirectory;
    while (key.size() > 1 && key.back() == '/') key.pop_back();
    // A relative name is keyed under the root or the working directory, with trailing slashes
    // trimmed, so that it hits the same key Resolve stored; "/" is kept whole.
    if (!key.empty() && key[0] != '/') key = Join(state.root.empty() ? WorkingDirectory() : state.root, key);
    state.listings.erase(key);
}

void CLooseFileResolver::Clear() {
    SState& state = *m_state;
    std::lock_guard<std::mutex> lock(state.mutex);
    state.listings.clear();
}

void CLooseFileResolver::SetLogger(FLogger logger) {
    SState& state = *m_state;
    std::lock_guard<std::mutex> lock(state.mutex);
    state.logger = std::move(logger);
}

CLooseFileResolver::EMatch CLooseFileResolver::Resolve(const std::string& nativePath, std::string& found,
                                                       bool refresh) {
    if (nativePath.empty()) return MATCH_NONE;
    SState& state = *m_state;
    std::vector<std::string> logLines;
    FLogger logger;
    // match starts at MATCH_EXACT and only rises through std::max, so the result is the loosest
    // match any component needed.
    EMatch match = MATCH_EXACT;
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        const bool absolute = nativePath[0] == '/';
        // Listings are kept under absolute paths, so that a root that moves
        // never answers from another folder's listing.
        std::string directory = absolute ? "/" : state.root.empty() ? WorkingDirectory() : state.root;
        std::string out = absolute ? "/" : "";
        size_t start = absolute ? 1 : 0;
        // The <= lets a trailing '/' produce one last empty component, which is skipped but ends
        // the loop.
        while (start <= nativePath.size()) {
            const size_t slash = std::min(nativePath.find('/', start), nativePath.size());
            const std::string component = nativePath.substr(start, slash - start);
            const bool last = slash == nativePath.size();
            start = slash + 1;
            if (component.empty() || component == "." || component == "..") {
                // Taken as they are: ".." is no name to fold.
                if (!component.empty()) {
                    directory = Join(directory, component);
                    out = Join(out, component);
                }
                if (last) break;
                continue;
            }
            const std::string folded = FoldedCharacters(component);
            const SName* chosen = nullptr;
            EMatch how = MATCH_NONE;
            size_t candidates = 0;
            // A second pass reads the directory again when it changed.
            for (int pass = 0; pass < 2 && how == MATCH_NONE; ++pass) {
                auto it = state.listings.find(directory);
                bool fresh = false;
                // On the first pass a cached listing is trusted unless refresh is set. The second
                // pass is reached only when the name was missing from a listing that was not just
                // read; it rereads only if stat fails or differs.
                if (it != state.listings.end() && (refresh || pass == 1)) {
                    struct stat st;
                    if (stat(directory.c_str(), &st) == 0 && SameStat(st, it->second)) {
                        if (pass == 1) break;  // unchanged: the name is not there
                    } else {
                        state.listings.erase(it);
                        it = state.listings.end();
                    }
                }
                if (it == state.listings.end()) {
                    SListing listing;
                    // An unreadable directory ends the lookup with found untouched, and any queued
                    // log lines are dropped.
                    if (ReadListing(directory, listing)) return MATCH_NONE;
                    // At the bound every listing is dropped at once, and later lookups read their
                    // directories again.
                    if (state.listings.size() >= kMaxListings) state.listings.clear();
                    it = state.listings.emplace(directory, std::move(listing)).first;
                    fresh = true;
                }
                const SListing& listing = it->second;
                if (listing.names.count(component)) {
                    how = MATCH_EXACT;
                    break;
                }
                // Within the same folded characters, a name with the same unfolded characters is
                // preferred as MATCH_CHARSET. Otherwise the first name in byte order is taken as
                // MATCH_CASE.
                if (auto same = listing.folded.find(folded); same != listing.folded.end()) {
                    const std::string characters = Characters(component);
                    candidates = same->second.size();
                    for (const SName& name : same->second) {
                        if (name.characters == characters) {
                            chosen = &name;
                            how = MATCH_CHARSET;
                            break;
                        }
                    }
                    if (!chosen) {
                        chosen = &same->second.front();
                        how = MATCH_CASE;
                    }
                }
                if (fresh) break;  // just read: a second read finds the same
            }
            if (how == MATCH_NONE) return MATCH_NONE;
            const std::string name = chosen ? chosen->name : component;
            if (how == MATCH_CASE && candidates > 1)
                logLines.push_back(Characters(Join(out, component)) + ": 大文字と小文字だけが異なる名前が " +
                                   std::to_string(candidates) + " 個あります。" +
                                   Characters(Join(out, name)) + " を開きます。");
            match = std::max(match, how);
            directory = Join(directory, name);
            out = Join(out, name);
            if (last) break;
        }
        // With root "/g" and "bg/room01.png" on disk, "BG/Room01.PNG" matches "bg" and then
        // "room01.png" by folding, so found is "bg/room01.png" and the result is MATCH_CASE.
        found = out;
        // The logger is copied under the lock, so a concurrent SetLogger cannot change it while
        // the lines are logged.
        if (!logLines.empty()) logger = state.logger;
    }
    // Outside the lock: the log may run Lua, which may open files.
    if (logger)
        for (const std::string& line : logLines) logger(3, line);
    return match;
}

}  // namespace velmora
