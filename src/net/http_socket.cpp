#include "net/http_socket.h"

#include <signal.h>

#include <cstring>
#include <mutex>

#include "net/curl_library.h"
#include "net/http_url.h"

namespace velmora {

namespace {

bool IsRedirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307;
}

bool StartsWithNoCase(const char* data, size_t size, const char* prefix) {
    const size_t n = std::strlen(prefix);
    return size >= n && strncasecmp(data, prefix, n) == 0;
}

// A Content-Length value: one length, or a list of the same one (a server
// may repeat it); anything else leaves no way to tell where the body ends.
bool ParseContentLength(const char* data, size_t size, int64_t& length) {
    int64_t found = -1;
    size_t i = 0;
    while (true) {
        while (i < size && (data[i] == ' ' || data[i] == '\t')) ++i;
        if (i == size || data[i] < '0' || data[i] > '9') return true;
        int64_t value = 0;
        for (; i < size && data[i] >= '0' && data[i] <= '9'; ++i) {
            if (value > (INT64_MAX - 9) / 10) return true;
            value = value * 10 + (data[i] - '0');
        }
        if (found >= 0 && value != found) return true;
        found = value;
        while (i < size && (data[i] == ' ' || data[i] == '\t')) ++i;
        if (i == size) break;
        if (data[i++] != ',') return true;
    }
    length = found;
    return false;
}

// Which of the script's failures a curl result is, and where it happened.
void Classify(CURLcode code, bool requestSent, CHttpSocket::EFailure& failure,
              CHttpSocket::ELocation& location) {
    switch (code) {
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_URL_MALFORMAT:
            // The URL passed our checks before curl saw it: once the request
            // went out, this is curl refusing the answer (a status line that
            // is no HTTP, an unknown version or code).
            failure = requestSent ? CHttpSocket::FAIL_RECEIVE : CHttpSocket::FAIL_SEND;
            location = requestSent ? CHttpSocket::LOC_RECEIVE : CHttpSocket::LOC_URL;
            return;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            failure = CHttpSocket::FAIL_SEND;
            location = CHttpSocket::LOC_RESOLVE;
            return;
        case CURLE_COULDNT_CONNECT:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_ENGINE_INITFAILED:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_PROXY:
            failure = CHttpSocket::FAIL_CONNECT;
            location = CHttpSocket::LOC_CONNECT;
            return;
        case CURLE_SEND_ERROR:
            failure = CHttpSocket::FAIL_CONNECT;
            location = CHttpSocket::LOC_SEND;
            return;
        case CURLE_OPERATION_TIMEDOUT:
            failure = requestSent ? CHttpSocket::FAIL_RECEIVE : CHttpSocket::FAIL_CONNECT;
            location = CHttpSocket::LOC_TIMEOUT;
            return;
        case CURLE_FILESIZE_EXCEEDED:
            failure = CHttpSocket::FAIL_RECEIVE;
            location = CHttpSocket::LOC_TOO_LARGE;
            return;
        default:
            failure = CHttpSocket::FAIL_RECEIVE;
            location = CHttpSocket::LOC_RECEIVE;
            return;
    }
}

}  // namespace

CHttpConnections::CHttpConnections() {
    // Without curl every request fails where it is set up.
    if (std::string why; LoadCurl(why)) return;
    static std::once_flag once;
    std::call_once(once, [] {
        // A server that hangs up while we write must not end the game (curl
        // is told to leave signals alone; LuaSocket ignores this one too).
        struct sigaction current {};
        if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL)
            signal(SIGPIPE, SIG_IGN);
    });
    m_multi = Curl().curl_multi_init();
    // A few servers at a time is all a game talks to.
    if (m_multi) Curl().curl_multi_setopt(m_multi, CURLMOPT_MAXCONNECTS, 4L);
}

CHttpConnections::~CHttpConnections() {
    if (m_multi) Curl().curl_multi_cleanup(m_multi);
}

void CHttpConnections::Perform() {
    if (!m_multi) return;
    int running = 0;
    Curl().curl_multi_perform(m_multi, &running);
    int left = 0;
    while (CURLMsg* message = Curl().curl_multi_info_read(m_multi, &left))
        if (message->msg == CURLMSG_DONE) m_done[message->easy_handle] = message->data.result;
}

bool CHttpConnections::TakeResult(void* easy, int& code) {
    auto it = m_done.find(easy);
    if (it == m_done.end()) return false;
    code = it->second;
    m_done.erase(it);
    return true;
}

CHttpSocket::CHttpSocket(std::shared_ptr<CHttpConnections> connections, SHttpRequest request)
    : m_connections(std::move(connections)), m_request(std::move(request)) {}

CHttpSocket::~CHttpSocket() {
    Release();
}

