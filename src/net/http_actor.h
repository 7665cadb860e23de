// HTTP/1.1 over one connection: requests are parsed as their bytes come
// (GET and POST, headers by lower-case name, a body by its content-length),
// with caps on the size of the head and of the body, and answers are
// written with the date, the connection's fate and the length. A connection
// stays open between requests when the client wants it to.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "net/server_socket.h"

namespace velmora {

class CHttpActor : public CActor {
public:
    struct SLimits {
        size_t head = 16384;    // the request line and the headers
        size_t body = 1 << 20;  // a POST body
    };
    // Header name → value.
    using THeaders = std::map<std::string, std::string>;

    explicit CHttpActor(SLimits limits) : m_limits(limits) {}
    CHttpActor() : CHttpActor(SLimits()) {}

    void Receive(std::string_view bytes) override;
    EReceiving Receiving() const override;

    // "Date: ..." of the moment time (seconds since 1970), as the answers write it.
    static std::string DateLine(int64_t time);

protected:
    // An answer: status such as "200 OK", the body, and extra headers; a
    // Content-Type of text/html is added unless one of them is one.
    virtual void SendResponse(const std::string& status, std::string_view body, const THeaders& headers);
    virtual void SendResponse(const std::string& status, std::string_view body) {
        SendResponse(status, body, THeaders());
    }
    // The same head for a file whose size bytes follow from file.
    void SendFileResponse(const std::string& status, std::shared_ptr<CFile> file, int64_t size,
                          const THeaders& headers);
    // The request target up to any query, as sent.
    virtual void HandleGet(const std::string& path) = 0;
    virtual void HandlePost(const std::string& path, const std::string& body) = 0;
    // Once the head of a request is read, before its body: true when the
    // request is refused (it has then answered, and the connection closes).
    virtual bool RefuseHead() { return false; }
    // A refusal: the answer, then the connection closes.
    void Refuse(const std::string& status, const std::string& text);

    // Of the request being handled.
    const std::string& Method() const { return m_method; }
    // The request target as sent, query included.
    const std::string& Target() const { return m_target; }
    // The header's value, empty when absent; name in lower case.
    const std::string& Header(const std::string& name) const;
    bool HasHeader(const std::string& name) const { return m_headers.count(name) != 0; }

private:
    // Parses the head in m_buffer up to its end; true when it was refused.
    bool ParseHead(size_t end);
    void Dispatch();
    std::string Head(const std::string& status, size_t length, const THeaders& headers) const;

    SLimits m_limits;
    std::string m_buffer;
    bool m_haveHead = false;
    // A request was handled: until then the connection is in its first head.
    bool m_handled = false;
    size_t m_bodyLength = 0;
    bool m_keepAlive = false;
    std::string m_method;
    std::string m_target;
    THeaders m_headers;
};

}  // namespace velmora
