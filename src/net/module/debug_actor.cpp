/*
 * Answers the debug server's HTTP requests, one actor per connection, all sharing the engine and
 * one read-only SDebugSite. RefuseHead screens each request head first: Host, then Origin, then
 * the token for a POST. A request that passes goes to HandleGet or HandlePost. Both split the path
 * into percent-decoded components and route it to variables, the call stack, surface memory, the
 * glyph cache or Lua. Any GET path that matches no route is served as a static file from the root
 * by SendStatic. The SendResponse override adds the security headers to each answer sent through
 * it.
 */
#include "net/module/debug_actor.h"

#include <algorithm>
#include <filesystem>

#include "core/charset.h"
#include "core/native_path.h"
#include "display/stage.h"
#include "files/file_system.h"
#include "files/velmora_pack_file.h"
#include "graphics/surface.h"
#include "graphics/surface_manager.h"
#include "platform/system.h"
#include "platform/tcp_socket.h"
#include "script/engine_services.h"
#include "script/script_host.h"
#include "script/script_loader.h"
#include "script/velmora.h"
#include "script/velmora_variables.h"
#include "text/font_renderer.h"

namespace velmora {

namespace {

// The game-root-relative prefix that the glyph cache is saved under.
const char kFontCachePrefix[] = "_font_cache/";

// ASCII only: bytes of multibyte text (0x80 and up) pass unchanged.
std::string Lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return text;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Percent-decoding; false for a broken escape or a NUL byte.
bool Decode(std::string_view text, std::string& out) {
    out.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%') {
            // Both hex digits must be present. "%4" at the end of the text fails, while "%41" at
            // the end passes.
            if (i + 2 >= text.size()) return false;
            const int high = HexDigit(text[i + 1]), low = HexDigit(text[i + 2]);
            if (high < 0 || low < 0) return false;
            c = char(high * 16 + low);
            i += 2;
        }
        // The check runs after decoding, so it catches both "%00" and a raw NUL byte.
        if (c == '\0') return false;
        out += c;
    }
    return true;
}

// "name": "value" escaping: line feed, backslash and quotation mark.
std::string Escape(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '\n')
            out += "\\n";
        else if (c == '\\')
            out += "\\\\";
        else if (c == '"')
            out += "\\\"";
        else
            out += c;
    }
    return out;
}

// Any charset other than the two named is reported as UTF-8.
const char* CharsetName(int charset) {
    switch (charset) {
        case CHARSET_SJIS:
            return "Shift_JIS";
        case CHARSET_EUCJP:
            return "EUC-JP";
        default:
            return "UTF-8";
    }
}

// The type of a static file by its extension. Anything else is bytes to
// save, never a page: a file that a game downloaded or wrote is not to run
// here as HTML.
std::string ContentType(const std::string& file) {
    // A dot only starts an extension when it comes after the last separator. "a/B.PNG" gives
    // "png", so the type is image/png, but "dir.v/readme" has no extension and is served as
    // application/octet-stream.
    const size_t dot = file.rfind('.');
    const size_t slash = file.find_last_of("/\\");
    const std::string extension = dot == std::string::npos || (slash != std::string::npos && dot < slash)
                                      ? ""
                                      : Lower(file.substr(dot + 1));
    static const std::pair<const char*, const char*> kTypes[] = {
        {"html", "text/html"},     {"htm", "text/html"},       {"css", "text/css"},
        {"js", "text/javascript"}, {"mjs", "text/javascript"}, {"json", "application/json"},
        {"txt", "text/plain"},     {"png", "image/png"},       {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},    {"gif", "image/gif"},       {"webp", "image/webp"},
        {"svg", "image/svg+xml"},  {"ico", "image/x-icon"},    {"woff2", "font/woff2"},
        {"woff", "font/woff"},     {"ttf", "font/ttf"},        {"otf", "font/otf"},
    };
    for (const auto& [name, type] : kTypes)
        if (extension == name) return type;
    return "application/octet-stream";
}

// Headers of every answer: no sniffing of types, nothing but this server's
// own scripts, styles, images and requests, no framing, no address (with
// its token) passed on to another site, nothing kept.
void AddSecurityHeaders(CHttpActor::THeaders& headers) {
    headers.emplace("X-Content-Type-Options", "nosniff");
    headers.emplace("Content-Security-Policy",
                    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; "
                    "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'");
    headers.emplace("Referrer-Policy", "no-referrer");
    headers.emplace("Cache-Control", "no-store");
}

// Both paths are compared lexically, so the caller passes resolved paths. "/r/a/b" under "/r"
// gives "a/b", which is inside. "/r2/x" gives "../r2/x", which is outside. The folder itself gives
// ".", which counts as inside, and unrelated roots give an empty result, which counts as outside.
bool Within(const std::filesystem::path& path, const std::filesystem::path& folder) {
    const std::filesystem::path relative = path.lexically_relative(folder);
    return !relative.empty() && *relative.begin() != "..";
}

