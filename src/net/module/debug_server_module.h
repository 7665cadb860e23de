// The debug server as an engine module: started by the debug tag's server
// attribute (the port) with server_root (the folder of its static files),
// or by the command line, and polled once a frame between the deferred
// actions and the executor. It lives until the engine goes, through boot
// and reset. It listens on loopback only unless system.ini names another
// address (DEBUG_SERVER_ADDRESS).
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

    // Starts the server at port (1 to 65535) with root as server_root;
    // true, with why, when it cannot listen. Once one runs it stays.
    bool Start(int port, const std::string& root, std::string& why);
    const CServerSocket* Server() const { return m_server.get(); }
    // "http://127.0.0.1:PORT/", where a browser on this machine finds it.
    std::string Url() const;

private:
    static void DebugTag(const TTagCall<CDebugServerModule>& call);

    CVelmora& m_engine;
    std::string m_address;
    std::unique_ptr<CServerSocket> m_server;
};

}  // namespace velmora
