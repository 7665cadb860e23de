/*
 * Starts the debug server from the debug tag and polls it each frame. DebugTag checks the port,
 * leaves a running server alone, and calls Start. Start rejects a root that is or holds the game
 * or save folder, makes a fresh token, and starts a CServerSocket. The socket's factory gives each
 * connection a CDebugActor, and all of them share one SDebugSite. Start, RootProblem's callees and
 * NewToken return true on failure and false on success.
 */
#include "net/module/debug_server_module.h"

#include <cstdio>
#include <filesystem>

#include "net/module/debug_actor.h"
#include "net/server_socket.h"
#include "platform/system.h"
#include "platform/tcp_socket.h"
#include "script/game_context.h"
#include "script/velmora.h"

namespace velmora {

namespace {

// The port of the server attribute: 1 to 65535 in decimal digits; 0 when not.
int ParsePort(const std::string& text) {
    // At most five digits, so stoi cannot overflow. "0" and "65536" give 0, while leading zeros
    // pass, so "080" is 80.
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    const int port = std::stoi(text);
    return port <= 65535 ? port : 0;
}

// A new secret from the system's random source, in hex; true when there is none.
bool NewToken(std::string& token) {
    // 32 random bytes become 64 lowercase hex characters, high nibble first.
    unsigned char bytes[32];
    // SecureRandomBytes returns true here when it cannot supply bytes, and then no token is made.
    if (SecureRandomBytes(bytes, sizeof(bytes))) return true;
    static const char kHex[] = "0123456789abcdef";
    token.clear();
    for (unsigned char b : bytes) {
        token += kHex[b >> 4];
        token += kHex[b & 15];
    }
    return false;
}

// path, every link resolved as far as it exists.
std::filesystem::path Real(const std::string& path) {
    std::error_code ec;
    // weakly_canonical resolves the part of the path that exists. On error the result is an empty
    // path, which Holds treats as holding nothing.
    std::filesystem::path real = std::filesystem::weakly_canonical(path, ec);
    return ec ? std::filesystem::path() : real;
}

// Whether folder is path or holds it.
bool Holds(const std::filesystem::path& folder, const std::filesystem::path& path) {
    // An empty game or save path never blocks a root.
    if (folder.empty() || path.empty()) return false;
    const std::filesystem::path relative = path.lexically_relative(folder);
    return !relative.empty() && *relative.begin() != "..";
}

}  // namespace

CDebugServerModule::CDebugServerModule(CVelmora& engine, std::string address)
    : m_engine(engine), m_address(std::move(address)) {}

CDebugServerModule::~CDebugServerModule() = default;

void CDebugServerModule::DebugTag(const TTagCall<CDebugServerModule>& c) {
    CDebugServerModule& self = c.state;
    // Without a server attribute the tag does nothing and logs nothing.
    if (!c.Has("server")) return;
    const int port = ParsePort(c.Text("server"));
    if (port == 0) {
        c.Log(1, "serverパラメータが不正です。(1 から 65535 までのポート番号)");
        return;
    }
    // A second tag keeps the running server, with its port and root, and logs Url, which carries
    // no token.
    if (self.m_server) {
        c.Log(2, ("デバッグサーバーは既に動いています: " + self.Url()).c_str());
        return;
    }
    std::string why;
    if (self.Start(port, c.Text("server_root"), why)) {
        c.Log(
            1,
            ("デバッグサーバーを開始できません。(ポート " + std::to_string(port) + ": " + why + ")").c_str());
        return;
    }
    c.Log(2, ("デバッグサーバーを開始しました: " + self.PageUrl()).c_str());
}

CModuleDescriptor CDebugServerModule::Describe() {
    using T = EAttributeType;
    // clang-format off
    static const TTagRow<CDebugServerModule> kExtensions[] = {
        {"debug", DebugTag, "starts the debug server when server is given",
         {{"server", T::INT, "", "the port the debug server listens on, 1 to 65535"},
          {"server_root", T::TEXT, "", "the folder of the game the server's pages come from (not given: debug)"}}},
    };
    // clang-format on
    return std::move(
        CModuleDescriptor("debug server").Extensions(*this, TTagTable<CDebugServerModule>(kExtensions)));
}

// An empty root means "debug", as in Start. For example, a root of "." that resolves to the game
// folder is refused, because it holds gameDataPath.
std::string CDebugServerModule::RootProblem(const std::string& root) const {
    std::string real;
    // A root only archives hold has no folder that could hold others.
    if (CDebugActor::RealRoot(*m_engine.Context().Files(), root.empty() ? "debug" : root, real))
        return std::string();
    const SGameConfig& config = m_engine.Context().Config();
    if (Holds(real, Real(config.gameDataPath)))
        return "the folder \"" + real + "\" is or holds the game folder";
    if (Holds(real, Real(config.saveDataPath)))
        return "the folder \"" + real + "\" is or holds the save folder";
    return std::string();
}

bool CDebugServerModule::Start(int port, const std::string& root, std::string& why) {
    // An already running server counts as success and is left unchanged.
    if (m_server) return false;
    // Start checks the range itself as well, since it can be called without DebugTag.
    if (port < 1 || port > 65535) {
        why = "no port " + std::to_string(port);
        return true;
    }
    if (why = RootProblem(root); !why.empty()) return true;
    auto site = std::make_shared<SDebugSite>();
    site->root = root.empty() ? "debug" : root;
    site->port = port;
    site->address = m_address;
    if (NewToken(site->token)) {
        why = "no random source for its token";
        return true;
    }
    // With no listen address, the server listens on both the IPv4 and the IPv6 loopback address.
    const std::vector<std::string> hosts = m_address.empty() ? std::vector<std::string>{"127.0.0.1", "::1"}
                                                             : std::vector<std::string>{m_address};
    m_server = CServerSocket::Start(hosts, port, std::make_shared<CDebugActorFactory>(m_engine, site), why);
    if (!m_server) return true;
    // The token is kept only once the socket has started.
    m_token = site->token;
    // Where the developer finds the page, as a notebook server says it:
    // the token is in this line and nowhere else.
    std::fprintf(stderr, "velmora: the debug page is at %s\n", PageUrl().c_str());
    return false;
}

std::string CDebugServerModule::Url() const {
    if (!m_server) return std::string();
    std::string host = "127.0.0.1";
    if (!m_address.empty() && !IsWildcardAddress(m_address))
        host = m_address.find(':') != std::string::npos ? "[" + m_address + "]" : m_address;
    return "http://" + host + ":" + std::to_string(m_server->Port()) + "/";
}

std::string CDebugServerModule::PageUrl() const {
    return m_server ? Url() + "?token=" + m_token : std::string();
}

// Requests are polled only when Update runs.
bool CDebugServerModule::Update(uint32_t) {
    if (m_server) m_server->Poll();
    return true;
}

}  // namespace velmora
