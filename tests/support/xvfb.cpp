/*
 * Starts one Xvfb child per process on the first call of XvfbDisplayProblem, through a
 * function-local static whose destructor stops the child at exit. Start forks and execs Xvfb with
 * -displayfd pointed at a pipe, waits for the display number on it, then points DISPLAY at that
 * server and sets Mesa to draw in software. Any failure leaves a reason in problem, which is
 * cleared only on success.
 */
#include "support/xvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace velmora::test {

namespace {

class CXvfb {
public:
    CXvfb() { Start(); }
    ~CXvfb() { Stop(); }

    std::string problem = "Xvfb not started";

private:
    void Start() {
        int fds[2];
        if (pipe(fds) != 0) {
            problem = "no pipe for Xvfb";
            return;
        }
        m_pid = fork();
        if (m_pid == 0) {
            close(fds[0]);
            const int null = open("/dev/null", O_WRONLY);
            if (null >= 0) {
                dup2(null, 1);
                dup2(null, 2);
            }
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                   static_cast<char*>(nullptr));
            // Reached only if exec fails; _exit skips the atexit handlers and static destructors
            // copied from the parent.
            _exit(127);
        }
        close(fds[1]);
        if (m_pid < 0) {
            close(fds[0]);
            problem = "cannot fork Xvfb";
            return;
        }
        // Xvfb writes its display number once it accepts connections.
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        char c;
        while (poll(&p, 1, 15000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (number.empty()) {
            problem = "Xvfb did not start (is the xvfb package installed?)";
            Stop();
            return;
        }
        // The number Xvfb printed becomes DISPLAY, e.g. 99 gives :99, for this process and the
        // programs it starts afterwards.
        setenv("DISPLAY", (":" + number).c_str(), 1);
        unsetenv("WAYLAND_DISPLAY");
        // Mesa draws in software (llvmpipe) on the private server.
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        setenv("GALLIUM_DRIVER", "llvmpipe", 1);
        problem.clear();
    }

    void Stop() {
        // Nothing to stop when fork failed or Stop already ran.
        if (m_pid <= 0) return;
        kill(m_pid, SIGTERM);
        int status;
        waitpid(m_pid, &status, 0);
        m_pid = -1;
    }

    pid_t m_pid = -1;
};

}  // namespace

const std::string& XvfbDisplayProblem() {
    static CXvfb server;
    return server.problem;
}

}  // namespace velmora::test