void CHttpSocket::Release() {
    if (m_easy) {
        if (m_connections->Multi()) Curl().curl_multi_remove_handle(m_connections->Multi(), m_easy);
        m_connections->Forget(m_easy);
        Curl().curl_easy_cleanup(m_easy);
        m_easy = nullptr;
    }
    // Lists exist only once curl was loaded.
    if (m_headerList) Curl().curl_slist_free_all(static_cast<curl_slist*>(m_headerList));
    m_headerList = nullptr;
    if (m_connectTo) Curl().curl_slist_free_all(static_cast<curl_slist*>(m_connectTo));
    m_connectTo = nullptr;
}

void CHttpSocket::Fail(EFailure failure, ELocation location, int code) {
    Release();
    m_state = FAILED;
    m_failure = failure;
    m_location = location;
    m_code = code;
    m_body.clear();
    // An earlier file of that name stays as it was.
    m_file.reset();
}

CHttpSocket::EState CHttpSocket::Start() {
    if (!m_connections->Multi()) {
        Fail(FAIL_SEND, LOC_SETUP, 0);
        return m_state;
    }
    m_deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_request.totalTimeoutMs);
    Begin(m_request.url);
    return m_state;
}

bool CHttpSocket::Begin(const std::string& url) {
    Release();
    m_status = 0;
    m_hasLocation = m_following = false;
    m_contentLength = -1;
    m_stopped = LOC_NONE;
    m_uploaded = 0;
    Touch();
    CURL* easy = Curl().curl_easy_init();
    if (!easy) {
        Fail(FAIL_SEND, LOC_SETUP, 0);
        return true;
    }
    m_easy = easy;
    Curl().curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    // Nothing but the web: no file://, no other protocol, also after a redirect.
    Curl().curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    Curl().curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    Curl().curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    Curl().curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // Dropping a request while its host name is still being looked up must
    // not wait for the lookup.
    Curl().curl_easy_setopt(easy, CURLOPT_QUICK_EXIT, 1L);
    Curl().curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    Curl().curl_easy_setopt(easy, CURLOPT_USERAGENT, kUserAgent);
    Curl().curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(m_request.timeoutMs));
    Curl().curl_easy_setopt(easy, CURLOPT_MAXAGE_CONN, kIdleSeconds);
    // A declared length past the cap is refused before any of it arrives.
    Curl().curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(m_request.maxBody));

    curl_slist* headers = nullptr;
    // Our own lines, and none of curl's that the request never had ("Accept",
    // and "Expect", which would hold a larger POST body back for a round trip).
    for (const char* line : {"Connection: Keep-Alive", "Cache-Control: no-cache", "Accept:", "Expect:"})
        headers = Curl().curl_slist_append(headers, line);
    for (const auto& [name, value] : m_request.headers) {
        // curl drops "Name:" and sends "Name;" as an empty header.
        const std::string line = value.empty() ? name + ";" : name + ": " + value;
        headers = Curl().curl_slist_append(headers, line.c_str());
    }
    m_headerList = headers;
    Curl().curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);

    if (m_request.nat64) {
        CUrl parsed;
        std::string address;
        if (!parsed.Parse(url) && Nat64Address(parsed.Host(), address)) {
            const std::string port = std::to_string(parsed.Port());
            const std::string entry = parsed.Host() + ":" + port + ":[" + address + "]:" + port;
            m_connectTo = Curl().curl_slist_append(nullptr, entry.c_str());
            Curl().curl_easy_setopt(easy, CURLOPT_CONNECT_TO, m_connectTo);
        }
    }
    if (m_request.post) {
        Curl().curl_easy_setopt(easy, CURLOPT_POST, 1L);
        Curl().curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                                static_cast<curl_off_t>(m_request.body.size()));
        Curl().curl_easy_setopt(easy, CURLOPT_POSTFIELDS, m_request.body.data());
    }

    using CHeader = size_t (*)(char*, size_t, size_t, void*);
    Curl().curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, static_cast<CHeader>(&CHttpSocket::OnHeader));
    Curl().curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    Curl().curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, static_cast<CHeader>(&CHttpSocket::OnBody));
    Curl().curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    curl_xferinfo_callback progress = [](void* self, curl_off_t dlTotal, curl_off_t dl, curl_off_t ulTotal,
                                         curl_off_t ul) {
        return OnProgress(self, dlTotal, dl, ulTotal, ul);
    };
    Curl().curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, progress);
    Curl().curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
    Curl().curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);

    if (Curl().curl_multi_add_handle(m_connections->Multi(), easy) != CURLM_OK) {
        Fail(FAIL_SEND, LOC_SETUP, 0);
        return true;
    }
    m_state = RUNNING;
    return false;
}

