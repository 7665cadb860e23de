// The debugger link: messages with their counts in the shared block, one at
// a time until the tool acknowledges, the rest queued and sent one a frame;
// and velmora-monitor showing a headless game's log live.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "net/process_communication.h"
#include "platform/named_link.h"
#include "support/game_run.h"
#include "support/test_support.h"

namespace velmora {
namespace {

// A name of this process's own, so parallel tests never share objects.
std::string UniqueBase(const char* what) {
    return std::string("VelmoraTest_") + what + "_" + std::to_string(getpid());
}

// The tool side, made by the test.
struct STool {
    explicit STool(const std::string& base, size_t size = 256)
        : map(CSharedMemory::Create(base + "_map", size)),
          server(CNamedEvent::Create(base + "_server")),
          client(CNamedEvent::Create(base + "_client")) {}
    // The message in the block after a server signal, or "<none>".
    std::string Take() {
        if (!server->TryWait()) return "<none>";
        const uint8_t* d = map->Data();
        const uint32_t n = uint32_t(d[0]) | uint32_t(d[1]) << 8 | uint32_t(d[2]) << 16 | uint32_t(d[3]) << 24;
        return std::string(reinterpret_cast<const char*>(d + 4), n);
    }
    void Acknowledge() { client->Signal(); }

    std::unique_ptr<CSharedMemory> map;
    std::unique_ptr<CNamedEvent> server, client;
};

TEST(DebuggerLink, OneMessageAtATimeTheRestQueuedAndSentAfterEachAcknowledgement) {
    const std::string base = UniqueBase("queue");
    STool tool(base);
    CProcessCommunication link(0, base);
    ASSERT_TRUE(link.Connected());
    // Three frames of log text while the tool is slow.
    for (const char* text : {"one\n", "two\n", "three\n"}) {
        EXPECT_FALSE(link.Send(text, std::strlen(text) + 1));
        link.Pump();
    }
    EXPECT_EQ(tool.Take(), std::string("one\n", 5));
    EXPECT_EQ(tool.Take(), "<none>");
    EXPECT_EQ(link.Queued(), 2u);
    link.Pump();  // no acknowledgement yet: nothing moves
    EXPECT_EQ(tool.Take(), "<none>");
    tool.Acknowledge();
    link.Pump();
    EXPECT_EQ(tool.Take(), std::string("two\n", 5));
    EXPECT_EQ(link.Queued(), 1u);
    tool.Acknowledge();
    link.Pump();
    EXPECT_EQ(tool.Take(), std::string("three\n", 7));
    tool.Acknowledge();
    link.Pump();
    EXPECT_FALSE(link.AwaitingAcknowledgement());
    // A message longer than the block comes in pieces that fit it.
    const std::string big(600, 'x');
    EXPECT_FALSE(link.Send(big.c_str(), big.size() + 1));
    std::string joined;
    for (int frame = 0; frame < 5; ++frame) {
        const std::string piece = tool.Take();
        if (piece != "<none>") joined += piece;
        tool.Acknowledge();
        link.Pump();
    }
    EXPECT_EQ(joined, big + std::string(1, '\0'));
}

TEST(DebuggerLink, WithoutTheToolNothingIsSentAndNothingIsMade) {
    const std::string base = UniqueBase("absent");
    CProcessCommunication link(0, base);
    EXPECT_FALSE(link.Connected());
    EXPECT_TRUE(link.Send("x", 2));
    EXPECT_TRUE(link.Pump());
    EXPECT_FALSE(std::filesystem::exists("/dev/shm/" + base + "_map"));
}

TEST(DebuggerLink, TheMonitorShowsAGamesLogInOrderAndEndsWithIt) {
    const std::string base = UniqueBase("monitor");
    test::CTempDir game;
    game.Write("system.ini", "[WINDOWS]\nWIDTH=320\nHEIGHT=240\nCHARSET=UTF-8\nDEBUG_LINK=" + base + "\n");
    game.Write("main.iet",
               "[debug mode=2 level=1]\n"
               "[debugprint data=first level=1]\n"
               "[wait time=50]\n"
               "[debugprint data=二番目 level=1]\n"
               "[nosuchtag]\n"
               "[wait time=50]\n"
               "[debugprint data=last level=1]\n");
    test::SProcessResult monitor;
    std::thread tool([&] {
        monitor =
            test::RunProcess(test::BuiltProgram("velmora-monitor"), {"--name", base, "--timeout", "30"});
    });
    // The game only attaches to what the monitor has made.
    for (int i = 0; i < 500 && !std::filesystem::exists("/dev/shm/sem." + base + "_client"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const auto r = test::RunGame(game.Path(), 30);
    tool.join();
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(monitor.exitCode, 0) << monitor.err;
    EXPECT_EQ(monitor.out,
              "main.iet(2): first\n"
              "main.iet(4): 二番目\n"
              "main.iet(5): [nosuchtag] 未知のタグ、または未定義のマクロです。\n"
              "main.iet(7): last\n");
    EXPECT_NE(monitor.err.find("the game ended"), std::string::npos) << monitor.err;
    // In mode 2 the log goes to the link, not to the log file.
    EXPECT_TRUE(r.log.empty());
    EXPECT_FALSE(std::filesystem::exists("/dev/shm/" + base + "_map"));
}

}  // namespace
}  // namespace velmora
