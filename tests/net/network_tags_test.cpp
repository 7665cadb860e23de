// httpget and httppost in whole games run headless against the loopback
// server: results in the variables the tags name, the tag run as a handler,
// forms with files from the game, downloads into the save folder, the
// Part-style error texts, the frame loop going on while a request waits, the
// timeout and s.http.cancel.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/hash.h"
#include "loopback_server.h"
#include "support/game_run.h"
#include "support/test_support.h"

namespace velmora {
namespace {

using test::CLoopbackServer;

// Games end themselves with [exit] once their requests are done; the frame
// count only bounds a run that went wrong (headless frames take no time).
constexpr int kFrames = 1000000;

class NetworkTags : public ::testing::Test {
protected:
    void SetUp() override {
        if (!CLoopbackServer::Instance().Problem().empty())
            GTEST_SKIP() << CLoopbackServer::Instance().Problem();
    }
    static std::string Url(const std::string& path) { return CLoopbackServer::Instance().Url(path); }

    // Plays the game; input.txt in it, when written, is replayed.
    test::SGameResult Play(const std::string& script, const std::string& ini = std::string()) {
        game.Write("system.ini",
                   "[WINDOWS]\nWIDTH=32\nHEIGHT=16\nSAVEPATH=save\nDEBUG_MODE=1\nDEBUG_LEVEL=1\n" + ini);
        game.Write("main.iet", script);
        if (test::FileExists(game / "input.txt"))
            return test::RunGame(game.Path(), kFrames, {"-input", game / "input.txt"});
        return test::RunGame(game.Path(), kFrames);
    }

    test::CTempDir game;
};

std::string Sha1Hex(const std::string& data) {
    static const char* kHex = "0123456789abcdef";
    std::string text;
    for (uint8_t b : Sha1(data)) text += {kHex[b >> 4], kHex[b & 15]};
    return text;
}

TEST_F(NetworkTags, ResultsGoIntoTheNamedVariablesAndTheTagRunsAsAHandler) {
    std::string save;
    for (int i = 0; i < 256; ++i) save += char(i);
    game.Write("data/slot.dat", save);
    auto r =
        Play("[httpget url=\"" + Url("/text?body=news") +
             "\" varname_code=f.code varname_data=f.data label=got]\n"
             "[var name=f.skipped data=1]\n"
             "*got\n"
             "[httppost url=\"" +
             Url("/form") +
             "\" key0=name value0=Mio key1=save file1=data/slot.dat key2=lost file2=data/none.dat key3=bare "
             "varname_code=f.pcode varname_data=f.pdata]\n"
             "[httppost url=\"" +
             Url("/form") +
             "\" key0=a value0=1 key1=b value1=\"two words\" varname_data=f.edata]\n"
             "[httpget url=\"" +
             Url("/redirect?n=3") +
             "\" varname_code=f.rcode varname_data=f.rdata]\n"
             "[httppost url=\"" +
             Url("/moved") +
             "\" key0=x value0=1 varname_code=f.mcode varname_data=f.mdata]\n"
             "[exit]\n");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.Var("f.code"), "200");
    EXPECT_EQ(r.Var("f.data"), "news");
    EXPECT_EQ(r.Var("f.skipped"), "<unset>");
    EXPECT_EQ(r.Var("f.pcode"), "200");
    EXPECT_EQ(r.Var("f.pdata"),
              "multipart/form-data\n"
              "part Content-Disposition: form-data; name=\"name\" | 3 | " +
                  Sha1Hex("Mio") +
                  "\npart Content-Disposition: form-data; name=\"save\"; filename=\"slot.dat\" | "
                  "256 | " +
                  Sha1Hex(save));
    EXPECT_EQ(r.Var("f.edata"), "application/x-www-form-urlencoded\nbody a=1&b=two words");
    EXPECT_EQ(r.Var("f.rcode"), "200");
    EXPECT_EQ(r.Var("f.rdata"), "arrived");
    // A POST is not redirected: the 302 is the result.
    EXPECT_EQ(r.Var("f.mcode"), "302");
    EXPECT_EQ(r.Var("f.mdata"), "moved body");
    EXPECT_TRUE(r.LogHas("main.iet(4): [httppost] file2パラメータで指定されたファイルが見つかりません。"));
    EXPECT_TRUE(
        r.LogHas("main.iet(4): [httppost] key3パラメータに対応する value3パラメータまたは "
                 "file3パラメータがありません。"));
}

TEST_F(NetworkTags, EveryFailureBecomesTheErrorVariables) {
    const std::string closed = "http://127.0.0.1:" + std::to_string(test::ClosedPort()) + "/";
    struct SCase {
        std::string url;
        std::string code;
        std::string data;
    };
    const SCase cases[] = {
        {closed, "-2", "サーバとの通信に失敗しました (4,7)"},
        {"ftp://127.0.0.1/file", "-1", "ドメインが見つからないか、不正なURLです (1,0)"},
        {"file:///etc/passwd", "-1", "ドメインが見つからないか、不正なURLです (1,0)"},
        {"http://exa mple.com/", "-1", "ドメインが見つからないか、不正なURLです (1,0)"},
        {Url("/big?n=5000"), "-3", "サーバからの受信に失敗しました (8,63)"},
        {Url("/big?n=5000&chunked=1"), "-3", "サーバからの受信に失敗しました (8,23)"},
        {Url("/moved?to=file:///etc/passwd"), "-3", "サーバからの受信に失敗しました (9,0)"},
        // Answers that are no HTTP, or whose body has two lengths.
        {Url("/raw?answer=abc"), "-3", "サーバからの受信に失敗しました (6,1)"},
        {Url("/raw?answer=hello"), "-3", "サーバからの受信に失敗しました (6,1)"},
        {Url("/raw?answer=minus5"), "-3", "サーバからの受信に失敗しました (6,1)"},
        {Url("/raw?answer=bare-5"), "-3", "サーバからの受信に失敗しました (6,1)"},
        {Url("/raw?answer=two-lengths"), "-3", "サーバからの受信に失敗しました (6,23)"},
        {Url("/raw?answer=length-list"), "-3", "サーバからの受信に失敗しました (6,23)"},
        {Url("/raw?answer=bad-length"), "-3", "サーバからの受信に失敗しました (6,23)"},
        {Url("/status?code=404"), "404", "status 404"},
        {Url("/status?code=500"), "500", "status 500"},
    };
    std::string script;
    for (size_t i = 0; i < std::size(cases); ++i)
        script += "[httpget url=\"" + cases[i].url + "\" varname_code=f.c" + std::to_string(i) +
                  " varname_data=f.d" + std::to_string(i) + "]\n";
    auto r = Play(script + "[exit]\n", "HTTP_MAX_BODY=1000\n");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(r.Var("f.c" + std::to_string(i)), cases[i].code) << cases[i].url;
        EXPECT_EQ(r.Var("f.d" + std::to_string(i)), cases[i].data) << cases[i].url;
    }
}

