// The HTTP client against a real server on loopback: bodies by length, in
// chunks and to the end of the connection, redirects, error statuses, forms,
// kept-alive connections, and every way an exchange fails.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "core/hash.h"
#include "loopback_server.h"
#include "net/http_socket.h"
#include "net/http_url.h"
#include "net/mime_multi_part.h"
#include "support/test_support.h"

namespace velmora {
namespace {

using test::CLoopbackServer;

// Fixture for the tests against the shared loopback server. gtest builds a new fixture for each
// test, so each test gets a fresh connection pool that every socket it makes shares, while no
// connection carries over from one test to the next.
class HttpSocket : public ::testing::Test {
protected:
    void SetUp() override {
        // A non-empty Problem() means the server could not be set up, so the test is skipped with
        // that text instead of failing.
        if (!Server().Problem().empty()) GTEST_SKIP() << Server().Problem();
    }
    static CLoopbackServer& Server() { return CLoopbackServer::Instance(); }

    // Only the url is filled in and every other request field keeps its default; tests set post,
    // headers, body, timeouts, caps or output path on the returned copy.
    static SHttpRequest Get(const std::string& path) {
        SHttpRequest request;
        request.url = Server().Url(path);
        return request;
    }

    // Polls until the exchange ends, as the frame cycle does (with a pause
    // standing in for a frame); counts the polls that found it still running.
    CHttpSocket::EState Run(CHttpSocket& socket, int* runningPolls = nullptr) {
        // Start can already end the exchange as DONE or FAILED, and then the loop never runs and
        // no poll is counted.
        CHttpSocket::EState state = socket.Start();
        // A 30 s guard so a hung exchange still returns, as RUNNING, and the caller's ASSERT_EQ
        // against DONE or FAILED reports it instead of the test hanging.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (state == CHttpSocket::RUNNING && std::chrono::steady_clock::now() < give_up) {
            // One count for each poll made after a RUNNING state. The stall test uses the count to
            // show that Poll returns at once instead of waiting on the network.
            if (runningPolls) ++*runningPolls;
            usleep(1000);
            state = socket.Poll();
        }
        return state;
    }

