// The debug server of a headless game, driven from outside while the game
// runs: libcurl for the paths a tool or the page asks, a bare socket for
// what only an attacker or a broken client sends, and Chromium for the
// debug page itself.
#include <curl/curl.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "loopback_server.h"
#include "net/module/debug_actor.h"
#include "platform/tcp_socket.h"
#include "raw_client.h"
#include "support/game_run.h"
#include "support/test_support.h"

// posix_spawn takes the environment explicitly, so the POSIX global is declared and passed on, and
// the game inherits the test's environment.
extern char** environ;

namespace velmora {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// velmora running headless in the background; killed if it outlives the test.
class CRunningGame {
public:
    // argv only points into args, so args must live until posix_spawn returns. Variables, log,
    // stdout and stderr all go into the temporary folder out, which is a member and so exists
    // before this body runs.
    CRunningGame(const std::string& gameDir, const std::vector<std::string>& extra) {
        // The game stops itself when asked; the frame count only bounds a run
        // that went wrong.
        std::vector<std::string> args = {test::BuiltProgram("velmora"),
                                         "-game",
                                         gameDir,
                                         "-headless",
                                         "-frames",
                                         "100000000",
                                         "-dumpvars",
                                         out / "vars.json",
                                         "-log",
                                         out / "log.txt"};
        // Extra options go after the fixed ones.
        args.insert(args.end(), extra.begin(), extra.end());
        // Non-owning pointers into args, ended by the null pointer that posix_spawn's argv needs.
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Standard input comes from /dev/null, so the game never waits on a terminal. stdout and
        // stderr go to files, so Start can later search stderr for the line that gives the page's
        // address.
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, (out / "out.txt").c_str(), O_WRONLY | O_CREAT, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, (out / "err.txt").c_str(), O_WRONLY | O_CREAT, 0644);
        // A failed spawn leaves m_pid at -1. Running is then false, Wait returns -1 at once and
        // the destructor signals nothing.
        if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    // Only a child still recorded here is killed. After Wait has reaped it, m_pid is -1 and no
    // signal goes out. waitpid after SIGKILL reaps the child.
    ~CRunningGame() {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }
    // With WNOHANG, waitpid returns 0 while the child lives. A return equal to the pid (it ended)
    // or -1 (an error) both give false.
    bool Running() { return m_pid > 0 && waitpid(m_pid, &m_status, WNOHANG) == 0; }
    // The exit code once the game ended by itself within the time, else -1.
    int Wait(std::chrono::seconds limit) {
        // Polls every 10 ms until the deadline. With a 60 s limit and a game that exits with code
        // 0 after 2 s, this returns 0 and clears m_pid. Death by a signal also gives -1, the same
        // as running out of time.
        const auto end = std::chrono::steady_clock::now() + limit;
        while (m_pid > 0 && std::chrono::steady_clock::now() < end) {
            if (waitpid(m_pid, &m_status, WNOHANG) == m_pid) {
                m_pid = -1;
                return WIFEXITED(m_status) ? WEXITSTATUS(m_status) : -1;
            }
            std::this_thread::sleep_for(10ms);
        }
        return -1;
    }
    std::string Err() const { return test::ReadFile(out / "err.txt"); }
    std::string Log() const { return test::ReadFile(out / "log.txt"); }
    // Reads the file named by -dumpvars. The fixture calls this only after Wait has seen the game
    // end.
    std::map<std::string, std::string> Vars() const {
        std::map<std::string, std::string> vars;
        test::ParseFlatJson(test::ReadFile(out / "vars.json"), vars);
        return vars;
    }

    // Public, so the fixture can reach the game's output files.
    test::CTempDir out;

private:
    pid_t m_pid = -1;
    int m_status = 0;
};

// status stays 0 when libcurl itself failed. head keeps the raw header lines with their CRLF
// endings, which HasHeader relies on.
struct SReply {
    long status = 0;
    std::string head, body;
};

// libcurl's write and header callback: appends size * count bytes to the std::string given as user
// data and returns that count. Returning any other count would make libcurl abort the transfer.
size_t Append(char* data, size_t size, size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

// One exchange through libcurl; paths go out exactly as given.
SReply Http(int port, const std::string& path, const std::string* post = nullptr,
            const std::vector<std::string>& headers = {}) {
    SReply reply;
    CURL* curl = curl_easy_init();
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + path;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // PATH_AS_IS stops libcurl from resolving dot segments such as "/../", so the paths that try
    // to leave the root reach the server unaltered.
    curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L);
    // "*" keeps any proxy configured in the environment out of this loopback exchange.
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Append);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, Append);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &reply.head);
    // An empty "Expect:" header stops libcurl from sending Expect: 100-continue before larger
    // bodies. The 2 MiB body then goes at once, and the status read is the server's own answer.
    curl_slist* list = curl_slist_append(nullptr, "Expect:");
    for (const std::string& h : headers) list = curl_slist_append(list, h.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
    // The explicit size lets an empty body or one with zero bytes go out. With POSTFIELDS set, an
    // empty body is still a POST.
    if (post) {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, post->data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, long(post->size()));
    }
    // The status is read only on CURLE_OK. A refused connection or a timeout leaves 0, which
    // Start's wait loop treats as "not yet answering".
    if (curl_easy_perform(curl) == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
    curl_slist_free_all(list);
    curl_easy_cleanup(curl);
    return reply;
}

// A POST with body, or with an empty string as the body.
SReply Post(int port, const std::string& path, const std::string& body,
            const std::vector<std::string>& headers = {}) {
    return Http(port, path, &body, headers);
}

