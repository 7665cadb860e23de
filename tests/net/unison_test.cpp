// unison against the loopback server's save store: the newer side's copy
// wins (upload, download, nothing), and every failure ends in s.result
// without touching the player's file; a download replaces it only with a
// slot save that loads.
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
    // What is no save is not kept.
    EXPECT_EQ(r.Var("f.r1"), "サーバとの通信中に問題が発生しました");
    EXPECT_FALSE(test::FileExists(game / "save/s02.dat"));
    // A failed download leaves the file as it was.
    EXPECT_EQ(r.Var("f.r2"), "サーバとの通信中に問題が発生しました");
    EXPECT_EQ(test::ReadFile(game / "save/broken.dat"), "the player's own");
    EXPECT_EQ(r.Var("f.r3"), "wrong password");
    EXPECT_EQ(r.Var("f.r4"), "情報取得中にサーバが不正な応答を返しました");
    EXPECT_EQ(r.Var("f.r5"), "サーバとの通信中に問題が発生しました");
    EXPECT_EQ(r.Var("f.r6"), "指定されたファイルが開けません");
    EXPECT_TRUE(r.LogHas("main.iet(11): [unison] wrong password"));
}

// Real saves made by a game go up; a player whose copies are older gets
// the slot, but never a save of another kind, an empty answer or a global
// file: those are logged, and the player's file stays.
TEST(Unison, ADownloadReplacesAFileOnlyWithASlotThatLoads) {
    CLoopbackServer& server = CLoopbackServer::Instance();
    if (!server.Problem().empty()) GTEST_SKIP() << server.Problem();
    const std::string ini = "[WINDOWS]\nWIDTH=32\nHEIGHT=16\nSAVEPATH=save\nDEBUG_MODE=1\nDEBUG_LEVEL=1\n";
    auto unison = [&server](const std::string& file, int n) {
        return "[var name=s.result data=\"\"]\n[unison server=\"" + server.Url("/unison") +
               "\" appname=demo id=\"mio chan\" pass=secret file=" + file + "]\n[var name=f.r" +
               std::to_string(n) + " data=$s.result]\n";
    };
    test::CTempDir maker;
    maker.Write("system.ini", ini);
    maker.Write("main.iet", "[var name=g.from data=maker][save file=real.dat]\n");
    ASSERT_EQ(test::RunGame(maker.Path(), 3).exitCode, 0);
    const std::string slot = test::ReadFile(maker / "save/real.dat");
    maker.Write("save/global.dat", test::ReadFile(maker / "save/saveg.dat"));
    maker.Write("main.iet",
                unison("real.dat", 0) + unison("global.dat", 1) + unison("saveg.dat", 2) + "[exit]\n");
    auto r = test::RunGame(maker.Path(), 1000000);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ASSERT_EQ(r.log, std::vector<std::string>());

    test::CTempDir player;
    player.Write("system.ini", ini);
    const utimbuf old{1, 1};
    for (const char* name : {"real.dat", "global.dat", "empty.dat"}) {
        player.Write(std::string("save/") + name, "the player's own");
        utime((player / (std::string("save/") + name)).c_str(), &old);
    }
    player.Write("main.iet", unison("real.dat", 0) + unison("global.dat", 1) + unison("empty.dat", 2) +
                                 unison("saveg.dat", 3) + "[exit]\n");
    r = test::RunGame(player.Path(), 1000000);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.Var("f.r0"), "");
    EXPECT_EQ(test::ReadFile(player / "save/real.dat"), slot);
    const std::string failed = "サーバとの通信中に問題が発生しました";
    const std::string notKept = ": [unison] ダウンロードしたファイルで置き換えませんでした(";
    EXPECT_EQ(r.Var("f.r1"), failed);
    EXPECT_TRUE(r.LogHas("main.iet(5)" + notKept + "global.dat: スロットのセーブデータではありません)"))
        << testing::PrintToString(r.log);
    EXPECT_EQ(test::ReadFile(player / "save/global.dat"), "the player's own");
    EXPECT_EQ(r.Var("f.r2"), failed);
    EXPECT_TRUE(r.LogHas("main.iet(8)" + notKept +
                         "empty.dat: 壊れているか、このエンジンのセーブデータではありません)"));
    EXPECT_EQ(test::ReadFile(player / "save/empty.dat"), "the player's own");
    EXPECT_EQ(r.Var("f.r3"), "指定されたファイルが開けません");
    EXPECT_TRUE(
        r.LogHas("main.iet(11): [unison] 指定されたファイルが開けません(saveg.dat: "
                 "エンジンが使うファイルの名前です)"));
    // The player's own game-wide data, as the exit wrote it.
    EXPECT_EQ(r.Var("g.from"), "<unset>");
}

}  // namespace
}  // namespace velmora