TEST_F(NetworkTags, DownloadsLandInTheSaveFolderOnly) {
    auto r = Play("[httpget url=\"" + Url("/chunked") +
                  "\" filename=dl/news.txt varname_code=f.code varname_data=f.size]\n"
                  "[httpget url=\"" +
                  Url("/chunked") +
                  "\" filename=../escaped.txt varname_code=f.ecode varname_data=f.edata]\n"
                  "[exit]\n");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.Var("f.code"), "200");
    EXPECT_EQ(r.Var("f.size"), "20");
    EXPECT_EQ(test::ReadFile(game / "save/dl/news.txt"), "Hello, chunked world");
    EXPECT_EQ(r.Var("f.ecode"), "-1");
    EXPECT_FALSE(test::FileExists(game / "escaped.txt"));
    EXPECT_TRUE(
        r.LogHas("main.iet(2): [httpget] filenameパラメータのファイルには書き込めません。"
                 "(../escaped.txt: セーブフォルダーの外には書き込めません)"));
}

// A Lua frame hook counts the frames; a handler reports the count.
const char kFrameCounter[] =
    "[lua]\n"
    "frames = 0\n"
    "function count(e) e:setEventHandler{onEnterFrame = \"tick\"} end\n"
    "function tick(e)\n"
    "  frames = frames + 1\n"
    "  if cancelAt and frames == cancelAt then e:tag{\"var\", name = \"s.http.cancel\", data = \"1\"} end\n"
    "end\n"
    "function report(e) e:tag{\"var\", name = \"f.frames\", data = tostring(frames)} end\n"
    "function cancelLater(e) cancelAt = frames + 30 end\n"
    "[/lua]\n"
    "[calllua function=count]\n";