// Percent-encodes every byte except letters, digits and "-._~", in upper-case hex. For example, "1
// + 2" becomes "1%20%2B%202".
std::string UrlEncode(const std::string& text) {
    static const char* kHex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~')
            out += char(c);
        else
            out += {'%', kHex[c >> 4], kHex[c & 15]};
    }
    return out;
}

// What every answer allows a browser: this server's own scripts, styles,
// images and requests, nothing inline, no framing.
const char kPolicy[] =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; connect-src 'self'; "
    "base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

// Matches a whole header line framed by CRLF on both sides. A prefix such as "Content-Type:
// text/plain" therefore does not match "text/plain; charset=UTF-8". The status line ends in CRLF,
// so the first header matches too.
bool HasHeader(const SReply& reply, const std::string& line) {
    return reply.head.find("\r\n" + line + "\r\n") != std::string::npos;
}

// A game that serves while it runs, until a posted Lua chunk sets f.stop.
// The loop sits in a called label, so the call stack has a frame.
const char kServingGame[] =
    "[lua]\n"
    "frames = 0\n"
    "function count(e) e:setEventHandler{onEnterFrame = \"tick\"} end\n"
    "function tick(e) frames = frames + 1 end\n"
    "function prepare(e) e:tag{\"var\", name = \"f.lines\", data = \"a\\nb \\\"q\\\" c\\\\d\"} end\n"
    "[/lua]\n"
    "[calllua function=count]\n"
    "[calllua function=prepare]\n"
    "[var name=f.greeting data=\"hello <b>world</b> & co\"]\n"
    "[lyc id=pic file=debug/pic.png]\n"
    "[debug server=PORT]\n"
    "[call label=serve]\n"
    "[exit]\n"
    "*serve\n"
    "[wait time=1]\n"
    "[var name=f.seen data=$f.set]\n"
    "[if estimate=\"$f.stop==1\"][return][/if]\n"
    "[jump label=serve]\n";

const char kStopChunk[] = "function stop(e) e:tag{'var', name = 'f.stop', data = '1'} end";
// Answers with the global frame counter that tick raises on every frame, so the test can count
// frames over HTTP.
const char kFramesChunk[] = "function report(e) e:setHttpResponse(tostring(frames)) end";

