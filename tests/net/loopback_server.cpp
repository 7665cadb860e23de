/*
 * Runs the Python test HTTP server as a child process and learns its port. The constructor forks
 * python3 with the child's stdin and stdout on pipes and takes the port from the first line the
 * child prints. The destructor closes the stdin pipe, sends SIGTERM and waits for the child.
 * Instance and Untrusted each build their server on first call.
 */
#include "loopback_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/test_support.h"

namespace velmora::test {

CLoopbackServer& CLoopbackServer::Instance() {
    static CLoopbackServer server(false);
    return server;
}

CLoopbackServer& CLoopbackServer::Untrusted() {
    static CLoopbackServer server(true);
    return server;
}

CLoopbackServer::CLoopbackServer(bool tls) : m_tls(tls) {
    // Loopback requests must not go to a proxy the environment names.
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        unsetenv(name);
    int out[2], in[2];
    if (pipe(out) != 0 || pipe(in) != 0) {
        m_problem = "no pipe for the server";
        return;
    }
    const std::string script = SourcePath("tests/net/http_server.py");
    m_pid = fork();
    if (m_pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        close(in[1]);
        close(out[0]);
        // Without tls the null pointer in place of --tls ends the argument list there. If exec
        // fails the child exits with 127, its end of the pipe closes, the read below gets no
        // digits and the port stays 0.
        execlp("python3", "python3", script.c_str(), tls ? "--tls" : static_cast<char*>(nullptr),
               static_cast<char*>(nullptr));
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    m_stdin = in[1];
    std::string line;
    pollfd p{out[0], POLLIN, 0};
    char c;
    while (poll(&p, 1, 15000) > 0 && read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    m_port = std::atoi(line.c_str());
    if (m_port <= 0) m_problem = "the test server did not start (python3 " + script + ")";
}

CLoopbackServer::~CLoopbackServer() {
    if (m_stdin >= 0) close(m_stdin);
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        int status;
        waitpid(m_pid, &status, 0);
    }
}

std::string CLoopbackServer::Url(const std::string& path) const {
    return (m_tls ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(m_port) + path;
}

// Binding to port 0 on loopback makes the system pick a free port; the socket is closed without
// listening. Returns 0 when bind or getsockname fails.
int ClosedPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    close(fd);
    return port;
}

}  // namespace velmora::test
