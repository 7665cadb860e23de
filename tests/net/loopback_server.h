// The test HTTP server (http_server.py beside this file) on 127.0.0.1, one
// per test binary, started on first use and stopped when the binary ends.
#pragma once

#include <string>

namespace velmora::test {

class CLoopbackServer {
public:
    // The running server; Problem() says why there is none.
    static CLoopbackServer& Instance();
    // The same server over HTTPS with a certificate nobody trusts.
    static CLoopbackServer& Untrusted();
    const std::string& Problem() const { return m_problem; }
    int Port() const { return m_port; }
    // "http://127.0.0.1:PORT" (https for Untrusted) followed by path.
    std::string Url(const std::string& path) const;

    ~CLoopbackServer();

private:
    explicit CLoopbackServer(bool tls);

    int m_pid = -1;
    int m_stdin = -1;
    int m_port = 0;
    std::string m_problem;
    bool m_tls;
};

// A port on 127.0.0.1 that nothing listens on.
int ClosedPort();

}  // namespace velmora::test