size_t CHttpSocket::OnHeader(char* data, size_t size, size_t count, void* opaque) {
    auto* self = static_cast<CHttpSocket*>(opaque);
    const size_t length = size * count;
    self->Touch();
    if (StartsWithNoCase(data, length, "HTTP/")) {
        // A new response (after a 100 Continue, too).
        self->m_hasLocation = self->m_following = false;
        self->m_contentLength = -1;
    } else if (StartsWithNoCase(data, length, "location:")) {
        self->m_hasLocation = true;
    } else if (StartsWithNoCase(data, length, "content-length:")) {
        // Two lengths that differ (in one line or in two) make the body's
        // end a guess: curl would take one of them, we take neither.
        const size_t name = std::strlen("content-length:");
        size_t end = length;
        while (end > name && (data[end - 1] == '\r' || data[end - 1] == '\n')) --end;
        int64_t value = 0;
        if (ParseContentLength(data + name, end - name, value) ||
            (self->m_contentLength >= 0 && value != self->m_contentLength)) {
            self->m_stopped = LOC_RECEIVE;
            return 0;
        }
        self->m_contentLength = value;
    } else if (length <= 2 && (length == 0 || data[0] == '\r' || data[0] == '\n')) {
        long status = 0;
        Curl().curl_easy_getinfo(self->m_easy, CURLINFO_RESPONSE_CODE, &status);
        self->m_status = static_cast<int>(status);
        self->m_following = !self->m_request.post && IsRedirect(status) && self->m_hasLocation;
    }
    return length;
}

size_t CHttpSocket::OnBody(char* data, size_t size, size_t count, void* opaque) {
    auto* self = static_cast<CHttpSocket*>(opaque);
    const size_t length = size * count;
    self->Touch();
    // The body of a redirect we follow is nobody's.
    if (self->m_following) return length;
    if (self->m_received + static_cast<int64_t>(length) > self->m_request.maxBody) {
        self->m_stopped = LOC_TOO_LARGE;
        return CURL_WRITEFUNC_ERROR;
    }
    self->m_received += static_cast<int64_t>(length);
    if (self->m_request.outputPath.empty()) {
        self->m_body.append(data, length);
        return length;
    }
    if (!self->m_file && self->OpenFile()) {
        self->m_stopped = LOC_FILE;
        return CURL_WRITEFUNC_ERROR;
    }
    if (std::fwrite(data, 1, length, self->m_file->Handle()) != length) {
        self->m_stopped = LOC_FILE;
        return CURL_WRITEFUNC_ERROR;
    }
    return length;
}

int CHttpSocket::OnProgress(void* opaque, int64_t, int64_t, int64_t, int64_t uploaded) {
    auto* self = static_cast<CHttpSocket*>(opaque);
    if (uploaded != self->m_uploaded) {
        self->m_uploaded = uploaded;
        self->Touch();
    }
    return 0;
}

bool CHttpSocket::OpenFile() {
    auto file = std::make_unique<CReplacingFile>();
    std::string why;
    if (file->Open(m_request.outputPath, why)) return true;
    m_file = std::move(file);
    return false;
}

bool CHttpSocket::RequestSent() const {
    long size = 0;
    return m_easy && Curl().curl_easy_getinfo(m_easy, CURLINFO_REQUEST_SIZE, &size) == CURLE_OK && size > 0;
}

CHttpSocket::EState CHttpSocket::Poll() {
    if (m_state != RUNNING) return m_state;
    m_connections->Perform();
    int code = 0;
    if (m_connections->TakeResult(m_easy, code)) {
        Complete(code);
        return m_state;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now - m_lastActivity > std::chrono::milliseconds(m_request.timeoutMs) || now > m_deadline)
        Fail(RequestSent() ? FAIL_RECEIVE : FAIL_CONNECT, LOC_TIMEOUT, CURLE_OPERATION_TIMEDOUT);
    return m_state;
}

void CHttpSocket::Complete(int result) {
    const CURLcode code = static_cast<CURLcode>(result);
    if (code != CURLE_OK) {
        if (m_stopped != LOC_NONE) {
            Fail(FAIL_RECEIVE, m_stopped, code);
            return;
        }
        EFailure failure;
        ELocation location;
        Classify(code, RequestSent(), failure, location);
        Fail(failure, location, code);
        return;
    }
    if (m_following) {
        char* next = nullptr;
        Curl().curl_easy_getinfo(m_easy, CURLINFO_REDIRECT_URL, &next);
        CUrl target;
        if (!next || target.Parse(next) || !target.IsWeb() || m_redirects >= kMaxRedirects) {
            Fail(FAIL_RECEIVE, LOC_REDIRECT, 0);
            return;
        }
        ++m_redirects;
        Begin(target.Text());
        return;
    }
    long status = 0;
    Curl().curl_easy_getinfo(m_easy, CURLINFO_RESPONSE_CODE, &status);
    m_status = static_cast<int>(status);
    Release();
    if (!m_request.outputPath.empty()) {
        // An empty body still makes the file.
        std::string why;
        if ((!m_file && OpenFile()) || m_file->Commit(why)) {
            Fail(FAIL_RECEIVE, LOC_FILE, 0);
            return;
        }
        m_file.reset();
    }
    m_state = DONE;
}

}  // namespace velmora
