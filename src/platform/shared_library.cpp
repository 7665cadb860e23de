#include "platform/shared_library.h"

#include <dlfcn.h>

namespace velmora {

CSharedLibrary::~CSharedLibrary() {
    if (m_handle && m_lifetime == ELifetime::OBJECT) dlclose(m_handle);
}

bool CSharedLibrary::Open(const std::string& name, std::string& why) {
    if (m_handle) return false;
    // Local: the library's names never take the place of ours or of another
    // library's; Now: a missing function shows at once, not mid-movie.
    m_handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_handle) {
        const char* error = dlerror();
        why = error ? error : name + ": cannot be opened";
        return true;
    }
    m_name = name;
    return false;
}

void* CSharedLibrary::Symbol(const char* symbol, std::string& why) const {
    if (!m_handle) {
        why = std::string(symbol) + ": no library is open";
        return nullptr;
    }
    dlerror();
    void* address = dlsym(m_handle, symbol);
    if (!address) {
        const char* error = dlerror();
        why = error ? error : m_name + " has no " + symbol;
    }
    return address;
}

}  // namespace velmora
