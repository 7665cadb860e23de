// A shared library opened while the game runs rather than at start. The
// movie codecs and the HTTP client pull in well over a hundred shared objects
// between them, which every launch would otherwise map and relocate before
// the first frame, for games that may never play a movie or open a URL; a
// game's own native modules (callnative) are opened by path when it asks.
#pragma once

#include <mutex>
#include <string>

namespace velmora {

class CSharedLibrary {
public:
    // How long the library stays mapped: for the rest of the process (system
    // libraries with threads or exit handlers of their own, codecs and TLS
    // back ends, must not be unmapped under them), or while this object lives
    // (a game's modules, held by the engine that loaded them).
    enum class ELifetime { PROCESS, OBJECT };

    explicit CSharedLibrary(ELifetime lifetime = ELifetime::PROCESS) : m_lifetime(lifetime) {}
    CSharedLibrary(const CSharedLibrary&) = delete;
    CSharedLibrary& operator=(const CSharedLibrary&) = delete;
    ~CSharedLibrary();

    // Opens the library by its file name (its soname, "libcurl.so.4"), the
    // way the dynamic linker finds it, or by its path. True, with why, when it
    // cannot be.
    bool Open(const std::string& name, std::string& why);
    bool IsOpen() const { return m_handle != nullptr; }
    // The address of an exported function or object; null, with the system's
    // why, when the library does not export it.
    void* Symbol(const char* symbol, std::string& why) const;

    // Opens the library on the first call only and runs setup on it (the
    // functions it needs, any start-up call); every call gives the first
    // one's answer. setup(library, why) returns true when it failed.
    template <typename TSetup>
    bool OpenOnce(const std::string& name, std::string& why, TSetup setup) {
        std::call_once(m_once, [&] { m_failed = Open(name, m_why) || setup(*this, m_why); });
        if (m_failed) why = m_why;
        return m_failed;
    }

    // Resolves each function pointer of a table by its own name. True, with
    // why (the first name missing), when one is not exported.
    template <typename TFunction>
    bool Resolve(TFunction*& function, const char* symbol, std::string& why) const {
        std::string unused;
        function = reinterpret_cast<TFunction*>(Symbol(symbol, unused));
        if (!function) why = m_name + " has no " + symbol;
        return function == nullptr;
    }

private:
    const ELifetime m_lifetime;
    void* m_handle = nullptr;
    std::string m_name;
    std::once_flag m_once;
    bool m_failed = false;
    std::string m_why;
};

}  // namespace velmora

// A function table is a struct of pointers named after the functions, from
// one list macro: X(name) entries, turned into members by
// VELMORA_FUNCTION_POINTER and resolved by VELMORA_RESOLVE_FUNCTION.
#define VELMORA_FUNCTION_POINTER(name) decltype(&::name) name = nullptr;
// One entry of a function table's list: inside a setup with `library`,
// `table` and `why` in scope, resolves table.name or returns true.
#define VELMORA_RESOLVE_FUNCTION(name) \
    if (library.Resolve(table.name, #name, why)) return true;
