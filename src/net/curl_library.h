// libcurl, opened with the first request or URL a game makes instead of at
// start: with its TLS, SSH, LDAP and Kerberos libraries it maps about thirty
// shared objects that most games never use. The engine calls curl only
// through this table.
#pragma once

// The checking macros that stand for curl_easy_setopt and curl_easy_getinfo
// would take the place of the table's members of those names.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

#include <string>

#include "platform/shared_library.h"

#define VELMORA_CURL_FUNCTIONS(X)                                                                     \
    X(curl_global_init)                                                                               \
    X(curl_easy_cleanup)                                                                              \
    X(curl_easy_getinfo)                                                                              \
    X(curl_easy_init) X(curl_easy_setopt) X(curl_multi_add_handle) X(curl_multi_cleanup)              \
        X(curl_multi_info_read) X(curl_multi_init) X(curl_multi_perform) X(curl_multi_remove_handle)  \
            X(curl_multi_setopt) X(curl_slist_append) X(curl_slist_free_all) X(curl_free) X(curl_url) \
                X(curl_url_cleanup) X(curl_url_get) X(curl_url_set)

namespace velmora {

struct SCurl {
    VELMORA_CURL_FUNCTIONS(VELMORA_FUNCTION_POINTER)
};

// Opens libcurl and sets it up (once a process; a failure is final too).
// True, with why, when it cannot be opened, lacks a function or does not
// start.
bool LoadCurl(std::string& why);
// The table; set once LoadCurl succeeded.
const SCurl& Curl();

}  // namespace velmora