TEST_F(NetworkTags, TheGameGoesOnWhileAStalledServerTimesOut) {
    auto r = Play(std::string(kFrameCounter) + "[httpget url=\"" + Url("/stall") +
                      "\" varname_code=f.code varname_data=f.data]\n"
                      "[calllua function=report]\n[exit]\n",
                  "HTTP_TIMEOUT=500\n");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.Var("f.code"), "-3");
    EXPECT_EQ(r.Var("f.data"), "サーバからの受信に失敗しました (7,28)");
    // Half a second of real time passed in frames that kept running.
    EXPECT_GT(std::stoi(r.Var("f.frames")), 30);
}

TEST_F(NetworkTags, ARequestThatNeverFinishesEndsAtTheWholeRequestTimeout) {
    // Interim answers every 10 ms, and a byte every 100 ms of 200: each
    // within HTTP_TIMEOUT, neither done within HTTP_TOTAL_TIMEOUT.
    auto r = Play("[httpget url=\"" + Url("/continue?ms=10") +
                      "\" varname_code=f.c1 varname_data=f.d1]\n"
                      "[httpget url=\"" +
                      Url("/drip?ms=100&n=200") + "\" varname_code=f.c2 varname_data=f.d2]\n[exit]\n",
                  "HTTP_TIMEOUT=1000\nHTTP_TOTAL_TIMEOUT=1500\n");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    for (const char* n : {"1", "2"}) {
        EXPECT_EQ(r.Var(std::string("f.c") + n), "-3");
        EXPECT_EQ(r.Var(std::string("f.d") + n), "サーバからの受信に失敗しました (7,28)");
    }
}

TEST_F(NetworkTags, CancelDropsTheRequestAndTheScriptGoesOn) {
    auto r = Play(std::string(kFrameCounter) +
                  "[calllua function=cancelLater]\n"
                  "[httpget url=\"" +
                  Url("/stall") +
                  "\" varname_code=f.code varname_data=f.data label=never]\n"
                  "[calllua function=report]\n[exit]\n*never\n[var name=f.never data=1]\n[exit]\n");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.Var("f.code"), "<unset>");
    EXPECT_EQ(r.Var("f.data"), "<unset>");
    EXPECT_EQ(r.Var("f.never"), "<unset>");
    EXPECT_EQ(r.Var("s.http.cancel"), "1");
    EXPECT_GE(std::stoi(r.Var("f.frames")), 30);
}

TEST_F(NetworkTags, AWindowButtonEndsTheWaitAndTheRequestGoesOn) {
    // The close button in frame 5 runs the windowbutton handler (a Lua
    // function, which jumps nowhere) and ends the wait: the script goes on
    // while the stalled request still runs, and when it times out its own
    // handler runs.
    game.Write("input.txt", "5 close\n");
    auto r = Play(
        "[lua]\nfunction button(e) e:tag{\"var\", name = \"f.button\", data = \"1\"} end\n[/lua]\n"
        "[setonwindowbutton handler=button]\n"
        "[httpget url=\"" +
            Url("/stall") +
            "\" varname_code=f.code label=late]\n"
            "[var name=f.after data=1]\n[stop]\n"
            "*late\n[var name=f.late data=1]\n[exit]\n",
        "HTTP_TIMEOUT=500\n");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.Var("f.button"), "1");
    EXPECT_EQ(r.Var("f.after"), "1");
    EXPECT_EQ(r.Var("f.code"), "-3");
    EXPECT_EQ(r.Var("f.late"), "1");
}

TEST_F(NetworkTags, ASecondRequestWhileOneRunsTouchesNothing) {
    // Lua runs the two tags back to back, so the second finds the first running.
    auto r = Play(
        "[lua]\nfunction both(e)\n"
        "  e:tag{\"httpget\", url = \"" +
        Url("/slow?ms=200") +
        "\", varname_code = \"f.a\", varname_data = \"f.ad\"}\n"
        "  e:tag{\"httpget\", url = \"" +
        Url("/text") +
        "\", varname_code = \"f.b\", varname_data = \"f.bd\"}\n"
        "end\n[/lua]\n"
        "[calllua function=both]\n[exit]\n");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.Var("f.a"), "200");
    EXPECT_EQ(r.Var("f.ad"), "slow");
    EXPECT_EQ(r.Var("f.b"), "<unset>");
    EXPECT_EQ(r.Var("f.bd"), "<unset>");
    ASSERT_EQ(r.log.size(), 1u);
    EXPECT_EQ(r.log[0], "(1): [httpget] 通信中のため、リクエストは送られません。");
}

}  // namespace
}  // namespace velmora
