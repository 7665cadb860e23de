/*
 * Opens libcurl the first time LoadCurl runs and fills the one table that Curl() returns. The
 * callback resolves each listed function into that table, then starts curl with curl_global_init,
 * and a non-OK code is reported as failure through why.
 */
#include "net/curl_library.h"

#include "platform/shared_library.h"

namespace velmora {

namespace {

SCurl g_table;

}  // namespace

bool LoadCurl(std::string& why) {
    static CSharedLibrary curl;
    SCurl& table = g_table;
    // The soname has been the same since curl 7.16.
    return curl.OpenOnce("libcurl.so.4", why, [&table](const CSharedLibrary& library, std::string& why) {
        VELMORA_CURL_FUNCTIONS(VELMORA_RESOLVE_FUNCTION)
        if (const CURLcode code = table.curl_global_init(CURL_GLOBAL_DEFAULT); code != CURLE_OK) {
            why = "curl_global_init failed (" + std::to_string(int(code)) + ")";
            return true;
        }
        return false;
    });
}

const SCurl& Curl() {
    return g_table;
}

}  // namespace velmora
