#include "net/curl_library.h"

#include <mutex>

#include "platform/shared_library.h"

namespace velmora {

namespace {

struct SLibrary {
    std::once_flag once;
    SCurl table;
    CSharedLibrary library;
    bool failed = false;
    std::string why;
};

SLibrary& Library() {
    static SLibrary library;
    return library;
}

bool Load(SLibrary& l) {
    // The soname has been the same since curl 7.16.
    if (l.library.Open("libcurl.so.4", l.why)) return true;
#define VELMORA_CURL_RESOLVE(name) \
    if (l.library.Resolve(l.table.name, #name, l.why)) return true;
    VELMORA_CURL_FUNCTIONS(VELMORA_CURL_RESOLVE)
#undef VELMORA_CURL_RESOLVE
    if (const CURLcode code = l.table.curl_global_init(CURL_GLOBAL_DEFAULT); code != CURLE_OK) {
        l.why = "curl_global_init failed (" + std::to_string(int(code)) + ")";
        return true;
    }
    return false;
}

}  // namespace

bool LoadCurl(std::string& why) {
    SLibrary& l = Library();
    std::call_once(l.once, [&l] { l.failed = Load(l); });
    if (l.failed) why = l.why;
    return l.failed;
}

const SCurl& Curl() {
    return Library().table;
}

}  // namespace velmora
