// The debug server's answers: every variable or one, the call stack, the
// surface memory, a dump of the glyph cache, static files from the server
// root through the file layer (so from archives too), and Lua posted to
// /lua/FUNCTION run in the game's state.
//
// The server runs what it is sent, so it answers only its own clients: a
// request must name this server in its Host (a loopback name or address,
// or the address system.ini lets it listen on, with its port), which a
// page reached through a rebound DNS name cannot; a request that carries an
// Origin must come from this server's own pages, so a page elsewhere in
// the player's browser cannot post to it; and a file path may not leave the
// root. Answers that carry game data are plain text, never HTML, so a
// variable holding markup cannot become a page of this server.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "net/http_actor.h"

namespace velmora {

class CVelmora;

struct SDebugSite {
    std::string root;  // server_root: static files, an engine path
    int port = 0;
    std::string address;  // the listen address system.ini names; empty: loopback only
};

class CDebugActor : public CHttpActor {
public:
    CDebugActor(CVelmora& engine, std::shared_ptr<const SDebugSite> site);

    // Whether authority (a Host value, host[:port]) names the site.
    static bool IsOwnAuthority(const std::string& authority, const SDebugSite& site);

protected:
    bool RefuseHead() override;
    void HandleGet(const std::string& path) override;
    void HandlePost(const std::string& path, const std::string& body) override;
    void SendResponse(const std::string& status, std::string_view body, const THeaders& headers) override;
    using CHttpActor::SendResponse;

private:
    // The path's components, empty ones dropped, each percent-decoded;
    // true, after a refusal, when one cannot be decoded.
    bool Components(const std::string& path, std::vector<std::string>& out);
    void SendText(const std::string& text);
    void SendStatic(const std::string& path, const std::vector<std::string>& components);
    std::string Variables() const;
    std::string Trace() const;
    std::string SurfaceMemory() const;
    // Logs a refused request with a short, printable form of what came.
    void LogRefusal(const char* why, const std::string& detail);

    CVelmora& m_engine;
    std::shared_ptr<const SDebugSite> m_site;
};

class CDebugActorFactory : public CActorFactory {
public:
    CDebugActorFactory(CVelmora& engine, std::shared_ptr<const SDebugSite> site)
        : m_engine(engine), m_site(std::move(site)) {}
    std::unique_ptr<CActor> Create() override { return std::make_unique<CDebugActor>(m_engine, m_site); }

private:
    CVelmora& m_engine;
    std::shared_ptr<const SDebugSite> m_site;
};

}  // namespace velmora