// What a log line may show of a header or a path.
std::string Printable(const std::string& text) {
    std::string out;
    // Keeps at most 80 bytes and turns every byte outside printable ASCII into '?', so a log line
    // cannot carry control codes.
    for (char c : text.substr(0, 80)) out += c >= 0x20 && c < 0x7F ? c : '?';
    if (text.size() > 80) out += "...";
    return out;
}

}  // namespace

CDebugActor::CDebugActor(CVelmora& engine, std::shared_ptr<const SDebugSite> site)
    : m_engine(engine), m_site(std::move(site)) {}

// "[::1]:8080" gives host "::1" and port "8080". An unbracketed authority is split at its first
// colon. Text after a closing bracket that does not begin with ':' is refused.
bool CDebugActor::IsOwnAuthority(const std::string& authority, const SDebugSite& site) {
    std::string host = authority, port;
    if (!host.empty() && host[0] == '[') {
        const size_t close = host.find(']');
        if (close == std::string::npos) return false;
        if (close + 1 < host.size()) {
            if (host[close + 1] != ':') return false;
            port = host.substr(close + 2);
        }
        host = host.substr(1, close - 1);
    } else if (const size_t colon = host.find(':'); colon != std::string::npos) {
        port = host.substr(colon + 1);
        host = host.substr(0, colon);
    }
    // With no port, the site must listen on 80. Otherwise the port must be exactly the decimal
    // form of site.port, so "08080" does not match 8080.
    if (port.empty() ? site.port != 80 : port != std::to_string(site.port)) return false;
    host = Lower(host);
    // Loopback names and addresses are accepted whatever address the site listens on.
    if (host == "localhost" || IsLoopbackAddress(host)) return true;
    // An empty listen address means loopback only, so no other host matches.
    if (site.address.empty()) return false;
    // Listening everywhere, any address of this machine may be asked for,
    // but never a name, which another site's DNS could point here.
    if (IsWildcardAddress(site.address)) return IsNumericAddress(host);
    // The comparison ignores letter case and uses the address as it is spelled in the
    // configuration, so another spelling of the same address does not match.
    return host == Lower(site.address);
}

void CDebugActor::LogRefusal(const char* why, const std::string& detail) {
    m_engine.Log(1, m_engine.Text("デバッグサーバー: 要求を拒否しました (") + m_engine.Text(why) + ": " +
                        Printable(detail) + ")");
}

// Returns true once a refusal has been sent, which ends the request. The checks run in this order,
// and only a POST needs the token.
bool CDebugActor::RefuseHead() {
    if (!IsOwnAuthority(Header("host"), *m_site)) {
        LogRefusal("Host", Header("host"));
        Refuse("403 Forbidden", "This server answers requests for its own address only.");
        return true;
    }
    // Browsers send an Origin with every cross-site request that could
    // change something; "null" is a sandboxed or local page.
    if (HasHeader("origin")) {
        const std::string& origin = Header("origin");
        const std::string scheme = "http://";
        if (Lower(origin.substr(0, scheme.size())) != scheme ||
            !IsOwnAuthority(origin.substr(scheme.size()), *m_site)) {
            LogRefusal("Origin", origin);
            Refuse("403 Forbidden", "Requests from other sites are refused.");
            return true;
        }
    }
    // Everything posted runs code or writes; the body is not even read
    // without the token. The log names the path, never what was given.
    if (Method() == "POST" && !IsToken(Header(Lower(kDebugTokenHeader)), m_site->token)) {
        // The query and fragment are cut off, so a token given in the query string never reaches
        // the log.
        LogRefusal("token", Target().substr(0, Target().find_first_of("?#")));
        Refuse("403 Forbidden", "This request needs the token of the address the game printed at start.");
        return true;
    }
    return false;
}

// An empty token matches nothing, so a site without a secret refuses every POST. Only a length
// mismatch returns early. Otherwise the XORs of all byte pairs are ORed together, so the loop
// takes the same steps however many bytes match.
bool CDebugActor::IsToken(std::string_view given, std::string_view token) {
    if (token.empty() || given.size() != token.size()) return false;
    unsigned char difference = 0;
    for (size_t i = 0; i < token.size(); ++i) difference |= (unsigned char)(given[i] ^ token[i]);
    return difference == 0;
}

