// The polled server and its HTTP actor in this process, with a plain actor
// that echoes what it was asked: requests kept alive in turn, bodies that
// come in pieces, the caps on heads and bodies, and clients that stall,
// trickle or come too many, all while the poll never waits.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <regex>
#include <thread>

#include "net/http_actor.h"
#include "net/server_socket.h"
#include "raw_client.h"

namespace velmora {
namespace {

using test::CRawClient;
using test::RawStatus;

constexpr size_t kBig = 24 << 20;

class CEchoActor : public CHttpActor {
public:
    explicit CEchoActor(SLimits limits) : CHttpActor(limits) {}

protected:
    void HandleGet(const std::string& path) override {
        SendResponse("200 OK", path == "/big" ? std::string(kBig, 'x') : "GET " + path);
    }
    void HandlePost(const std::string& path, const std::string& body) override {
        SendResponse("200 OK", "POST " + path + " " + body, {{"Content-Type", "text/plain"}});
    }
};

class CEchoFactory : public CActorFactory {
public:
    std::unique_ptr<CActor> Create() override {
        CHttpActor::SLimits limits;
        limits.head = 1024;
        limits.body = 4096;
        return std::make_unique<CEchoActor>(limits);
    }
};

// The server polled by a thread of its own, as the frame cycle would poll
// it, a millisecond apart; counts the polls. It listens on both loopback
// addresses, two peers for it; its clock runs ahead of the real one by
// skew, which a test may move on.
class ServerSocket : public ::testing::Test {
protected:
    void SetUp() override {
        CServerSocket::SLimits limits;
        limits.connections = 4;
        limits.perPeer = 3;
        limits.idleMs = 10000;
        limits.headMs = 1000;
        std::string why;
        server = CServerSocket::Start({"127.0.0.1", "::1"}, 0, std::make_shared<CEchoFactory>(), why, limits,
                                      [this] {
                                          return std::chrono::duration_cast<std::chrono::milliseconds>(
                                                     std::chrono::steady_clock::now().time_since_epoch())
                                                     .count() +
                                                 skew.load();
                                      });
        ASSERT_TRUE(server) << why;
        port = server->Port();
        poller = std::thread([this] {
            while (!stop) {
                server->Poll();
                ++polls;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    void TearDown() override {
        stop = true;
        if (poller.joinable()) poller.join();
    }
    // Until the server has polled twice more: what was sent has been read.
    void Settle() {
        const int64_t until = polls + 2;
        while (polls < until) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // A client from address that has sent the start of a head.
    std::unique_ptr<CRawClient> Stalled(const char* address) {
        auto client = std::make_unique<CRawClient>(address, port);
        client->Send("GET /stalled HTTP/1.1\r\nX-Pad: ");
        Settle();
        return client;
    }

    std::unique_ptr<CServerSocket> server;
    int port = 0;
    std::thread poller;
    std::atomic<bool> stop{false};
    std::atomic<int64_t> polls{0};
    std::atomic<int64_t> skew{0};
};

TEST_F(ServerSocket, RequestsOnOneConnectionAreAnsweredInTurnAndTheLastOneCloses) {
    CRawClient client("127.0.0.1", port);
    ASSERT_TRUE(client.Connected());
    // Two requests in one write, then a POST whose body comes later in pieces.
    ASSERT_TRUE(
        client.Send("GET /one HTTP/1.1\r\nHost: x\r\n\r\nGET /two?query HTTP/1.1\r\nHost: x\r\n\r\n"));
    const std::string one = client.ReadResponse(), two = client.ReadResponse();
    EXPECT_EQ(test::RawBody(one), "GET /one") << one;
    EXPECT_EQ(test::RawBody(two), "GET /two") << two;
    EXPECT_NE(one.find("\r\nConnection: Keep-Alive\r\nContent-Length: 8\r\nContent-Type: text/html\r\n\r\n"),
              std::string::npos)
        << one;
    EXPECT_TRUE(std::regex_search(
        one,
        std::regex("^HTTP/1\\.1 200 OK\r\nDate: (Sun|Mon|Tue|Wed|Thu|Fri|Sat), \\d\\d "
                   "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) \\d{4} \\d\\d:\\d\\d:\\d\\d GMT\r\n")))
        << one;
    ASSERT_TRUE(
        client.Send("POST /form HTTP/1.1\r\nHost: x\r\nContent-Length: 11\r\nConnection: close\r\n\r\nhel"));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(client.Send("lo world"));
    const std::string three = client.ReadToEnd();
    EXPECT_EQ(test::RawBody(three), "POST /form hello world") << three;
    EXPECT_NE(three.find("\r\nConnection: close\r\n"), std::string::npos) << three;
    EXPECT_NE(three.find("\r\nContent-Type: text/plain\r\n"), std::string::npos) << three;
    EXPECT_EQ(three.find("text/html"), std::string::npos) << three;

    // HTTP/1.0 closes unless it asks to keep the connection.
    EXPECT_NE(test::RawExchange(port, "GET /old HTTP/1.0\r\n\r\n").find("Connection: close"),
              std::string::npos);
}

TEST_F(ServerSocket, AClientThatHasSentAllItWillStillGetsAWholeLargeAnswer) {
    CRawClient client("127.0.0.1", port);
    const int64_t before = polls;
    ASSERT_TRUE(client.Send("GET /big HTTP/1.1\r\nHost: x\r\n\r\n"));
    client.ShutdownSend();
    const std::string answer = client.ReadToEnd(30000);
    EXPECT_EQ(test::RawBody(answer).size(), kBig);
    EXPECT_NE(answer.find("\r\nContent-Length: " + std::to_string(kBig) + "\r\n"), std::string::npos);
    // A poll sends at most 4 MiB of it, so that the frame goes on.
    EXPECT_GE(polls - before, int64_t(kBig / (4 << 20)));
}

TEST_F(ServerSocket, MalformedAndOversizedRequestsAreRefusedAndTheConnectionCloses) {
    struct SCase {
        std::string request;
        int status;
    };
    const SCase cases[] = {
        {"GET /x HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(2000, 'a') + "\r\n\r\n", 431},
        // A head that never ends is refused once it is too long.
        {"GET /x HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(2000, 'a'), 431},
        {"POST /x HTTP/1.1\r\nHost: x\r\nContent-Length: 5000\r\n\r\n" + std::string(5000, 'b'), 413},
        {"POST /x HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", 411},
        {"POST /x HTTP/1.1\r\nHost: x\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab", 400},
        {"POST /x HTTP/1.1\r\nHost: x\r\nContent-Length: -1\r\n\r\n", 400},
        {"PUT /x HTTP/1.1\r\nHost: x\r\n\r\n", 405},
        {"GET http://elsewhere/x HTTP/1.1\r\nHost: x\r\n\r\n", 400},
        {"GET /x HTTP/2.0\r\nHost: x\r\n\r\n", 505},
        {"GET /x\r\n\r\n", 400},
        {"GET /x HTTP/1.1\r\n folded: header\r\n\r\n", 400},
        {std::string("GET /x HTTP/1.1\r\nHost: a\0b\r\n\r\n", 30), 400},
    };
    for (const SCase& c : cases) {
        CRawClient client("127.0.0.1", port);
        ASSERT_TRUE(client.Send(c.request));
        const std::string answer = client.ReadToEnd();
        EXPECT_EQ(RawStatus(answer), c.status) << c.request.substr(0, 80) << "\n" << answer;
        EXPECT_NE(answer.find("Connection: close"), std::string::npos) << answer;
    }
}

TEST_F(ServerSocket, StalledClientsHoldOnlyTheirOwnConnectionUntilTheyAreDropped) {
    // Half a request, then silence.
    CRawClient stalled("127.0.0.1", port);
    ASSERT_TRUE(stalled.Send("GET /slow HTTP/1.1\r\nHo"));
    // A client that sends request after request and never reads its answers.
    CRawClient deaf("127.0.0.1", port);
    std::string many;
    for (int i = 0; i < 200; ++i) many += "GET /" + std::string(500, 'p') + " HTTP/1.1\r\nHost: x\r\n\r\n";
    ASSERT_TRUE(deaf.Send(many));
    // Others are served while they sit there.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(test::RawBody(test::RawExchange(port, "GET /fine HTTP/1.1\r\nConnection: close\r\n\r\n")),
                  "GET /fine");
    // Past the idle time both are dropped (the half head already past its own).
    skew += 10000;
    EXPECT_TRUE(stalled.Closed(10000));
    EXPECT_TRUE(deaf.Closed(10000));
}

TEST_F(ServerSocket, AHeadMustComeWholeInTimeHoweverSteadilyItTrickles) {
    // Answered once, then quiet between requests: that is no head to wait for.
    CRawClient quiet("127.0.0.1", port);
    ASSERT_TRUE(quiet.Send("GET /first HTTP/1.1\r\n\r\n"));
    EXPECT_EQ(test::RawBody(quiet.ReadResponse()), "GET /first");
    CRawClient trickle("127.0.0.1", port);
    ASSERT_TRUE(trickle.Send("GET /slow HTTP/1.1\r\n"));
    // A byte every 100 ms of the server's time never leaves it idle, yet
    // the head is not whole after its second.
    bool closed = false;
    for (int step = 0; step < 20 && !closed; ++step) {
        closed = !trickle.Send("X") || trickle.Closed(1);
        Settle();
        skew += 100;
    }
    EXPECT_TRUE(closed || trickle.Closed(1000));
    ASSERT_TRUE(quiet.Send("GET /second HTTP/1.1\r\n\r\n"));
    EXPECT_EQ(test::RawBody(quiet.ReadResponse()), "GET /second");
    // Nothing at all is no better than a trickle.
    CRawClient silent("127.0.0.1", port);
    Settle();
    skew += 1000;
    EXPECT_TRUE(silent.Closed(5000));
}

TEST_F(ServerSocket, ANewcomerTakesThePlaceOfTheLongestWaitingConnection) {
    if (!CRawClient("::1", port).Connected()) GTEST_SKIP() << "no IPv6 loopback";
    Settle();
    const std::string now = "GET /now HTTP/1.1\r\nConnection: close\r\n\r\n";
    // Every place taken by stalled heads, three of them from one address
    // (its share): a newcomer from the other address is answered, in place
    // of the oldest connection of the address that holds the most.
    {
        std::vector<std::unique_ptr<CRawClient>> many;
        for (int i = 0; i < 3; ++i) many.push_back(Stalled("127.0.0.1"));
        auto other = Stalled("::1");
        CRawClient newcomer("::1", port);
        ASSERT_TRUE(newcomer.Send(now));
        EXPECT_EQ(test::RawBody(newcomer.ReadToEnd()), "GET /now");
        EXPECT_TRUE(many[0]->Closed(5000));
        for (CRawClient* stays : {many[1].get(), many[2].get(), other.get()})
            EXPECT_FALSE(stays->Closed(100));
    }
    Settle();
    // One address at its share, with room left: its own oldest gives way.
    {
        std::vector<std::unique_ptr<CRawClient>> many;
        for (int i = 0; i < 3; ++i) many.push_back(Stalled("127.0.0.1"));
        EXPECT_EQ(test::RawBody(test::RawExchange(port, now)), "GET /now");
        EXPECT_TRUE(many[0]->Closed(5000));
        EXPECT_FALSE(many[1]->Closed(100));
        EXPECT_FALSE(many[2]->Closed(100));
    }
    Settle();
}

TEST_F(ServerSocket, ConnectionsBeingAnsweredKeepTheirPlaces) {
    // Four clients that asked for a large answer, more than the system's
    // buffers take, and do not read it.
    std::vector<std::unique_ptr<CRawClient>> held;
    for (const char* address : {"127.0.0.1", "127.0.0.1", "::1", "::1"}) {
        held.push_back(std::make_unique<CRawClient>(address, port));
        if (!held.back()->Connected()) GTEST_SKIP() << "no IPv6 loopback";
        held.back()->LimitReceiveBuffer(65536);
        ASSERT_TRUE(held.back()->Send("GET /big HTTP/1.1\r\n\r\n"));
        Settle();
    }
    CRawClient extra("127.0.0.1", port);
    extra.Send("GET /extra HTTP/1.1\r\n\r\n");
    EXPECT_EQ(extra.ReadToEnd(3000), "");
    held.clear();
    // Once they went, a new client is served.
    std::string answer;
    for (int i = 0; i < 100 && test::RawBody(answer) != "GET /again"; ++i) {
        answer = test::RawExchange(port, "GET /again HTTP/1.1\r\nConnection: close\r\n\r\n", 3000);
        if (test::RawBody(answer) != "GET /again") std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(test::RawBody(answer), "GET /again");
}

}  // namespace
}  // namespace velmora
