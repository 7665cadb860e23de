// velmora-monitor: the tool side of the debugger link. It creates the shared
// memory and the two events, waits for a game in debug mode 2, prints the
// game's log as it comes and acknowledges each message, and ends when the
// game says "EXIT".
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/named_link.h"
#include "tool_usage.h"

namespace {

const char kUsage[] =
    "usage: velmora-monitor [--name BASE] [--size BYTES] [--timeout SECONDS]\n"
    "\n"
    "Shows the log of a game running in debug mode 2 ([debug mode=2] in its script),\n"
    "line by line as the game writes it. Start the monitor first, then the game;\n"
    "the monitor ends when the game does.\n"
    "\n"
    "  --name BASE       the shared objects' name base, as system.ini's DEBUG_LINK\n"
    "                    (default Velmora_Debug)\n"
    "  --size BYTES      the shared block's size (default 1048576); longer log text\n"
    "                    comes in pieces\n"
    "  --timeout SECONDS give up when no game has written for that long (default: wait)\n"
    "  -h, --help        this text\n"
    "  --version         the tool's version\n"
    "\n"
    "Exit status: 0 the game ended, 1 the shared objects could not be made or the\n"
    "time ran out, 2 wrong usage.\n";

// Written by the signal handler and read by the main loop; volatile sig_atomic_t is the type a
// handler may write to.
volatile std::sig_atomic_t g_stop = 0;

void Stop(int) {
    g_stop = 1;
}

const velmora::CToolUsage kTool("velmora-monitor", kUsage);

// Returns true only for a whole decimal number within min..max. Resetting errno lets overflow be
// detected, end != text refuses an empty text, and the *end test refuses trailing characters.
bool ParseNumber(const char* text, long long min, long long max, long long& out) {
    char* end = nullptr;
    errno = 0;
    out = std::strtoll(text, &end, 10);
    return errno == 0 && end != text && *end == '\0' && out >= min && out <= max;
}

}  // namespace

int main(int argc, char** argv) {
    std::string base = "Velmora_Debug";
    // The default size 1 << 20 is 1048576 bytes, and a timeout of 0 means waiting with no limit.
    long long size = 1 << 20, timeout = 0;
    if (const auto status = kTool.AnswerStandardOptions(argc, argv)) return *status;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Every argument must be one of the three options, followed by its value.
        if (arg != "--name" && arg != "--size" && arg != "--timeout")
            return kTool.Usage("unknown option " + arg);
        if (i + 1 >= argc) return kTool.Usage(arg + " needs a value");
        const char* value = argv[++i];
        if (arg == "--name") {
            base = value;
        } else if (arg == "--size") {
            if (!ParseNumber(value, 64, 1LL << 30, size))
                return kTool.Usage("--size takes 64 to 1073741824 bytes");
        } else if (arg == "--timeout") {
            if (!ParseNumber(value, 1, 1LL << 30, timeout))
                return kTool.Usage("--timeout takes a number of seconds");
        }
    }
    using velmora::CNamedEvent;
    using velmora::CSharedMemory;
    // The three objects share the base name with the suffixes _map, _server and _client, so --name
    // must match the game's setting.
    auto map = CSharedMemory::Create(base + "_map", static_cast<size_t>(size));
    auto server = CNamedEvent::Create(base + "_server");
    auto client = CNamedEvent::Create(base + "_client");
    if (!map || !server || !client) {
        std::fprintf(stderr, "velmora-monitor: cannot make the shared objects %s_*: %s\n", base.c_str(),
                     std::strerror(errno));
        return 1;
    }
    // A signal only sets g_stop. The loop notices it after the current wait of at most kPollMs and
    // ends with status 0.
    std::signal(SIGINT, Stop);
    std::signal(SIGTERM, Stop);
    std::fprintf(stderr, "velmora-monitor: waiting for a game (%s)\n", base.c_str());
    constexpr int kPollMs = 200;
    long long idleMs = 0;
    while (!g_stop) {
        // Wait returns false when no signal came within kPollMs, and the idle time grows by that
        // amount. A 5-second timeout therefore ends the run after 25 such waits in a row.
        if (!server->Wait(kPollMs)) {
            idleMs += kPollMs;
            if (timeout && idleMs >= timeout * 1000) {
                std::fprintf(stderr, "velmora-monitor: no game wrote for %lld s\n", timeout);
                return 1;
            }
            continue;
        }
        idleMs = 0;
        const uint8_t* data = map->Data();
        // The first four bytes hold the text length, little-endian. It is capped at the block size
        // minus those four bytes, so the copy never reads past the block.
        size_t count = size_t(data[0]) | size_t(data[1]) << 8 | size_t(data[2]) << 16 | size_t(data[3]) << 24;
        if (count > map->Size() - 4) count = map->Size() - 4;
        std::string text(reinterpret_cast<const char*>(data + 4), count);
        // The text ends with its zero byte.
        if (!text.empty() && text.back() == '\0') text.pop_back();
        // The acknowledgement comes after the copy, so the game reuses the block only once the
        // text has been taken out.
        client->Signal();
        if (text == "EXIT") {
            std::fprintf(stderr, "velmora-monitor: the game ended\n");
            return 0;
        }
        std::fwrite(text.data(), 1, text.size(), stdout);
        // Flushed every time so the log shows at once, even when standard output is a pipe or a
        // file.
        std::fflush(stdout);
    }
    return 0;
}