// Turns the engine path into a native path under the game root and strips trailing slashes,
// keeping a lone "/". When that is not a directory, it asks the loose-file resolver for a
// case-insensitive match. The result is then canonicalized. It returns true whenever any step
// fails or the result is not a directory.
bool CDebugActor::RealRoot(CFileSystem& files, const std::string& root, std::string& real) {
    namespace fs = std::filesystem;
    std::string native = files.InGameRoot(ToNativePath(root, files.Charset()));
    while (native.size() > 1 && native.back() == '/') native.pop_back();
    std::error_code ec;
    // Found as loose files are: whatever the letter case on disk.
    if (!fs::is_directory(native, ec)) {
        std::string found;
        if (files.LooseFiles().Resolve(native, found) == CLooseFileResolver::MATCH_NONE) return true;
        native = found;
    }
    const fs::path canonical = fs::canonical(native, ec);
    if (ec || !fs::is_directory(canonical, ec)) return true;
    real = canonical.string();
    return false;
}

// Both paths are resolved afresh on each call. The file's path is taken from its open descriptor,
// so it is the file actually opened that is checked. Any failure counts as outside.
bool CDebugActor::InsideRoot(const CFile& stream) const {
    std::string root, file;
    if (RealRoot(*m_engine.Context().Files(), m_site->root, root) ||
        RealPathOfOpenFile(stream.NativeDescriptor(), file))
        return false;
    return Within(file, root);
}

void CDebugActor::SendResponse(const std::string& status, std::string_view body, const THeaders& headers) {
    THeaders all = headers;
    AddSecurityHeaders(all);
    CHttpActor::SendResponse(status, body, all);
}

void CDebugActor::SendText(const std::string& text) {
    // A Shift_JIS game, for example, gets "text/plain; charset=Shift_JIS".
    SendResponse(
        "200 OK", text,
        {{"Content-Type", std::string("text/plain; charset=") + CharsetName(m_engine.Context().Charset())}});
}

// The first byte is skipped as the leading slash. "/var//x%2Fy" gives "var" and "x/y", because
// empty components are dropped and decoding happens per component. An empty path gives no
// components.
bool CDebugActor::Components(const std::string& path, std::vector<std::string>& out) {
    out.clear();
    size_t start = 1;
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        if (slash == std::string::npos) slash = path.size();
        if (slash > start) {
            std::string part;
            if (!Decode(std::string_view(path).substr(start, slash - start), part)) {
                LogRefusal("path", path);
                Refuse("400 Bad Request", "The path holds a broken escape or a NUL byte.");
                return true;
            }
            out.push_back(std::move(part));
        }
        start = slash + 1;
    }
    return false;
}

// Names are sorted through pointers, so no key is copied, and each value is looked up again by
// name. Every value is written as a quoted string. For example, one variable a=1 gives {\n\t"a":
// "1"\n}\n, and no variables give "{\n}\n".
std::string CDebugActor::Variables() const {
    const auto& store = m_engine.Variables().Variables();
    std::vector<const std::string*> names;
    names.reserve(store.size());
    for (const auto& entry : store) names.push_back(&entry.first);
    std::sort(names.begin(), names.end(), [](const std::string* a, const std::string* b) { return *a < *b; });
    std::string text = "{";
    for (size_t i = 0; i < names.size(); ++i) {
        text += i ? ",\n\t\"" : "\n\t\"";
        text += Escape(*names[i]) + "\": \"" + Escape(store.find(*names[i])->second.ToString()) + "\"";
    }
    return text + "\n}\n";
}

std::string CDebugActor::Trace() const {
    auto line = [this](const CCaret& caret) {
        auto script = caret.file.empty() ? nullptr : m_engine.Scripts().Find(caret.file);
        int number = 0;
        // The tag at the position is the one that ran last there.
        if (script && !script->tags.empty())
            number =
                script->tags[std::min<size_t>(caret.index ? caret.index - 1 : 0, script->tags.size() - 1)]
                    .GetLine();
        return caret.file + "(" + std::to_string(number) + "): \n";
    };
    std::string text;
    // The call-stack frames come first, in the executor's order, and the current caret is the last
    // line.
    for (const CCaret& frame : m_engine.Executor().CallStack()) text += line(frame);
    return text + line(m_engine.Executor().Caret());
}

std::string CDebugActor::SurfaceMemory() const {
    const CStage* stage = m_engine.Stage();
    const CSurfaceManager* surfaces = stage ? stage->Surfaces().get() : nullptr;
    if (!surfaces) return "# no surfaces\n";
    // Each row is "name,bytes", sorted by name. A null surface counts as zero bytes, and every
    // row's bytes are added to sum.
    auto list = [](const CSurfaceManager::TNameMap& map, long long& sum) {
        std::vector<std::pair<std::string, long long>> rows;
        for (const auto& [name, surface] : map) rows.emplace_back(name, surface ? surface->ByteSize() : 0);
        std::sort(rows.begin(), rows.end());
        std::string text;
        for (const auto& [name, bytes] : rows) {
            text += name + "," + std::to_string(bytes) + "\n";
            sum += bytes;
        }
        return text;
    };
    long long inUse = 0, cached = 0;
    std::string text = "# in use\n" + list(surfaces->InUseMap(), inUse);
    text += "# cached\n" + list(surfaces->CacheMap(), cached);
    text += "# totals\nin use," + std::to_string(inUse) + "\ncached," + std::to_string(cached) + "\ntotal," +
            std::to_string(surfaces->ByteTotal()) + "\nlimit," + std::to_string(surfaces->ByteLimit()) + "\n";
    return text;
}

