// Finds loose files the way the file systems that games are written on do:
// without regard to letter case, and by characters rather than by bytes, so
// that a script naming "BG/Room01.PNG" finds "bg/room01.png", and a name in
// UTF-8 or Shift_JIS finds a file whose name on disk is Shift_JIS bytes
// (unpacked from an archive made on Windows).
//
// The lookup runs component by component over directory listings that are
// kept per directory; a listing is read again when its directory changed
// (a file appeared or went) and a name is not found in it. In each
// directory the exact name wins; otherwise the name with the same
// characters; otherwise the first name in byte order that differs only in
// case (logged at level 3 when there are several).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace velmora {

class CLooseFileResolver {
public:
    enum EMatch {
        MATCH_NONE = 0,
        MATCH_EXACT = 1,    // every component as spelled
        MATCH_CHARSET = 2,  // the same characters, other bytes (Shift_JIS on disk)
        MATCH_CASE = 3,     // letter case differs somewhere
    };

    CLooseFileResolver();
    ~CLooseFileResolver();
    CLooseFileResolver(const CLooseFileResolver&) = delete;
    CLooseFileResolver& operator=(const CLooseFileResolver&) = delete;

    // The folder relative paths start from; empty: the working directory.
    void SetRoot(std::string root);

    // nativePath: a system path ('/' separators), relative to the root or
    // absolute. found receives the path as it is on disk, relative when
    // nativePath is.
    // refresh: every directory on the way is checked for changes first (a
    // found path that did not open).
    EMatch Resolve(const std::string& nativePath, std::string& found, bool refresh = false);
    // Forgets the listing of one directory (a system path) / of all.
    void Invalidate(const std::string& nativeDirectory);
    void Clear();

    // Level and UTF-8 text of the lines the lookup logs; empty: none.
    using FLogger = std::function<void(int level, const std::string& text)>;
    void SetLogger(FLogger logger);

    // The characters of a file name (UTF-8 when it is valid UTF-8, else
    // Shift_JIS), as UTF-8; bytes that are neither stay as they are.
    static std::string Characters(std::string_view name);
    // Characters with the letters folded that Windows treats as one name:
    // ASCII, Latin-1, Greek, Cyrillic and full-width Latin.
    static std::string FoldedCharacters(std::string_view name);

private:
    struct SState;
    std::unique_ptr<SState> m_state;
};

}  // namespace velmora
