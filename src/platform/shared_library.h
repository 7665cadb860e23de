// A system library opened while the game runs rather than at start: the
// movie codecs and the HTTP client pull in well over a hundred shared objects
// between them, which every launch would otherwise map and relocate before
// the first frame, for games that may never play a movie or open a URL.
#pragma once

#include <string>

namespace velmora {

class CSharedLibrary {
public:
    CSharedLibrary() = default;
    CSharedLibrary(const CSharedLibrary&) = delete;
    CSharedLibrary& operator=(const CSharedLibrary&) = delete;

    // Opens the library by its file name (its soname, "libcurl.so.4"), the
    // way the dynamic linker finds it. True, with why, when it cannot be.
    bool Open(const std::string& name, std::string& why);
    bool IsOpen() const { return m_handle != nullptr; }
    // The address of an exported function or object; null, with why, when
    // the library does not export it.
    void* Symbol(const char* symbol, std::string& why) const;

    // Resolves each function pointer of a table by its own name. True, with
    // why (the first name missing), when one is not exported.
    template <typename TFunction>
    bool Resolve(TFunction*& function, const char* symbol, std::string& why) const {
        function = reinterpret_cast<TFunction*>(Symbol(symbol, why));
        return function == nullptr;
    }

private:
    // Never closed: libraries with threads or exit handlers of their own
    // (codecs, TLS back ends) must not be unmapped under them.
    void* m_handle = nullptr;
    std::string m_name;
};

}  // namespace velmora
