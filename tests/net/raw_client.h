// A bare TCP client for tests that must send what no HTTP library would: a
// half request, a path with dot segments, a forged Host, a body that never
// ends.
#pragma once

#include <string>

namespace velmora::test {

class CRawClient {
public:
    // Connects to host (a numeric address) at port; Connected() says whether it worked.
    CRawClient(const std::string& host, int port);
    ~CRawClient();
    CRawClient(const CRawClient&) = delete;
    CRawClient& operator=(const CRawClient&) = delete;

    bool Connected() const { return m_fd >= 0; }
    // True when everything was sent.
    bool Send(const std::string& bytes);
    // Ends the sending side: the server reads the end of the stream.
    void ShutdownSend();
    // Keeps the system's receive buffer at about bytes, so that an answer
    // that is not read stays in the server's hands.
    void LimitReceiveBuffer(int bytes);
    // Everything until the server closes, or what came within timeoutMs.
    std::string ReadToEnd(int timeoutMs = 10000);
    // One response: its head and a body of the Content-Length it names.
    std::string ReadResponse(int timeoutMs = 10000);
    // Whether the server has closed the connection (reads what is left first).
    bool Closed(int timeoutMs);

private:
    int m_fd = -1;
    std::string m_pending;  // read past the response ReadResponse returned
};

// One request on a new connection, the answer read to its end.
std::string RawExchange(int port, const std::string& request, int timeoutMs = 10000);
// The status code of a raw answer ("HTTP/1.1 200 OK" gives 200), 0 without one.
int RawStatus(const std::string& answer);
// The body of a raw answer (after the blank line).
std::string RawBody(const std::string& answer);

}  // namespace velmora::test
