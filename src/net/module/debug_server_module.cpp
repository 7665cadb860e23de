#include "net/module/debug_server_module.h"

#include "net/module/debug_actor.h"
#include "net/server_socket.h"
#include "platform/tcp_socket.h"
#include "script/velmora.h"

namespace velmora {

namespace {

// The port of the server attribute: 1 to 65535 in decimal digits; 0 when not.
int ParsePort(const std::string& text) {
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    const int port = std::stoi(text);
    return port <= 65535 ? port : 0;
}

}  // namespace

CDebugServerModule::CDebugServerModule(CVelmora& engine, std::string address)
    : m_engine(engine), m_address(std::move(address)) {}

CDebugServerModule::~CDebugServerModule() = default;

void CDebugServerModule::DebugTag(const TTagCall<CDebugServerModule>& c) {
    CDebugServerModule& self = c.state;
    if (!c.Has("server")) return;
    const int port = ParsePort(c.Text("server"));
    if (port == 0) {
        c.Log(1, "serverパラメータが不正です。(1 から 65535 までのポート番号)");
        return;
    }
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
    c.Log(2, ("デバッグサーバーを開始しました: " + self.Url()).c_str());
}

CModuleDescriptor CDebugServerModule::Describe() {
    using T = EAttributeType;
    // clang-format off
    static const TTagRow<CDebugServerModule> kExtensions[] = {
        {"debug", DebugTag, "starts the debug server when server is given",
         {{"server", T::INT, "", "the port the debug server listens on, 1 to 65535"},
          {"server_root", T::TEXT, "", "the folder of the game the server's pages come from"}}},
    };
    // clang-format on
    return std::move(
        CModuleDescriptor("debug server").Extensions(*this, TTagTable<CDebugServerModule>(kExtensions)));
}

bool CDebugServerModule::Start(int port, const std::string& root, std::string& why) {
    if (m_server) return false;
    if (port < 1 || port > 65535) {
        why = "no port " + std::to_string(port);
        return true;
    }
    auto site = std::make_shared<SDebugSite>();
    site->root = root;
    site->port = port;
    site->address = m_address;
    const std::vector<std::string> hosts = m_address.empty() ? std::vector<std::string>{"127.0.0.1", "::1"}
                                                             : std::vector<std::string>{m_address};
    m_server = CServerSocket::Start(hosts, port, std::make_shared<CDebugActorFactory>(m_engine, site), why);
    return m_server == nullptr;
}

std::string CDebugServerModule::Url() const {
    if (!m_server) return std::string();
    std::string host = "127.0.0.1";
    if (!m_address.empty() && !IsWildcardAddress(m_address))
        host = m_address.find(':') != std::string::npos ? "[" + m_address + "]" : m_address;
    return "http://" + host + ":" + std::to_string(m_server->Port()) + "/";
}

bool CDebugServerModule::Update(uint32_t) {
    if (m_server) m_server->Poll();
    return true;
}

}  // namespace velmora
