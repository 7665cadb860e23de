// unison against the loopback server's save store: the newer side's copy
// wins (upload, download, nothing), and every failure ends in s.result
// without touching the player's file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include "loopback_server.h"
#include "net/http_socket.h"
#include "support/game_run.h"
#include "support/test_support.h"

namespace velmora {
namespace {

using test::CLoopbackServer;

std::string Download(const std::string& url) {
    SHttpRequest request;
    request.url = url;
    CHttpSocket socket(std::make_shared<CHttpConnections>(), request);
    for (auto state = socket.Start(); state == CHttpSocket::RUNNING; state = socket.Poll()) usleep(1000);
    return socket.Body();
}

TEST(Unison, TheNewerCopyWinsAndFailuresGoToTheResult) {
    CLoopbackServer& server = CLoopbackServer::Instance();
    if (!server.Problem().empty()) GTEST_SKIP() << server.Problem();
    test::CTempDir game;
    game.Write("system.ini", "[WINDOWS]\nWIDTH=32\nHEIGHT=16\nSAVEPATH=save\nDEBUG_MODE=1\nDEBUG_LEVEL=1\n");
    std::string slot = "slot one";
    for (int i = 0; i < 256; ++i) slot += char(i);
    game.Write("save/s01.dat", slot);
    game.Write("save/broken.dat", "the player's own");
    const utimbuf old{1, 1};
    utime((game / "save/broken.dat").c_str(), &old);

    const std::string account = "appname=demo id=\"mio chan\" ";
    const std::string closed = "http://127.0.0.1:" + std::to_string(test::ClosedPort()) + "/";
    const std::string tags[] = {
        "server=\"" + server.Url("/unison") + "\" " + account + "pass=secret file=s01.dat",
        "server=\"" + server.Url("/unison") + "\" " + account + "pass=secret file=s02.dat",
        "server=\"" + server.Url("/unison") + "\" " + account + "pass=secret file=broken.dat",
        "server=\"" + server.Url("/unison") + "\" " + account + "pass=wrong file=s01.dat",
        "server=\"" + server.Url("/text") + "\" " + account + "pass=secret file=s01.dat",
        "server=\"" + closed + "\" " + account + "pass=secret file=s01.dat",
        "server=\"" + server.Url("/unison") + "\" " + account + "pass=secret file=../s01.dat",
    };
    std::string script;
    for (size_t i = 0; i < std::size(tags); ++i)
        script += "[var name=s.result data=\"\"]\n[unison " + tags[i] + "]\n[var name=f.r" +
                  std::to_string(i) + " data=$s.result]\n";
    game.Write("main.iet", script + "[exit]\n");
    auto r = test::RunGame(game.Path(), 1000000);
    EXPECT_EQ(r.exitCode, 0) << r.err;

    // Uploaded: the server now holds the file; downloaded: the file is the server's.
    EXPECT_EQ(r.Var("f.r0"), "");
    EXPECT_EQ(
        Download(server.Url("/unison?mode=down&appname=demo&id=mio%20chan&pass=secret&filename=s01.dat")),
        slot);
    EXPECT_EQ(r.Var("f.r1"), "");
    EXPECT_EQ(test::ReadFile(game / "save/s02.dat"), std::string("from the server\0\xff", 17));
    // A failed download leaves the file as it was.
    EXPECT_EQ(r.Var("f.r2"), "サーバとの通信中に問題が発生しました");
    EXPECT_EQ(test::ReadFile(game / "save/broken.dat"), "the player's own");
    EXPECT_EQ(r.Var("f.r3"), "wrong password");
    EXPECT_EQ(r.Var("f.r4"), "情報取得中にサーバが不正な応答を返しました");
    EXPECT_EQ(r.Var("f.r5"), "サーバとの通信中に問題が発生しました");
    EXPECT_EQ(r.Var("f.r6"), "指定されたファイルが開けません");
    EXPECT_TRUE(r.LogHas("main.iet(11): [unison] wrong password"));
}

}  // namespace
}  // namespace velmora
