// The debug server as an engine module: started by the debug tag's server
// attribute (the port) with server_root (the folder of its static files,
// "debug" when not given), or by the command line, and polled once a frame
// between the deferred actions and the executor. It lives until the engine
// goes, through boot and reset. It listens on loopback only unless
// system.ini names another address (DEBUG_SERVER_ADDRESS). Each run has a
// secret token of its own, which the page's address printed at start
// carries; what runs code or writes needs it.
#pragma once

#include <memory>
#include <string>

#include "script/engine_module.h"

namespace velmora {

class CServerSocket;
class CVelmora;

class CDebugServerModule : public IEngineModule {
public:
    // address: where to listen besides loopback's names; empty: 127.0.0.1
    // and ::1 only.
    CDebugServerModule(CVelmora& engine, std::string address);
    ~CDebugServerModule() override;

    // Adds the server attributes to the executor's debug tag.
    CModuleDescriptor Describe() override;
    bool Update(uint32_t frameTime) override;

    // Starts the server at port (1 to 65535) with root as server_root
    // (empty: "debug") and prints the page's address on standard error;
    // true, with why, when the root may not be served or it cannot listen.
    // Once one runs it stays.
    bool Start(int port, const std::string& root, std::string& why);
    const CServerSocket* Server() const { return m_server.get(); }
    // "http://127.0.0.1:PORT/", where a browser on this machine finds it.
    std::string Url() const;
    // Url() with "?token=" and the secret: the address of the page.
    std::string PageUrl() const;
    // Why root may not be served, or empty: a folder on disk that is the
    // game folder, or holds it or the save folder, would serve the game's
    // scripts, saves and downloads.
    std::string RootProblem(const std::string& root) const;

private:
    static void DebugTag(const TTagCall<CDebugServerModule>& call);

    CVelmora& m_engine;
    std::string m_address;
    std::unique_ptr<CServerSocket> m_server;
    std::string m_token;
};

}  // namespace velmora