    // The pool passed to every socket in a test, which lets a later exchange reuse an earlier
    // one's connection.
    std::shared_ptr<CHttpConnections> connections = std::make_shared<CHttpConnections>();
};

TEST_F(HttpSocket, ResponsesOfEveryShape) {
    struct SCase {
        const char* path;
        int status;
        const char* body;
        int redirects;
    };
    // The shapes cover a body by Content-Length, a chunked body and a body read until close, plus
    // statuses and redirects. Redirects counts the hops followed: n=4 gives 4. A 308 is not
    // followed, so its own status and body are the result and the count stays 0.
    const SCase cases[] = {
        {"/text?body=plain", 200, "plain", 0},
        {"/chunked", 200, "Hello, chunked world", 0},
        {"/close", 200, "until the end", 0},
        {"/status?code=404", 404, "status 404", 0},
        {"/status?code=500", 500, "status 500", 0},
        {"/status?code=204", 204, "", 0},
        // Relative and absolute locations in turn.
        {"/redirect?n=4", 200, "arrived", 4},
        {"/moved?code=301&to=/text%3Fbody%3Dthree-oh-one", 200, "three-oh-one", 1},
        {"/moved?code=303&to=/chunked", 200, "Hello, chunked world", 1},
        {"/moved?code=307&to=/text", 200, "hello", 1},
        // Not one of the redirects followed: the response is the result.
        {"/moved?code=308&to=/text", 308, "moved body", 0},
        // A length said twice, or as a list, is one length when it agrees.
        {"/raw?answer=same-lengths", 200, "hello", 0},
        {"/raw?answer=same-list", 200, "hello", 0},
    };
    // Each case uses a new socket on the same pool, so the cases also run over reused connections.
    for (const SCase& c : cases) {
        CHttpSocket socket(connections, Get(c.path));
        // On failure the message names the path together with the socket's Location and Code,
        // which say where and how the exchange stopped.
        ASSERT_EQ(Run(socket), CHttpSocket::DONE)
            << c.path << " failed at " << socket.Location() << " with " << socket.Code();
        EXPECT_EQ(socket.Status(), c.status) << c.path;
        EXPECT_EQ(socket.Body(), c.body) << c.path;
        // BodySize has to agree with the body text, so the 204 case expects 0.
        EXPECT_EQ(socket.BodySize(), static_cast<int64_t>(std::string(c.body).size())) << c.path;
        EXPECT_EQ(socket.Redirects(), c.redirects) << c.path;
    }
}

// Three exchanges on one pool get the same /port answer, and a second pool gets a different one.
// The test takes this as a sign that a pool keeps its connection alive and that separate pools do
// not share one.
TEST_F(HttpSocket, KeepsTheConnectionAliveBetweenExchanges) {
    std::string ports[3];
    for (std::string& port : ports) {
        CHttpSocket socket(connections, Get("/port"));
        ASSERT_EQ(Run(socket), CHttpSocket::DONE);
        port = socket.Body();
    }
    EXPECT_EQ(ports[0], ports[1]);
    EXPECT_EQ(ports[1], ports[2]);
    // Another client has a connection of its own.
    CHttpSocket other(std::make_shared<CHttpConnections>(), Get("/port"));
    ASSERT_EQ(Run(other), CHttpSocket::DONE);
    EXPECT_NE(other.Body(), ports[0]);
}

TEST_F(HttpSocket, SendsItsOwnHeadersAndTheExtraOnes) {
    SHttpRequest request = Get("/headers");
    // An extra header with an empty value is still sent, as the name, a colon and a space, as the
    // expected "X-Empty: " line checks.
    request.headers = {{"X-Game", "moonlit garden"}, {"X-Empty", ""}};
    CHttpSocket socket(connections, request);
    ASSERT_EQ(Run(socket), CHttpSocket::DONE);
    const std::string& headers = socket.Body();
    for (const char* line :
         {"User-Agent: CHttpSocket/1.0 (Windows) Velmora Framework\n", "Connection: Keep-Alive\n",
          "Cache-Control: no-cache\n", "X-Game: moonlit garden\n", "X-Empty: \n"})
        EXPECT_NE(headers.find(line), std::string::npos) << line << " in\n" << headers;
    // The request carries no Accept header of its own.
    EXPECT_EQ(headers.find("Accept:"), std::string::npos) << headers;
}

// Lowercase hex of the SHA-1 digest, two digits per byte with the high nibble first: a byte of
// 0x3c becomes "3c".
std::string Sha1Hex(const std::string& data) {
    static const char* kHex = "0123456789abcdef";
    std::string text;
    for (uint8_t b : Sha1(data)) text += {kHex[b >> 4], kHex[b & 15]};
    return text;
}

TEST_F(HttpSocket, PostsFormsThatTheServerReadsBack) {
    // A file with every byte value, CR LF pairs and a line that looks like a
    // boundary of the time it is sent.
    std::string file;
    for (int i = 0; i < 256; ++i) file += char(i);
    // The data ends with a line of "--" and the current time, the same text Boundary is given on
    // the next line. Boundary therefore has to choose a boundary other than the plain time.
    file += "\r\n--" + std::to_string(std::time(nullptr)) + "\r\n";
    CMimeMultiPart form;
    form.AddText("name", "Mio");
    form.AddFile("save", "slot1.dat", file);
    const std::string boundary = form.Boundary(std::time(nullptr));
    SHttpRequest request = Get("/form");
    request.post = true;
    request.body = form.Build(boundary);
    // The server needs the boundary in Content-Type to split the body into its parts.
    request.headers["Content-Type"] = "multipart/form-data; boundary=" + boundary;
    CHttpSocket socket(connections, request);
    ASSERT_EQ(Run(socket), CHttpSocket::DONE);
    EXPECT_EQ(socket.Status(), 200);
    // The server answers with the form's media type and then one line per part: its headers, the
    // data size and the data's SHA-1. A matching line shows that every byte arrived unchanged.
    EXPECT_EQ(socket.Body(),
              "multipart/form-data\n"
              "part Content-Disposition: form-data; name=\"name\" | 3 | " +
                  Sha1Hex("Mio") +
                  "\n"
                  "part Content-Disposition: form-data; name=\"save\"; filename=\"slot1.dat\" | " +
                  std::to_string(file.size()) + " | " + Sha1Hex(file));

    SHttpRequest plain = Get("/form");
    plain.post = true;
    plain.body = "a=1&b=two words";
    plain.headers["Content-Type"] = "application/x-www-form-urlencoded";
    CHttpSocket pair(connections, plain);
    ASSERT_EQ(Run(pair), CHttpSocket::DONE);
    // A urlencoded body is sent as given, space included, and the server echoes it back after the
    // media type.
    EXPECT_EQ(pair.Body(), "application/x-www-form-urlencoded\nbody a=1&b=two words");
}

TEST_F(HttpSocket, APostIsNotRedirected) {
    SHttpRequest request = Get("/moved");
    request.post = true;
    request.body = "x=1";
    CHttpSocket socket(connections, request);
    ASSERT_EQ(Run(socket), CHttpSocket::DONE);
    // A POST answered with a redirect is not followed, so the 302 and its body are the result.
    EXPECT_EQ(socket.Status(), 302);
    EXPECT_EQ(socket.Body(), "moved body");
}

TEST_F(HttpSocket, FailuresSayWhatFailedAndWhere) {
    struct SCase {
        std::string url;
        CHttpSocket::EFailure failure;
        CHttpSocket::ELocation location;
    };
    // A port with nothing listening, so the exchange fails while connecting, before any request is
    // sent.
    const std::string closed = "http://127.0.0.1:" + std::to_string(test::ClosedPort()) + "/";
    const SCase cases[] = {
        {closed, CHttpSocket::FAIL_CONNECT, CHttpSocket::LOC_CONNECT},
        {Server().Url("/loop"), CHttpSocket::FAIL_RECEIVE, CHttpSocket::LOC_REDIRECT},
        {Server().Url("/redirect?n=11"), CHttpSocket::FAIL_RECEIVE, CHttpSocket::LOC_REDIRECT},
        {Server().Url("/moved?to=file:///etc/passwd"), CHttpSocket::FAIL_RECEIVE, CHttpSocket::LOC_REDIRECT},
        {Server().Url("/moved?to=ftp://127.0.0.1/x"), CHttpSocket::FAIL_RECEIVE, CHttpSocket::LOC_REDIRECT},
    };
    for (const SCase& c : cases) {
        SHttpRequest request;
        request.url = c.url;
        CHttpSocket socket(connections, request);
        ASSERT_EQ(Run(socket), CHttpSocket::FAILED) << c.url;
        EXPECT_EQ(socket.Failure(), c.failure) << c.url;
        EXPECT_EQ(socket.Location(), c.location) << c.url;
        // After any failure the socket holds no body.
        EXPECT_TRUE(socket.Body().empty());
    }
    // Ten redirects are still followed.
    CHttpSocket ten(connections, Get("/redirect?n=10"));
    ASSERT_EQ(Run(ten), CHttpSocket::DONE);
    EXPECT_EQ(ten.Body(), "arrived");
}

TEST_F(HttpSocket, AStalledServerTimesOutWithoutBlockingAPoll) {
    SHttpRequest request = Get("/stall");
    request.timeoutMs = 300;
    CHttpSocket socket(connections, request);
    int polls = 0;
    ASSERT_EQ(Run(socket, &polls), CHttpSocket::FAILED);
    EXPECT_EQ(socket.Failure(), CHttpSocket::FAIL_RECEIVE);
    EXPECT_EQ(socket.Location(), CHttpSocket::LOC_TIMEOUT);
    EXPECT_EQ(socket.Code(), 28);  // CURLE_OPERATION_TIMEDOUT
    // Each poll came back at once: the 300 ms took many of them.
    EXPECT_GT(polls, 20);

    // A slow server that keeps within the timeout is waited for.
    SHttpRequest slow = Get("/slow?ms=100");
    // The server's 100 ms delay is well inside the 2000 ms limit, so the exchange is expected to
    // finish.
    slow.timeoutMs = 2000;
    CHttpSocket patient(connections, slow);
    ASSERT_EQ(Run(patient), CHttpSocket::DONE);
    EXPECT_EQ(patient.Body(), "slow");
}

TEST_F(HttpSocket, AServerThatNeverFinishesMeetsTheWholeExchangesDeadline) {
    // Each keeps within the timeout between bytes, and without the deadline
    // would hold the exchange for a minute (interim answers) or 20 s (drip).
    for (const char* path : {"/continue?ms=10", "/drip?ms=100&n=200"}) {
        SHttpRequest request = Get(path);
        request.timeoutMs = 1000;
        // timeoutMs limits each wait, while totalTimeoutMs limits the whole exchange. For example,
        // the drip path at 100 ms × 200 bytes keeps every gap under 1000 ms but would take 20 s in
        // total, so only the 1500 ms deadline ends it.
        request.totalTimeoutMs = 1500;
        CHttpSocket socket(connections, request);
        ASSERT_EQ(Run(socket), CHttpSocket::FAILED) << path;
        EXPECT_EQ(socket.Failure(), CHttpSocket::FAIL_RECEIVE) << path;
        EXPECT_EQ(socket.Location(), CHttpSocket::LOC_TIMEOUT) << path;
        EXPECT_EQ(socket.Code(), 28) << path;  // CURLE_OPERATION_TIMEDOUT
        EXPECT_TRUE(socket.Body().empty()) << path;
    }
    // One that finishes within it is waited for.
    SHttpRequest drip = Get("/drip?ms=50&n=5");
    drip.timeoutMs = 1000;
    // 5 bytes at 50 ms each take about 250 ms, far inside 10000 ms, so the five x's arrive.
    drip.totalTimeoutMs = 10000;
    CHttpSocket patient(connections, drip);
    ASSERT_EQ(Run(patient), CHttpSocket::DONE);
    EXPECT_EQ(patient.Body(), "xxxxx");
}

TEST_F(HttpSocket, ABodyPastTheCapIsAnError) {
    struct SCase {
        const char* path;
        CHttpSocket::EState state;
    };
    const SCase cases[] = {
        {"/big?n=1000", CHttpSocket::DONE},      {"/big?n=1000&chunked=1", CHttpSocket::DONE},
        {"/big?n=1001", CHttpSocket::FAILED},    {"/big?n=50000&chunked=1", CHttpSocket::FAILED},
        {"/big?n=5000000", CHttpSocket::FAILED},
    };
    for (const SCase& c : cases) {
        SHttpRequest request = Get(c.path);
        // The cap is inclusive. A 1000-byte body passes whether it is sized or chunked, and 1001
        // bytes fail. The 5000000-byte case fails under the same cap.
        request.maxBody = 1000;
        CHttpSocket socket(connections, request);
        ASSERT_EQ(Run(socket), c.state) << c.path;
        if (c.state == CHttpSocket::DONE) {
            EXPECT_EQ(socket.Body(), std::string(1000, 'x'));
        } else {
            EXPECT_EQ(socket.Failure(), CHttpSocket::FAIL_RECEIVE) << c.path;
            EXPECT_EQ(socket.Location(), CHttpSocket::LOC_TOO_LARGE) << c.path;
            EXPECT_TRUE(socket.Body().empty()) << c.path;
        }
    }
    // The connection is still good for the next exchange.
    CHttpSocket next(connections, Get("/text"));
    ASSERT_EQ(Run(next), CHttpSocket::DONE);
    EXPECT_EQ(next.Body(), "hello");
}

// With outputPath set, the body goes to the file. A failed exchange leaves the old file contents
// in place, and a finished one replaces them.
TEST_F(HttpSocket, TheOutputFileIsReplacedOnlyByAWholeBody) {
    test::CTempDir dir;
    const std::string path = dir.Write("news.txt", "yesterday's news");
    auto fetch = [&](const std::string& url, int64_t maxBody) {
        SHttpRequest request = Get(url);
        request.outputPath = path;
        request.maxBody = maxBody;
        CHttpSocket socket(connections, request);
        const CHttpSocket::EState state = Run(socket);
        return std::make_pair(state, socket.BodySize());
    };
    // A chunked body of 5000 bytes goes past the 1000 cap, so the exchange fails and the file
    // still holds yesterday's text.
    EXPECT_EQ(fetch("/big?n=5000&chunked=1", 1000).first, CHttpSocket::FAILED);
    EXPECT_EQ(test::ReadFile(path), "yesterday's news");
    auto [state, size] = fetch("/chunked", 1000);
    EXPECT_EQ(state, CHttpSocket::DONE);
    // 20 is the length of "Hello, chunked world".
    EXPECT_EQ(size, 20);
    EXPECT_EQ(test::ReadFile(path), "Hello, chunked world");
    // A 204 finishes with an empty body, so the file is replaced by an empty one.
    EXPECT_EQ(fetch("/status?code=204", 1000).first, CHttpSocket::DONE);
    EXPECT_EQ(test::ReadFile(path), "");
    // No temporary file is left behind.
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
        files += entry.is_regular_file();
    EXPECT_EQ(files, 1);
}

TEST_F(HttpSocket, AnUntrustedCertificateIsRefused) {
    CLoopbackServer& tls = CLoopbackServer::Untrusted();
    if (!tls.Problem().empty()) GTEST_SKIP() << tls.Problem();
    SHttpRequest request;
    request.url = tls.Url("/text");
    CHttpSocket socket(connections, request);
    ASSERT_EQ(Run(socket), CHttpSocket::FAILED);
    EXPECT_EQ(socket.Failure(), CHttpSocket::FAIL_CONNECT);
    EXPECT_EQ(socket.Location(), CHttpSocket::LOC_CONNECT);
    // The certificate is refused while connecting, and that is reported as a connect failure with
    // curl's verification code.
    EXPECT_EQ(socket.Code(), 60);  // CURLE_PEER_FAILED_VERIFICATION
}

TEST(HttpUrl, PartsAsRequested) {
    struct SCase {
        const char* text;
        bool failed;
        const char* scheme;
        const char* host;
        int port;
        const char* target;
    };
    const SCase cases[] = {
        {"http://example.com", false, "http", "example.com", 80, "/"},
        {"https://example.com:8443/a/b?c=d#frag", false, "https", "example.com", 8443, "/a/b?c=d"},
        {"example.com/news", false, "http", "example.com", 80, "/news"},
        {"http://[2001:db8::1]:8080/x", false, "http", "[2001:db8::1]", 8080, "/x"},
        {"http://example.com/a b?q=x y", false, "http", "example.com", 80, "/a%20b?q=x+y"},
        {"ftp://example.com/file", false, "ftp", "example.com", 21, "/file"},
        {"http://", true, "", "", 0, ""},
        {"http://exa mple.com/", true, "", "", 0, ""},
        {"", true, "", "", 0, ""},
    };
    for (const SCase& c : cases) {
        CUrl url;
        // Parse returns true on failure, which is why it is compared with the failed column.
        ASSERT_EQ(url.Parse(c.text), c.failed) << c.text;
        // The cases show the parsing rules. A missing scheme becomes http, and a missing port is
        // 80 for http and 21 for ftp. An IPv6 host keeps its brackets, and the fragment is
        // dropped. A space becomes %20 in the path and + in the query.
        if (c.failed) continue;
        EXPECT_EQ(url.scheme, c.scheme) << c.text;
        EXPECT_EQ(url.Host(), c.host) << c.text;
        // The port is compared only when IsWeb() holds for the parsed scheme.
        if (url.IsWeb()) {
            EXPECT_EQ(url.Port(), c.port) << c.text;
        }
        EXPECT_EQ(url.Target(), c.target) << c.text;
        EXPECT_EQ(url.Text().find('#'), std::string::npos) << c.text;
    }
}

TEST(HttpUrl, Nat64ReachesOnlyGlobalIpv4Literals) {
    const std::pair<const char*, const char*> cases[] = {
        {"93.184.216.34", "64:ff9b::5db8:d822"},
        {"8.8.8.8", "64:ff9b::0808:0808"},
        {"127.0.0.1", nullptr},
        {"10.1.2.3", nullptr},
        {"172.20.0.1", nullptr},
        {"192.168.1.1", nullptr},
        {"169.254.1.1", nullptr},
        {"100.64.0.1", nullptr},
        {"192.0.2.1", nullptr},
        {"224.0.0.1", nullptr},
        {"255.255.255.255", nullptr},
        {"example.com", nullptr},
        {"[2001:db8::1]", nullptr},
        {"1.2.3", nullptr},
    };
    for (const auto& [host, expected] : cases) {
        std::string address;
        // The return value says whether a mapping was made, and the address is compared only then.
        EXPECT_EQ(Nat64Address(host, address), expected != nullptr) << host;
        if (expected) {
            EXPECT_EQ(address, expected) << host;
        }
    }
}

TEST(MimeMultiPart, BodyBytesAndABoundaryNoPartHolds) {
    CMimeMultiPart form;
    form.AddText("mode", "up");
    form.AddFile("file", "s01.dat", "AB", "Content-Type: application/octet-stream");
    EXPECT_EQ(form.Boundary(1700000000), "1700000000");
    // Each part is written as "--" and the boundary, CRLF, its headers, a blank line, the data and
    // CRLF. The extra header given to AddFile follows Content-Disposition, and the body closes
    // with "--", the boundary, "--" and CRLF.
    EXPECT_EQ(form.Build("1700000000"),
              "--1700000000\r\nContent-Disposition: form-data; name=\"mode\"\r\n\r\nup\r\n"
              "--1700000000\r\nContent-Disposition: form-data; name=\"file\"; filename=\"s01.dat\"\r\n"
              "Content-Type: application/octet-stream\r\n\r\nAB\r\n"
              "--1700000000--\r\n");
    CMimeMultiPart clash;
    clash.AddFile("f", "a", "--1700000000 and --17000000000");
    // The part's data has both the plain time and the time with one more 0 after "--", so the
    // boundary expected is one that appears nowhere in it.
    EXPECT_EQ(clash.Boundary(1700000000), "170000000001");
}

}  // namespace
}  // namespace velmora
