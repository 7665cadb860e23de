/*
 * Reads HTTP/1.0 and 1.1 requests from a connection's byte stream and writes the responses.
 * Receive appends bytes to m_buffer and finds the end of a head, a CRLFCRLF or a bare LFLF,
 * whichever comes first. ParseHead then checks the head and splits it into method, target and
 * lower-cased headers. Once the Content-Length body has arrived, Dispatch hands the path and body
 * to HandleGet or HandlePost. Several requests may follow on a kept-alive connection, and each
 * rejection goes through Refuse, which sends one error response and asks to close after sending.
 */
#include "net/http_actor.h"

#include <ctime>

#include "files/file.h"

namespace velmora {

namespace {

// Folds only ASCII letters, whatever the locale.
std::string Lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return text;
}

// Strips only spaces and tabs at both ends.
std::string Trim(std::string_view text) {
    size_t begin = 0, end = text.size();
    while (begin < end && (text[begin] == ' ' || text[begin] == '\t')) ++begin;
    while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
    return std::string(text.substr(begin, end - begin));
}

// Whether a comma-separated header value holds token (lower case).
bool HasToken(const std::string& value, const char* token) {
    const std::string lower = Lower(value);
    size_t start = 0;
    // The <= test lets an empty value be checked once. Example: "Keep-Alive, Close" is lowered,
    // split at the comma and trimmed, and its second piece matches "close".
    while (start <= lower.size()) {
        size_t comma = lower.find(',', start);
        if (comma == std::string::npos) comma = lower.size();
        if (Trim(std::string_view(lower).substr(start, comma - start)) == token) return true;
        start = comma + 1;
    }
    return false;
}

// Letters, digits and the listed punctuation; any other character, a space included, makes
// ParseHead refuse the header name.
bool IsTokenChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

}  // namespace

// Day and month names come from fixed English tables, not the locale, and the % 7 and % 12 keep
// the indexes inside those tables.
std::string CHttpActor::DateLine(int64_t time) {
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::time_t t = static_cast<std::time_t>(time);
    std::tm utc{};
    gmtime_r(&t, &utc);
    char line[64];
    std::snprintf(line, sizeof(line), "Date: %s, %02d %s %d %02d:%02d:%02d GMT", kDays[utc.tm_wday % 7],
                  utc.tm_mday, kMonths[utc.tm_mon % 12], utc.tm_year + 1900, utc.tm_hour, utc.tm_min,
                  utc.tm_sec);
    return line;
}

const std::string& CHttpActor::Header(const std::string& name) const {
    // A static empty string lets a missing name still return a valid reference. Names must be
    // given in lower case, since they are stored that way.
    static const std::string kNone;
    auto it = m_headers.find(name);
    return it == m_headers.end() ? kNone : it->second;
}

std::string CHttpActor::Head(const std::string& status, size_t length, const THeaders& headers) const {
    std::string head = "HTTP/1.1 " + status + "\r\n" + DateLine(std::time(nullptr)) +
                       "\r\nConnection: " + (Closing() ? "close" : "Keep-Alive") +
                       "\r\nContent-Length: " + std::to_string(length) + "\r\n";
    bool typed = false;
    for (const auto& [name, value] : headers) {
        head += name + ": " + value + "\r\n";
        // Header names given by handlers may use any case, so the check lowers them first.
        if (Lower(name) == "content-type") typed = true;
    }
    if (!typed) head += "Content-Type: text/html\r\n";
    return head + "\r\n";
}

void CHttpActor::SendResponse(const std::string& status, std::string_view body, const THeaders& headers) {
    Send(Head(status, body.size(), headers));
    Send(body);
}

void CHttpActor::SendFileResponse(const std::string& status, std::shared_ptr<CFile> file, int64_t size,
                                  const THeaders& headers) {
    Send(Head(status, size_t(size), headers));
    SendFile(std::move(file), size);
}

void CHttpActor::Refuse(const std::string& status, const std::string& text) {
    m_keepAlive = false;
    m_buffer.clear();
    // CloseAfterSending comes before SendResponse so that Head sees Closing() and writes
    // Connection: close.
    CloseAfterSending();
    SendResponse(status, text + "\n");
}