// Each Start makes one game: its folder, port and token. After Stop, the fixture also holds the
// dumped variables and the log.
class DebugServer : public ::testing::Test {
protected:
    // Writes the game (its debug page packed into root.pfs, one file beside
    // it loose), starts it and waits until its server answers.
    void Start(const std::string& script = kServingGame, const std::vector<std::string>& extra = {}) {
        port = test::ClosedPort();
        // A small window size and the debug settings go in system.ini.
        game.Write("system.ini",
                   "[WINDOWS]\nWIDTH=64\nHEIGHT=48\nCHARSET=UTF-8\nDEBUG_MODE=1\nDEBUG_LEVEL=2\n");
        // Every PORT in the script becomes the chosen number, so [debug server=PORT] listens on
        // it.
        game.Write("main.iet", std::regex_replace(script, std::regex("PORT"), std::to_string(port)));
        // Lies in the game folder outside debug, so the tests can check that its text is never
        // served.
        game.Write("secret.txt", "the secret outside the root");
        game.Write("debug/loose.js", "// loose\n");
        game.Write("debug/notes.txt", "<script>notes</script>\n");
        game.Write("debug/notes.unknown", "<script>unknown</script>\n");
        game.Write("debug/NOEXT", "<script>none</script>\n");
        // pack is its own temporary folder. Only the archive built from it lands in the game
        // folder, so these files are served out of root.pfs, while the files written to game/debug
        // above are served loose.
        test::CTempDir pack;
        pack.Write("debug/index.html", kIndex);
        pack.Write("debug/style.css", "body { color: red }\n");
        pack.Write("debug/sub/index.html", "<p>sub</p>\n");
        // Kept to compare the bytes of /pic.png. The script's lyc tag loads the same file, which
        // gives /memory_layer a surface to list.
        picture = test::ReadFile(test::SourcePath("tests/games/layerscene/photo.png"));
        pack.Write("debug/pic.png", picture);
        const auto packed = test::RunProcess(test::BuiltProgram("velmora-pack"),
                                             {"create", "-v", "2", "-o", game / "root.pfs", pack.Path()});
        // The packer's stderr is shown if it fails.
        ASSERT_EQ(packed.exitCode, 0) << packed.err;
        std::vector<std::string> args;
        // PORT in the extra options is replaced too, for -debugserver PORT.
        for (const std::string& a : extra)
            args.push_back(std::regex_replace(a, std::regex("PORT"), std::to_string(port)));
        running = std::make_unique<CRunningGame>(game.Path(), args);
        // Polls for up to 30 s until a variable path answers 200. If the game has died, this fails
        // at once with its stderr instead of waiting out the time.
        const auto end = std::chrono::steady_clock::now() + 30s;
        while (Http(port, "/var/f.greeting").status != 200) {
            ASSERT_TRUE(running->Running()) << running->Err();
            ASSERT_LT(std::chrono::steady_clock::now(), end) << "the server did not answer\n"
                                                             << running->Log();
            std::this_thread::sleep_for(20ms);
        }
        // The page's address with the secret of this run, as a developer reads it.
        std::smatch m;
        const std::string err = running->Err();
        // The token is 64 lower-case hex digits and must run to the end of the line. Every Start
        // reads it again, so a second Start holds the new run's token.
        ASSERT_TRUE(std::regex_search(err, m,
                                      std::regex("velmora: the debug page is at http://127\\.0\\.0\\.1:" +
                                                 std::to_string(port) + "/\\?token=([0-9a-f]{64})\n")))
            << err;
        token = m[1];
    }
    // A POST with the token.
    SReply Lua(const std::string& path, const std::string& body, std::vector<std::string> headers = {}) {
        // headers is taken by value, so adding the token leaves the caller's list untouched.
        headers.push_back(std::string(kDebugTokenHeader) + ": " + token);
        return Post(port, path, body, headers);
    }
    // Asks the game to stop and waits for it; true when it ended well.
    void Stop() {
        // The stop must be accepted, and the game must exit with code 0 within 60 s. Only then are
        // the variables and the log read.
        EXPECT_EQ(Lua("/lua/stop", kStopChunk).status, 200);
        ASSERT_EQ(running->Wait(60s), 0) << running->Err();
        vars = running->Vars();
        log = running->Log();
    }
    // std::stoi throws if the body is not a number, for instance when the request failed and the
    // body is empty.
    int Frames() { return std::stoi(Lua("/lua/report", kFramesChunk).body); }
    // Whether more than count frames pass after before (within a generous time).
    bool FramesGoOn(int before, int count) {
        // Up to 1000 polls about 10 ms apart. With before 50 and count 3, this returns true once
        // report answers 54 or more.
        for (int i = 0; i < 1000; ++i) {
            if (Frames() > before + count) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    // Written into the archive as debug/index.html and expected back as the body of "/".
    static constexpr const char* kIndex = "<!DOCTYPE html><title>packed page</title>\n";
    test::CTempDir game;
    int port = 0;
    std::string token;
    std::string picture;
    std::unique_ptr<CRunningGame> running;
    std::map<std::string, std::string> vars;
    std::string log;
};

// /var returns every variable as JSON, one per line with a tab indent, and escapes newlines,
// quotes and backslashes. The trace case reads main.iet(12), the [call label=serve], then
// main.iet(15), the [wait] inside serve, where the game sits.
TEST_F(DebugServer, EveryGetPathAnswersFromTheRunningGame) {
    Start();
    const SReply all = Http(port, "/var");
    EXPECT_EQ(all.status, 200);
    EXPECT_TRUE(HasHeader(all, "Content-Type: text/plain; charset=UTF-8")) << all.head;
    EXPECT_TRUE(HasHeader(all, "X-Content-Type-Options: nosniff")) << all.head;
    EXPECT_EQ(all.body.rfind("{\n\t\"", 0), 0u) << all.body;
    EXPECT_EQ(all.body.substr(all.body.size() - 4), "\"\n}\n");
    EXPECT_NE(all.body.find(",\n\t\"f.lines\": \"a\\nb \\\"q\\\" c\\\\d\",\n"), std::string::npos)
        << all.body;
    EXPECT_NE(all.body.find("\t\"f.greeting\": \"hello <b>world</b> & co\""), std::string::npos) << all.body;

    struct SCase {
        const char* path;
        int status;
        std::string body;
        const char* type;
    };
    const SCase cases[] = {
        {"/var/f.lines", 200, "a\nb \"q\" c\\d", "text/plain; charset=UTF-8"},
        {"/var/f.greeting", 200, "hello <b>world</b> & co", "text/plain; charset=UTF-8"},
        {"/var/f.none", 200, "undefined", "text/plain; charset=UTF-8"},
        {"/var/f.gr%65eting", 200, "hello <b>world</b> & co", "text/plain; charset=UTF-8"},
        {"/trace", 200, "main.iet(12): \nmain.iet(15): \n", "text/plain; charset=UTF-8"},
        // Static files: from the archive, and one loose beside it.
        {"/", 200, kIndex, "text/html"},
        {"/index.html?fresh=1", 200, kIndex, "text/html"},
        {"/style.css", 200, "body { color: red }\n", "text/css"},
        {"/pic.png", 200, picture, "image/png"},
        {"/sub/", 200, "<p>sub</p>\n", "text/html"},
        {"/loose.js", 200, "// loose\n", "text/javascript"},
        // A file the browser does not know the type of is no page.
        {"/notes.txt", 200, "<script>notes</script>\n", "text/plain"},
        {"/notes.unknown", 200, "<script>unknown</script>\n", "application/octet-stream"},
        {"/NOEXT", 200, "<script>none</script>\n", "application/octet-stream"},
        {"/missing.html", 404, "404 Not Found", "text/html"},
        {"/sub", 404, "404 Not Found", "text/html"},
        // Without server_root the root is the game's debug folder, not the
        // game folder (where the saves are).
        {"/secret.txt", 404, "404 Not Found", "text/html"},
        {"/main.iet", 404, "404 Not Found", "text/html"},
        {"/font_cache", 405, "POST /font_cache writes the glyph cache.\n", "text/plain"},
    };
    // Every answer, errors included, must carry keep-alive, nosniff and the whole policy string.
    for (const SCase& c : cases) {
        const SReply r = Http(port, c.path);
        EXPECT_EQ(r.status, c.status) << c.path;
        EXPECT_EQ(r.body, c.body) << c.path;
        EXPECT_TRUE(HasHeader(r, std::string("Content-Type: ") + c.type)) << c.path << "\n" << r.head;
        EXPECT_TRUE(HasHeader(r, "Connection: Keep-Alive")) << r.head;
        EXPECT_TRUE(HasHeader(r, "X-Content-Type-Options: nosniff")) << c.path << "\n" << r.head;
        EXPECT_TRUE(HasHeader(r, std::string("Content-Security-Policy: ") + kPolicy)) << c.path << "\n"
                                                                                      << r.head;
    }

    // The surface of the layer the game made, and the totals.
    const SReply memory = Http(port, "/memory_layer");
    // The pattern is anchored to the whole body: exactly one surface in use, nothing cached, a
    // limit of 0. The three captured sizes must be equal because the picture is the only surface.
    std::smatch m;
    ASSERT_TRUE(
        std::regex_search(memory.body, m,
                          std::regex("^# in use\ndebug.pic\\.png,(\\d+)\n# cached\n# totals\nin use,(\\d+)\n"
                                     "cached,0\ntotal,(\\d+)\nlimit,0\n$")))
        << memory.body;
    EXPECT_GE(std::stoi(m[1]), 8 * 8 * 3);
    EXPECT_EQ(m[1], m[2]);
    EXPECT_EQ(m[1], m[3]);

    // Asking for the glyph cache by GET wrote nothing; it is posted.
    EXPECT_FALSE(test::FileExists(game / "_font_cache"));
    const SReply dump = Lua("/font_cache", "");
    EXPECT_EQ(dump.status, 200);
    EXPECT_TRUE(test::FileExists(game / "_font_cache/index.dat"));
    Stop();
}

// Code posted to /lua/NAME runs the chunk and then calls NAME. Its answer comes through
// setHttpResponse, and errors come back as the body.
TEST_F(DebugServer, PostedLuaRunsInTheGameBetweenFramesAndTheNextFrameSeesIt) {
    Start();
    // Frames must already be advancing before anything is posted.
    EXPECT_TRUE(FramesGoOn(Frames(), 1));

    // The function gets the engine object and an empty table.
    const SReply set = Lua("/lua/set",
                           "function set(e, p) e:tag{'var', name = 'f.set', data = '7'} "
                           "e:setHttpResponse('set ' .. type(p) .. ' ' .. tostring(next(p))) end");
    EXPECT_EQ(set.status, 200);
    EXPECT_EQ(set.body, "set table nil");
    EXPECT_TRUE(HasHeader(set, "Content-Type: text/plain; charset=UTF-8")) << set.head;
    // The posted function sets f.set. The serve loop copies it into f.seen on a later pass, so
    // reading 7 proves that the script saw the change. The loop polls up to 500 times, 10 ms
    // apart.
    std::string seen;
    for (int i = 0; i < 500 && seen != "7"; ++i) {
        seen = Http(port, "/var/f.seen").body;
        if (seen != "7") std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(seen, "7");

    struct SCase {
        const char* path;
        std::string body;
        std::string answer;
    };
    const SCase cases[] = {
        {"/lua/main", "", "Invalid POST body."},
        // Without a function the chunk alone runs.
        {"/lua", "defined = 'yes'", ""},
        {"/lua/none", "x = 1", "指定されたfunctionが見つかりません"},
        {"/lua/f", "function f(e) error('went wrong', 0) end", "went wrong"},
        {"/lua/f", "this is not Lua", "[string \"this is not Lua\"]:1: '=' expected near 'is'"},
        {"/lua/f", "function f(e) e:setHttpResponse(defined) end", "yes"},
        // Work in C that Lua's instruction count never sees is bounded too.
        {"/lua/f", "function f(e) string.rep('a', 4000):find('.-.-.-.-b') end",
         "Lua のパターン照合が長すぎるため中断しました。(照合の手数の上限: 200000000)"},
    };
    // Each case answers 200, failures included. The body alone carries the outcome: an error
    // message, the response set with setHttpResponse, or empty.
    for (const SCase& c : cases) {
        const SReply r = Lua(c.path, c.body);
        EXPECT_EQ(r.status, 200) << c.path << " " << c.body;
        EXPECT_EQ(r.body, c.answer) << c.path << " " << c.body;
    }
    // A POST to a path the server does not know gets 404 even with a valid token.
    EXPECT_EQ(Lua("/other", "x = 1").status, 404);
    Stop();
    EXPECT_EQ(vars["f.seen"], "7");
}

TEST_F(DebugServer, WhatRunsCodeOrWritesNeedsTheTokenOfThisRun) {
    Start();
    const std::string mark = "function mark(e) e:tag{'var', name = 'f.mark', data = 'ran'} end";
    // Changing only the last hex digit gives a token that differs from the real one in one place
    // only.
    std::string wrong = token;
    wrong.back() = wrong.back() == '0' ? '1' : '0';
    const std::string header = std::string(kDebugTokenHeader) + ": ";
    struct SCase {
        std::string path;
        std::vector<std::string> headers;
    };
    const SCase refused[] = {
        {"/lua/mark", {}},
        {"/lua/mark", {header + wrong}},
        {"/lua/mark", {header + token.substr(1)}},
        {"/lua/mark", {header + token + "0"}},
        {"/lua/mark", {header}},
        {"/lua/mark", {"X-Velmora-Token: " + std::string(64, '0')}},
        // The token in the address is no token: addresses end up in logs.
        {"/lua/mark?token=" + token, {}},
        {"/font_cache", {header + wrong}},
        {"/other", {}},
    };
    // Every refused POST must get 403 and Connection: close.
    for (const SCase& c : refused) {
        const SReply r = Post(port, c.path, mark, c.headers);
        EXPECT_EQ(r.status, 403) << c.path << " " << ::testing::PrintToString(c.headers);
        EXPECT_TRUE(HasHeader(r, "Connection: close")) << r.head;
    }
    // After all the refusals, f.mark was never set and no cache folder was written.
    EXPECT_EQ(Http(port, "/var/f.mark").body, "undefined");
    EXPECT_FALSE(test::FileExists(game / "_font_cache"));
    // The header's name in any case, as HTTP allows.
    EXPECT_EQ(Post(port, "/lua/mark", mark, {"x-velmora-TOKEN: " + token}).status, 200);
    EXPECT_EQ(Http(port, "/var/f.mark").body, "ran");
    Stop();
    EXPECT_NE(log.find("デバッグサーバー: 要求を拒否しました (token: /lua/mark)"), std::string::npos) << log;
    EXPECT_NE(log.find("デバッグサーバー: 要求を拒否しました (token: /font_cache)"), std::string::npos)
        << log;
    // The secret is in the line that gives the address, and nowhere else.
    auto count = [&](const std::string& text) {
        size_t n = 0;
        for (size_t at = text.find(token); at != std::string::npos; at = text.find(token, at + 1)) ++n;
        return n;
    };
    // The token appears once in stderr and once in the log, each time in the line that gives the
    // address.
    EXPECT_EQ(count(running->Err()), 1u) << running->Err();
    EXPECT_EQ(count(log), 1u) << log;
    EXPECT_NE(log.find("デバッグサーバーを開始しました: http://127.0.0.1:" + std::to_string(port) +
                       "/?token=" + token),
              std::string::npos)
        << log;

    // Every run has a secret of its own.
    const std::string first = token;
    // A second Start on the same fixture rewrites the files and launches a new game with a new
    // port and token. The first token must now be refused.
    Start();
    EXPECT_NE(token, first);
    EXPECT_EQ(Post(port, "/lua/mark", mark, {header + first}).status, 403);
    Stop();
}

TEST_F(DebugServer, ForeignHostsOriginsAndPathsOutsideTheRootAreRefused) {
    Start();
    const std::string own = "127.0.0.1:" + std::to_string(port);
    const std::string p = std::to_string(port);
    // RawExchange sends exactly these bytes. The Host header can therefore be left out or set to
    // any text, which libcurl would otherwise fill in itself.
    auto get = [&](const std::string& path, const std::string& headers) {
        return test::RawExchange(port,
                                 "GET " + path + " HTTP/1.1\r\n" + headers + "Connection: close\r\n\r\n");
    };
    struct SCase {
        std::string path, headers;
        int status;
    };
    const SCase hosts[] = {
        {"/var/f.greeting", "Host: " + own + "\r\n", 200},
        {"/var/f.greeting", "Host: localhost:" + p + "\r\n", 200},
        {"/var/f.greeting", "Host: [::1]:" + p + "\r\n", 200},
        {"/var/f.greeting", "Host: 127.0.0.2:" + p + "\r\n", 200},
        // A name that another site's DNS points here.
        {"/var/f.greeting", "Host: evil.example:" + p + "\r\n", 403},
        {"/var/f.greeting", "Host: localhost.evil.example:" + p + "\r\n", 403},
        {"/var/f.greeting", "Host: 127.0.0.1:" + std::to_string(port + 1) + "\r\n", 403},
        {"/var/f.greeting", "Host: 127.0.0.1\r\n", 403},
        {"/var/f.greeting", "", 403},
        {"/var/f.greeting", "Host: " + own + "\r\nOrigin: http://evil.example\r\n", 403},
        {"/var/f.greeting", "Host: " + own + "\r\nOrigin: http://" + own + "\r\n", 200},
    };
    // Loopback names and addresses with the right port pass. Other names, another port, a missing
    // port, a missing Host or a foreign Origin get 403.
    for (const SCase& c : hosts) EXPECT_EQ(test::RawStatus(get(c.path, c.headers)), c.status) << c.headers;

    // Lua from a page of another site never runs; from the server's own page it does.
    const std::string mark = "function mark(e, p) e:tag{'var', name = 'f.mark', data = MARK} end";
    struct SPost {
        std::string origin;
        int status;
    };
    const SPost posts[] = {
        {"http://evil.example", 403},   {"null", 403},
        {"https://" + own, 403},        {"http://" + own + ".evil.example", 403},
        {"http://localhost:" + p, 200},
    };
    for (const SPost& c : posts) {
        const SReply r = Lua("/lua/mark", std::regex_replace(mark, std::regex("MARK"), "'" + c.origin + "'"),
                             {"Origin: " + c.origin});
        EXPECT_EQ(r.status, c.status) << c.origin;
    }
    // f.mark holds the localhost origin, so none of the refused POSTs ran.
    EXPECT_EQ(Http(port, "/var/f.mark").body, "http://localhost:" + p);

    // Every spelling of a way out of the root.
    for (const char* path :
         {"/../secret.txt", "/%2e%2e/secret.txt", "/%2E%2E%2Fsecret.txt", "/..%2fsecret.txt",
          "/sub/../../secret.txt", "/sub/%2e%2e/%2e%2e/secret.txt", "/.%2e/secret.txt", "/%5c..%5csecret.txt",
          "//etc/passwd", "/%2Fetc%2Fpasswd", "/C:/secret.txt", "/:alias/secret.txt", "/index.html%00.png",
          "/%", "/%zz", "/./index.html"}) {
        const SReply r = Http(port, path);
        EXPECT_EQ(r.status, 400) << path;
        EXPECT_EQ(r.body.find("secret"), std::string::npos) << path;
        EXPECT_EQ(r.body.find("root:"), std::string::npos) << path;
    }
    // Too much at once.
    EXPECT_EQ(test::RawStatus(get("/var", "Host: " + own + "\r\nX-Pad: " + std::string(20000, 'x') + "\r\n")),
              431);
    EXPECT_EQ(Lua("/lua/f", std::string(2 << 20, '-')).status, 413);
    EXPECT_EQ(test::RawStatus(test::RawExchange(
                  port, "POST /lua/f HTTP/1.1\r\nHost: " + own + "\r\nContent-Length: 99999999999\r\n\r\n")),
              413);
    Stop();
    EXPECT_NE(log.find("デバッグサーバー: 要求を拒否しました (Host: evil.example:" + p + ")"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("デバッグサーバー: 要求を拒否しました (Origin: http://evil.example)"),
              std::string::npos);
}

TEST_F(DebugServer, AClientThatStallsHalfwayHoldsUpNeitherTheFramesNorOtherClients) {
    Start();
    const std::string own = "127.0.0.1:" + std::to_string(port);
    // stalled sends 4 of the 60 body bytes it announced. half sends a head cut inside "Host". Both
    // stay open while other requests and frames go on.
    test::CRawClient stalled("127.0.0.1", port);
    ASSERT_TRUE(stalled.Send("POST /lua/f HTTP/1.1\r\nHost: " + own + "\r\nContent-Length: 60\r\n\r\nfunc"));
    test::CRawClient half("127.0.0.1", port);
    ASSERT_TRUE(half.Send("GET /var/f.greeting HTTP/1.1\r\nHo"));
    const int before = Frames();
    for (int i = 0; i < 5; ++i) EXPECT_EQ(Http(port, "/var/f.greeting").body, "hello <b>world</b> & co");
    EXPECT_TRUE(FramesGoOn(before, 3));
    // The rest of the request comes late and is answered.
    ASSERT_TRUE(half.Send("st: " + own + "\r\n\r\n"));
    EXPECT_EQ(test::RawBody(half.ReadResponse()), "hello <b>world</b> & co");
    Stop();
}

TEST_F(DebugServer, AFileTheGameDownloadedIsNoPageOfTheServer) {
    // Skipped when the loopback HTTP server could not be started.
    if (!test::CLoopbackServer::Instance().Problem().empty())
        GTEST_SKIP() << test::CLoopbackServer::Instance().Problem();
    // A page that would post Lua, fetched into the save folder (here the
    // game folder) and, by a careless script, into the page's own folder.
    const std::string page = "<script>fetch('/lua/x', {method: 'POST', body: 'x = 1'})</script>";
    const std::string url = test::CLoopbackServer::Instance().Url("/text?body=" + UrlEncode(page));
    // Two httpget tags go in before [debug server=PORT]. One saves the page to news.txt in the
    // game folder, the other to debug/news.dat inside the served root.
    Start(std::regex_replace(kServingGame, std::regex("\\[debug server=PORT\\]"),
                             "[httpget url=\"" + url +
                                 "\" filename=news.txt varname_code=f.a]\n"
                                 "[httpget url=\"" +
                                 url +
                                 "\" filename=debug/news.dat varname_code=f.b]\n"
                                 "[debug server=PORT]"));
    ASSERT_EQ(test::ReadFile(game / "news.txt"), page);
    // news.txt lies outside the root and gives 404. news.dat is served, but as
    // application/octet-stream with nosniff, so a browser does not treat it as HTML.
    EXPECT_EQ(Http(port, "/news.txt").status, 404);
    const SReply inRoot = Http(port, "/news.dat");
    EXPECT_EQ(inRoot.status, 200);
    EXPECT_EQ(inRoot.body, page);
    EXPECT_TRUE(HasHeader(inRoot, "Content-Type: application/octet-stream")) << inRoot.head;
    EXPECT_TRUE(HasHeader(inRoot, "X-Content-Type-Options: nosniff")) << inRoot.head;
    Stop();
}

TEST_F(DebugServer, LinksInTheRootLeadNowhereOutsideIt) {
    Start();
    // Written after Start. The server finds it on request, so files made while the game runs are
    // served.
    game.Write("debug/real/a.txt", "inside\n");
    struct SLink {
        const char* name;
        std::string target;
    };
    const SLink links[] = {
        {"debug/passwd_link", "/etc/passwd"},
        {"debug/secret_link.txt", "../secret.txt"},
        {"debug/up", ".."},
        {"debug/alias.js", "loose.js"},
        {"debug/inner", "real"},
    };
    // The links are made after the server started. Relative targets resolve from the debug folder;
    // "up" points to the game folder itself.
    for (const SLink& l : links) fs::create_symlink(l.target, game / l.name);
    struct SCase {
        const char* path;
        int status;
        std::string body;
    };
    // What counts is where the resolved path ends, not whether a link is crossed on the way.
    // /up/debug/loose.js goes through "up" and lands back in debug, so it is served;
    // /up/secret.txt lands outside and gets 403.
    const SCase cases[] = {
        {"/passwd_link", 403, "The file lies outside the server root.\n"},
        {"/secret_link.txt", 403, "The file lies outside the server root.\n"},
        {"/up/secret.txt", 403, "The file lies outside the server root.\n"},
        {"/up/debug/loose.js", 200, "// loose\n"},
        {"/alias.js", 200, "// loose\n"},
        {"/inner/a.txt", 200, "inside\n"},
    };
    for (const SCase& c : cases) {
        const SReply r = Http(port, c.path);
        EXPECT_EQ(r.status, c.status) << c.path;
        EXPECT_EQ(r.body, c.body) << c.path;
    }
    Stop();
    EXPECT_NE(log.find("デバッグサーバー: 要求を拒否しました (outside the root: /passwd_link)"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("デバッグサーバー: 要求を拒否しました (outside the root: /up/secret.txt)"),
              std::string::npos)
        << log;
}

TEST_F(DebugServer, TricklingClientsNeitherHoldTheSlotsNorStopOthers) {
    Start();
    // More than every slot, each with a head that comes a byte at a time.
    std::vector<std::unique_ptr<test::CRawClient>> slow;
    // 40 clients, each with an unfinished head.
    for (int i = 0; i < 40; ++i) {
        slow.push_back(std::make_unique<test::CRawClient>("127.0.0.1", port));
        ASSERT_TRUE(slow.back()->Send("GET /var/f.greeting HTTP/1.1\r\nX-Pad: "));
    }
    // New requests are still answered while all 40 heads are pending.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Http(port, "/var/f.greeting").body, "hello <b>world</b> & co");
    // Each goes, though it never stops sending, long before any idle time.
    const auto end = std::chrono::steady_clock::now() + 30s;
    size_t open = slow.size();
    // Every 200 ms, each open client sends one more byte. A failed send or Closed(1) means the
    // server dropped that client. The loop ends when none are left or after 30 s.
    while (open > 0 && std::chrono::steady_clock::now() < end) {
        open = 0;
        for (auto& client : slow) {
            if (!client) continue;
            if (!client->Send("x") || client->Closed(1))
                client.reset();
            else
                ++open;
        }
        std::this_thread::sleep_for(200ms);
    }
    // Every trickling client was dropped within 30 s although each kept sending, and the server
    // still answers.
    EXPECT_EQ(open, 0u);
    EXPECT_EQ(Http(port, "/var/f.greeting").body, "hello <b>world</b> & co");
    Stop();
}

TEST(DebugServerTag, BadPortsAndBusyPortsAreLoggedAndTheGameGoesOn) {
    std::vector<std::unique_ptr<CTcpSocket>> busy;
    std::string why;
    // Listen returns false on success, with why explaining a failure. Port 0 picks a free port,
    // and busy keeps it held so that the game's own listen on it fails.
    ASSERT_FALSE(CTcpSocket::Listen("127.0.0.1", 0, busy, why)) << why;
    const std::string taken = std::to_string(busy[0]->LocalPort());
    test::CTempDir game;
    game.Write("system.ini", "[WINDOWS]\nWIDTH=32\nHEIGHT=16\nDEBUG_MODE=1\nDEBUG_LEVEL=1\n");
    // Three failing tags: a word, 70000 (past 65535) and the held port. They are followed by a var
    // tag that must still run.
    game.Write("main.iet", "[debug server=http]\n[debug server=70000]\n[debug server=" + taken +
                               "]\n[var name=f.after data=1]\n");
    const auto r = test::RunGame(game.Path(), 5);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.Var("f.after"), "1");
    EXPECT_TRUE(r.LogHas("main.iet(1): [debug] serverパラメータが不正です。(1 から 65535 までのポート番号)"));
    EXPECT_TRUE(r.LogHas("main.iet(2): [debug] serverパラメータが不正です。(1 から 65535 までのポート番号)"));
    EXPECT_TRUE(r.LogHas("main.iet(3): [debug] デバッグサーバーを開始できません。(ポート " + taken +
                         ": Address already in use)"))
        << ::testing::PrintToString(r.log);

    // The command line says so before the game starts.
    const auto option = test::RunProcess(test::BuiltProgram("velmora"),
                                         {"-game", game.Path(), "-headless", "-debugserver", taken});
    EXPECT_EQ(option.exitCode, 2);
    EXPECT_EQ(option.err, "velmora: -debugserver " + taken + ": cannot listen (Address already in use)\n");
    const auto bad = test::RunProcess(test::BuiltProgram("velmora"),
                                      {"-game", game.Path(), "-headless", "-debugserver", "x"});
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_EQ(bad.err, "velmora: -debugserver needs a port from 1 to 65535, not \"x\"\n");
}

TEST(DebugServerTag, ARootThatHoldsTheGameOrItsSavesIsNotServed) {
    test::CTempDir game;
    // Messages quote the canonical path, with any links in the temporary folder's path resolved.
    const std::string real = fs::canonical(game.Path()).string();
    const std::string free = std::to_string(test::ClosedPort());
    game.Write("system.ini", "[WINDOWS]\nWIDTH=32\nHEIGHT=16\nDEBUG_MODE=1\nDEBUG_LEVEL=1\n");
    game.Write("debug/index.html", "<p>page</p>\n");
    // "here" links to the game folder itself, so server_root=here resolves to the same real path
    // as ".", and both lines give the same message.
    fs::create_directory_symlink(".", game / "here");
    // Three roots: ".", "here" and "/". "/" holds the game folder, so it is refused too and quoted
    // as given.
    game.Write("main.iet", "[debug server=" + free + " server_root=.]\n[debug server=" + free +
                               " server_root=here]\n[debug server=" + free +
                               " server_root=/]\n[var name=f.after data=1]\n");
    const auto r = test::RunGame(game.Path(), 5);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.Var("f.after"), "1");
    for (int line = 1; line <= 2; ++line)
        EXPECT_TRUE(r.LogHas("main.iet(" + std::to_string(line) +
                             "): [debug] デバッグサーバーを開始できません。(ポート " + free +
                             ": the folder \"" + real + "\" is or holds the game folder)"))
            << ::testing::PrintToString(r.log);
    EXPECT_TRUE(r.LogHas("main.iet(3): [debug] デバッグサーバーを開始できません。(ポート " + free +
                         ": the folder \"/\" is or holds the game folder)"))
        << ::testing::PrintToString(r.log);

    struct SCase {
        std::vector<std::string> options;
        std::string err;
    };
    // The same rule from the command line. -debugroot at the game folder is refused. -savedir
    // inside debug leaves the default root, debug, holding the save folder.
    const SCase cases[] = {
        {{"-debugroot", game.Path()}, "the folder \"" + real + "\" is or holds the game folder"},
        {{"-savedir", game / "debug/saves"}, "the folder \"" + real + "/debug\" is or holds the save folder"},
    };
    for (const SCase& c : cases) {
        std::vector<std::string> args = {"-game", game.Path(),    "-headless", "-frames",
                                         "1",     "-debugserver", free};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const auto run = test::RunProcess(test::BuiltProgram("velmora"), args);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.err, "velmora: -debugserver " + free + ": " + c.err + "\n");
    }
}

TEST(DebugServerHost, OnlyLoopbackNamesAndTheConfiguredAddressWithThePortAreTheServers) {
    const SDebugSite loopback{"", 8080, "", ""};
    const SDebugSite everywhere{"", 8080, "0.0.0.0", ""};
    const SDebugSite lan{"", 8080, "192.168.1.5", ""};
    const SDebugSite web{"", 80, "", ""};
    struct SCase {
        const SDebugSite& site;
        const char* authority;
        bool own;
    };
    const SCase cases[] = {
        {loopback, "localhost:8080", true},
        {loopback, "LocalHost:8080", true},
        {loopback, "127.0.0.1:8080", true},
        {loopback, "127.1.2.3:8080", true},
        {loopback, "[::1]:8080", true},
        {loopback, "[::ffff:127.0.0.1]:8080", true},
        {loopback, "localhost:8081", false},
        {loopback, "localhost", false},
        {loopback, "localhost:", false},
        {loopback, "localhost.:8080", false},
        {loopback, "127.1:8080", false},
        {loopback, "192.168.1.5:8080", false},
        {loopback, "[::1:8080", false},
        {loopback, "[::1]x8080", false},
        {loopback, "", false},
        {web, "localhost", true},
        {web, "127.0.0.1:80", true},
        // Every interface: any address of the machine, but still no name.
        {everywhere, "192.168.1.5:8080", true},
        {everywhere, "[fe80::1]:8080", true},
        {everywhere, "gamebox.example:8080", false},
        {lan, "192.168.1.5:8080", true},
        {lan, "192.168.1.6:8080", false},
        {lan, "localhost:8080", true},
    };
    // Printing the address and port identifies which site a failing case used.
    for (const SCase& c : cases)
        EXPECT_EQ(CDebugActor::IsOwnAuthority(c.authority, c.site), c.own)
            << c.authority << " for " << c.site.address << ":" << c.site.port;
}

// ---- The debug page in a real browser

std::string Chromium() {
    // Only these two fixed paths are looked at. An empty result makes the browser test skip.
    for (const char* name : {"/usr/bin/chromium", "/usr/bin/chromium-browser"})
        if (fs::exists(name)) return name;
    return std::string();
}

TEST_F(DebugServer, TheDebugPageShowsTheGameAndRunsLuaInARealBrowser) {
    const std::string chromium = Chromium();
    if (chromium.empty()) GTEST_SKIP() << "chromium is not installed (scripts/setup installs it)";
    // The bundled page, served from the source tree as scripts/debug-demo
    // serves it; the script itself starts no server.
    Start(std::regex_replace(kServingGame, std::regex("\\[debug server=PORT server_root=debug\\]"),
                             "[wait time=1]"),
          {"-debugserver", "PORT", "-debugroot", test::SourcePath("debug")});
    // The token goes in the query string with one console= parameter for each line, each one
    // percent-encoded. The trailing "&" is left in place.
    std::string url = "http://127.0.0.1:" + std::to_string(port) + "/?token=" + token + "&";
    for (const char* line : {"1 + 2", "e:tag{'var', name = 'f.set', data = 'from the console'}",
                             "error('boom')", "e:var('f.greeting')"})
        url += "console=" + UrlEncode(line) + "&";
    test::CTempDir profile;
    // --virtual-time-budget lets the page's timers and fetches run for up to 20000 ms of virtual
    // time. --dump-dom then prints the final DOM to stdout.
    const auto page = test::RunProcess(
        chromium, {"--headless", "--no-sandbox", "--disable-gpu", "--no-first-run", "--no-proxy-server",
                   "--user-data-dir=" + profile.Path(), "--virtual-time-budget=20000", "--dump-dom", url});
    const std::string& dom = page.out;
    // data-report="done" shows that the page got through its whole script.
    EXPECT_NE(dom.find("data-report=\"done\""), std::string::npos) << dom << page.err;
    // The variables, as text: the markup in a value stays text.
    EXPECT_NE(dom.find("<td>f.greeting</td><td>hello &lt;b&gt;world&lt;/b&gt; &amp; co</td>"),
              std::string::npos)
        << dom;
    EXPECT_NE(dom.find("<td>f.lines</td><td>a\nb \"q\" c\\d</td>"), std::string::npos) << dom;
    // What the console changed, seen by the game's next frame and read back.
    EXPECT_NE(dom.find("<td>f.seen</td><td>from the console</td>"), std::string::npos) << dom;
    // Each console line is shown with its result or its error, and values are escaped as text.
    EXPECT_NE(dom.find("<div class=\"input\">1 + 2</div><div class=\"output\">3</div>"), std::string::npos)
        << dom;
    EXPECT_NE(
        dom.find("<div class=\"input\">error('boom')</div><div class=\"error\">error: console:1: boom</div>"),
        std::string::npos)
        << dom;
    EXPECT_NE(dom.find("<div class=\"output\">hello &lt;b&gt;world&lt;/b&gt; &amp; co</div>"),
              std::string::npos)
        << dom;
    // The call stack, current position first, and the surfaces.
    EXPECT_NE(dom.find("<ol id=\"trace\"><li>main.iet(15)</li><li>main.iet(12)</li></ol>"), std::string::npos)
        << dom;
    EXPECT_TRUE(
        std::regex_search(dom, std::regex("<td>debug.pic\\.png</td><td>in use</td><td class=\"number\">")))
        << dom;
    Stop();
    EXPECT_EQ(vars["f.seen"], "from the console");
    // No refusal in the log: every request the page made passed the host, origin and token checks.
    EXPECT_EQ(log.find("要求を拒否しました"), std::string::npos) << log;
}

}  // namespace
}  // namespace velmora
