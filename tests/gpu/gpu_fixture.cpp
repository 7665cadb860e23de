#include "gpu_fixture.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace velmora::test {

namespace {

// Starts "Xvfb -displayfd" and points DISPLAY at it; Mesa draws in software.
class CXvfbEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        int fds[2];
        if (pipe(fds) != 0) {
            m_problem = "no pipe";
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
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten",
                   "tcp", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        if (m_pid < 0) {
            close(fds[0]);
            m_problem = "cannot fork";
            return;
        }
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        char c;
        while (poll(&p, 1, 15000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (number.empty()) {
            m_problem = "Xvfb did not start (is the xvfb package installed?)";
            Stop();
            return;
        }
        setenv("DISPLAY", (":" + number).c_str(), 1);
        unsetenv("WAYLAND_DISPLAY");
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        setenv("GALLIUM_DRIVER", "llvmpipe", 1);
        m_problem.clear();
    }
    void TearDown() override { Stop(); }

    std::string m_problem = "Xvfb not started";

private:
    void Stop() {
        if (m_pid <= 0) return;
        kill(m_pid, SIGTERM);
        int status;
        waitpid(m_pid, &status, 0);
        m_pid = -1;
    }
    pid_t m_pid = -1;
};

CXvfbEnvironment* const g_xvfb =
    static_cast<CXvfbEnvironment*>(::testing::AddGlobalTestEnvironment(new CXvfbEnvironment));

}  // namespace

const std::string& GpuDisplayProblem() {
    return g_xvfb->m_problem;
}

void CGpuFixture::MakeRenderer(int width, int height, bool powerOfTwo) {
    platform = CreateHeadlessPlatform();
    SWindowDesc desc;
    desc.clientWidth = width;
    desc.clientHeight = height;
    window = platform->CreateWindow(desc);
    ASSERT_TRUE(window);
    renderer = std::make_shared<CGpuRenderer>();
    ASSERT_FALSE(renderer->Initialize(window.get())) << "no OpenGL 3.3 core context under Xvfb";
    renderer->SetRequiresPowerOfTwo(powerOfTwo);
}

std::shared_ptr<CSurface> CGpuFixture::Screen() {
    auto surface = std::make_shared<CSurface>();
    renderer->Capture(*surface);
    return surface;
}

}  // namespace velmora::test