// Returns true when the request was refused, and the caller then stops. The fields are reset first
// because a kept-alive connection reuses them. end is the offset just past the blank line.
bool CHttpActor::ParseHead(size_t end) {
    m_method.clear();
    m_target.clear();
    m_headers.clear();
    m_bodyLength = 0;
    std::string_view head(m_buffer.data(), end);
    bool first = true;
    std::string version;
    while (!head.empty()) {
        const size_t feed = head.find('\n');
        std::string_view line = head.substr(0, feed);
        // A last line with no line feed is consumed whole.
        head.remove_prefix(feed == std::string_view::npos ? head.size() : feed + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) break;
        if (line.find('\0') != std::string_view::npos) {
            Refuse("400 Bad Request", "A request may not hold a NUL byte.");
            return true;
        }
        if (first) {
            first = false;
            const size_t a = line.find(' ');
            const size_t b = a == std::string_view::npos ? a : line.find(' ', a + 1);
            // Exactly two spaces are allowed: "GET /a HTTP/1.1" passes and "GET /a b HTTP/1.1" is
            // refused.
            if (b == std::string_view::npos || line.find(' ', b + 1) != std::string_view::npos) {
                Refuse("400 Bad Request", "The request line is not METHOD TARGET VERSION.");
                return true;
            }
            m_method = std::string(line.substr(0, a));
            m_target = std::string(line.substr(a + 1, b - a - 1));
            version = std::string(line.substr(b + 1));
            continue;
        }
        const size_t colon = line.find(':');
        // A line that starts with a space or tab would continue the previous header, and it is
        // refused.
        if (colon == 0 || colon == std::string_view::npos || line[0] == ' ' || line[0] == '\t') {
            Refuse("400 Bad Request", "A header line is malformed.");
            return true;
        }
        for (char c : line.substr(0, colon))
            if (!IsTokenChar(c)) {
                Refuse("400 Bad Request", "A header name is malformed.");
                return true;
            }
        const std::string name = Lower(std::string(line.substr(0, colon)));
        const std::string value = Trim(line.substr(colon + 1));
        auto it = m_headers.find(name);
        if (it == m_headers.end()) {
            m_headers.emplace(name, value);
        } else if (name == "host" || name == "content-length" || name == "origin") {
            // Two of these could be read two ways.
            Refuse("400 Bad Request", "The header " + name + " is given twice.");
            return true;
        } else {
            // Repeats are joined, so Connection lines "keep-alive" and "close" become "keep-alive,
            // close", which HasToken still reads.
            it->second += ", " + value;
        }
    }
    if (version != "HTTP/1.1" && version != "HTTP/1.0") {
        Refuse("505 HTTP Version Not Supported", "Only HTTP/1.0 and HTTP/1.1 are spoken here.");
        return true;
    }
    // HTTP/1.1 keeps the connection unless it is told to close, and HTTP/1.0 keeps it only when
    // asked.
    m_keepAlive = version == "HTTP/1.1" ? !HasToken(Header("connection"), "close")
                                        : HasToken(Header("connection"), "keep-alive");
    if (m_method != "GET" && m_method != "POST") {
        m_keepAlive = false;
        m_buffer.clear();
        CloseAfterSending();
        // Built by hand instead of through Refuse so the response can carry the Allow header, with
        // the same steps as Refuse.
        SendResponse("405 Method Not Allowed", "Only GET and POST are served.\n", {{"Allow", "GET, POST"}});
        return true;
    }
    if (m_target.empty() || m_target[0] != '/') {
        Refuse("400 Bad Request", "The request target must be a path.");
        return true;
    }
    if (HasHeader("transfer-encoding")) {
        Refuse("411 Length Required", "A body must come with a Content-Length.");
        return true;
    }
    if (HasHeader("content-length")) {
        const std::string& length = Header("content-length");
        // At most 18 digits keeps the value under 10^18, so stoull cannot overflow.
        if (length.empty() || length.size() > 18 ||
            length.find_first_not_of("0123456789") != std::string::npos) {
            Refuse("400 Bad Request", "The Content-Length is not a number.");
            return true;
        }
        m_bodyLength = size_t(std::stoull(length));
        if (m_bodyLength > m_limits.body) {
            Refuse("413 Content Too Large",
                   "A body may hold at most " + std::to_string(m_limits.body) + " bytes.");
            return true;
        }
    }
    // Its result is this function's, and true stops the request in Receive just as a refusal here
    // does.
    return RefuseHead();
}

CActor::EReceiving CHttpActor::Receiving() const {
    if (m_haveHead) return EReceiving::BODY;
    // Line feeds between requests are not the start of one.
    const bool begun = m_buffer.find_first_not_of("\r\n") != std::string::npos;
    // Before the first request, m_handled is false, so even an empty buffer waits for a head.
    // After a request, a buffer holding nothing or only line feeds reports NOTHING.
    return begun || !m_handled ? EReceiving::HEAD : EReceiving::NOTHING;
}

void CHttpActor::Dispatch() {
    // Only the body is removed, so the bytes after it stay in the buffer as the next pipelined
    // request.
    std::string body = m_buffer.substr(0, m_bodyLength);
    m_buffer.erase(0, m_bodyLength);
    m_haveHead = false;
    m_handled = true;
    // This is set before the handlers send, so their Head already writes Connection: close.
    if (!m_keepAlive) CloseAfterSending();
    // The query and fragment are cut off: "/a?x=1#t" becomes "/a".
    const std::string path = m_target.substr(0, m_target.find_first_of("?#"));
    if (m_method == "POST")
        HandlePost(path, body);
    else
        HandleGet(path);
}

void CHttpActor::Receive(std::string_view bytes) {
    if (Closing()) return;
    m_buffer.append(bytes);
    // The loop serves every complete request already buffered and stops once the connection is
    // closing.
    while (!Closing()) {
        if (!m_haveHead) {
            // Empty lines before a request are allowed.
            m_buffer.erase(0, m_buffer.find_first_not_of("\r\n"));
            size_t end = m_buffer.find("\r\n\r\n");
            size_t bare = m_buffer.find("\n\n");
            if (end != std::string::npos) end += 4;
            // A bare LFLF wins only when it comes earlier, so "GET / HTTP/1.0\n\n" ends right
            // after its two line feeds.
            if (bare != std::string::npos && (end == std::string::npos || bare + 2 < end)) end = bare + 2;
            // While no end has been found, the whole buffer counts against the head limit, so a
            // head that never ends cannot grow past it.
            if (end == std::string::npos ? m_buffer.size() > m_limits.head : end > m_limits.head) {
                Refuse("431 Request Header Fields Too Large",
                       "A request head may hold at most " + std::to_string(m_limits.head) + " bytes.");
                return;
            }
            if (end == std::string::npos) return;
            if (ParseHead(end)) return;
            m_buffer.erase(0, end);
            m_haveHead = true;
        }
        // A missing Content-Length leaves m_bodyLength at 0, so the request is dispatched at once.
        if (m_buffer.size() < m_bodyLength) return;
        Dispatch();
    }
}

}  // namespace velmora
