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
// the player's browser cannot post to it; and whatever runs code or writes
// (every POST) must carry the secret of this run, which only the address
// printed at start holds, so that not even a file served from here can.
// A file path may not leave the root, by its spelling or by the links on
// disk. Answers that carry game data are plain text, never HTML, so a
// variable holding markup cannot become a page of this server; a file has
// the type of its extension, or none that a browser would show, and every
// answer forbids sniffing, framing and scripts from anywhere but here.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "net/http_actor.h"

namespace velmora {

class CFileSystem;

class CFile;
class CVelmora;

struct SDebugSite {
    std::string root;  // server_root: static files, an engine path
    int port = 0;
    std::string address;  // the listen address system.ini names; empty: loopback only
    std::string token;    // the secret of this run
};

// The header a request that runs code or writes carries the token in.
inline constexpr char kDebugTokenHeader[] = "X-Velmora-Token";

class CDebugActor : public CHttpActor {
public:
    CDebugActor(CVelmora& engine, std::shared_ptr<const SDebugSite> site);

    // Whether authority (a Host value, host[:port]) names the site.
    static bool IsOwnAuthority(const std::string& authority, const SDebugSite& site);
    // The root (relative to the game root) as a folder on disk, every link
    // resolved; true when it is not one (its files may still come from
    // archives).
    static bool RealRoot(CFileSystem& files, const std::string& root, std::string& real);
    // Whether given is the secret, compared in a time that does not tell
    // how much of it matched.
    static bool IsToken(std::string_view given, std::string_view token);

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
    // Whether the loose file open in stream lies inside the real root.
    bool InsideRoot(const CFile& stream) const;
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
