/*
 * Gives tests a throwaway directory, whole-file reads, and a way to run a built program and
 * collect its exit code and both output streams. CTempDir makes a unique directory with mkdtemp
 * and deletes the whole tree on destruction, ignoring errors. RunProcess starts the program
 * directly with stdin on /dev/null, reads stdout on the calling thread while a second thread reads
 * stderr, then reaps the child. BuiltProgram and SourcePath join names onto the build and source
 * directories fixed at compile time.
 */
#include "support/test_support.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace velmora::test {

namespace fs = std::filesystem;

CTempDir::CTempDir() {
    std::string pattern = (fs::temp_directory_path() / "velmora-test-XXXXXX").string();
    // mkdtemp replaces the trailing XXXXXX in place, so pattern then holds the path it created.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

CTempDir::~CTempDir() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing when removal fails.
    fs::remove_all(m_path, ec);
}

std::string CTempDir::Write(const std::string& name, const std::string& data) const {
    std::string path = m_path + "/" + name;
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    return path;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // Reads to end of file; a missing or unreadable file yields an empty string.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool FileExists(const std::string& path) {
    return fs::exists(path);
}

namespace {

// Reads until end of file or a read error, then closes fd; it ends only once every write end of
// the pipe is closed.
std::string Drain(int fd) {
    std::string data;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof(buffer))) > 0) data.append(buffer, static_cast<size_t>(n));
    close(fd);
    return data;
}

}  // namespace

SProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                          const std::string& workingDirectory) {
    int outPipe[2], errPipe[2];
    // Close-on-exec, so that a program another thread starts meanwhile does
    // not hold these pipes open (and this call waiting) until it ends.
    if (pipe2(outPipe, O_CLOEXEC) || pipe2(errPipe, O_CLOEXEC)) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    posix_spawn_file_actions_addclose(&actions, outPipe[0]);
    posix_spawn_file_actions_addclose(&actions, errPipe[0]);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (!workingDirectory.empty()) posix_spawn_file_actions_addchdir_np(&actions, workingDirectory.c_str());

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    pid_t pid;
    int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write ends must be closed here, or the reads below would never see end of file.
    close(outPipe[1]);
    close(errPipe[1]);
    SProcessResult result;
    if (rc != 0) {
        close(outPipe[0]);
        close(errPipe[0]);
        result.err = "spawn failed";
        return result;
    }
    std::string err;
    // stderr is drained on its own thread so that a child filling one pipe while this thread waits
    // on the other cannot block both sides.
    std::thread errReader([&] { err = Drain(errPipe[0]); });
    result.out = Drain(outPipe[0]);
    errReader.join();
    result.err = err;
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal reports -1.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string BuiltProgram(const std::string& name) {
    const char* dir = VELMORA_BINARY_DIR;
    // Tries src/, tools/ and the build root in that order; when none exists the root path is
    // returned anyway.
    for (const char* sub : {"/src/", "/tools/", "/"}) {
        std::string path = std::string(dir) + sub + name;
        if (fs::exists(path)) return path;
    }
    return std::string(dir) + "/" + name;
}

std::string SourcePath(const std::string& relative) {
    const char* dir = VELMORA_SOURCE_DIR;
    return std::string(dir) + "/" + relative;
}

}  // namespace velmora::test