void CDebugActor::SendStatic(const std::string& path, const std::vector<std::string>& components) {
    // Nothing in the path may lead out of the root or name another place:
    // no dot segments, no separators or drive letters hidden in escapes, no
    // network path.
    bool refused = path.rfind("//", 0) == 0;
    for (const std::string& part : components)
        if (part == "." || part == ".." || part.find_first_of("/\\:") != std::string::npos) refused = true;
    if (refused) {
        LogRefusal("path", path);
        Refuse("400 Bad Request", "The path leaves the server root.");
        return;
    }
    std::string relative;
    for (const std::string& part : components) relative += (relative.empty() ? "" : "/") + part;
    // "/" serves "index.html", and "/docs/" serves "docs/index.html".
    if (relative.empty() || path.back() == '/') relative += relative.empty() ? "index.html" : "/index.html";
    std::string root = m_site->root;
    while (!root.empty() && (root.back() == '/' || root.back() == '\\')) root.pop_back();
    const std::string file = root.empty() ? relative : root + "/" + relative;
    auto stream = std::make_shared<CVelmoraPackFile>(m_engine.Context().Files());
    // A true result from Open means the file was found neither loose nor in an archive.
    if (stream->Open(file)) {
        SendResponse("404 Not Found", "404 Not Found");
        return;
    }
    // A link inside the root may point anywhere: what was opened must lie
    // inside the root as it really is. Archive entries have no links.
    if (stream->GetArchivePath().empty() && !InsideRoot(*stream)) {
        LogRefusal("outside the root", path);
        Refuse("403 Forbidden", "The file lies outside the server root.");
        return;
    }
    // The type comes from the relative name, so the index.html fallback is sent as text/html.
    THeaders headers = {{"Content-Type", ContentType(relative)}};
    AddSecurityHeaders(headers);
    SendFileResponse("200 OK", stream, stream->GetSize(), headers);
}

// Routes need an exact component count, so "/var/a/b" falls through to the static files.
// "/var/NAME" uses the decoded name, and a missing variable is answered with "undefined".
void CDebugActor::HandleGet(const std::string& path) {
    std::vector<std::string> parts;
    if (Components(path, parts)) return;
    if (parts.size() == 1 && parts[0] == "var") return SendText(Variables());
    if (parts.size() == 2 && parts[0] == "var") {
        const CVariant* value = m_engine.Variables().Find(parts[1]);
        return SendText(value ? value->ToString() : "undefined");
    }
    if (parts.size() == 1 && parts[0] == "trace") return SendText(Trace());
    if (parts.size() == 1 && parts[0] == "memory_layer") return SendText(SurfaceMemory());
    // It writes, so it is posted with the token.
    if (parts.size() == 1 && parts[0] == "font_cache")
        return SendResponse("405 Method Not Allowed", "POST /font_cache writes the glyph cache.\n",
                            {{"Allow", "POST"}, {"Content-Type", "text/plain"}});
    SendStatic(path, parts);
}

// The token was already checked in RefuseHead. For "/lua/FUNCTION", the second component names the
// function, an absent one is passed as an empty string, and any further components are ignored.
void CDebugActor::HandlePost(const std::string& path, const std::string& body) {
    std::vector<std::string> parts;
    if (Components(path, parts)) return;
    if (parts.size() == 1 && parts[0] == "font_cache") {
        // Without message layers there is no glyph yet: an empty cache is written.
        const auto* glyphs = m_engine.Services().Find<std::shared_ptr<CFontRenderer::CGlyphCache>>();
        const std::string prefix = m_engine.Context().Files()->InGameRoot(kFontCachePrefix);
        if (glyphs)
            (*glyphs)->Save(prefix);
        else
            CFontRenderer::CGlyphCache().Save(prefix);
        // Success is an empty text answer.
        return SendText(std::string());
    }
    if (parts.empty() || parts[0] != "lua") {
        SendResponse("404 Not Found", "404 Not Found");
        return;
    }
    // An empty body still gets 200 OK, with this message as its text.
    if (body.empty()) return SendText("Invalid POST body.");
    IScriptHost* host = m_engine.Services().Find<IScriptHost>();
    SendText(host ? host->RunRequest(body, parts.size() > 1 ? parts[1] : std::string())
                  : "Lua is not available.");
}

}  // namespace velmora
