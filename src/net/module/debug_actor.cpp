#include "net/module/debug_actor.h"

#include <algorithm>

#include "core/charset.h"
#include "display/stage.h"
#include "files/velmora_pack_file.h"
#include "graphics/surface.h"
#include "graphics/surface_manager.h"
#include "platform/tcp_socket.h"
#include "script/engine_services.h"
#include "script/script_host.h"
#include "script/script_loader.h"
#include "script/velmora.h"
#include "script/velmora_variables.h"
#include "text/font_renderer.h"

namespace velmora {

namespace {

const char kFontCachePrefix[] = "_font_cache/";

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
            if (i + 2 >= text.size()) return false;
            const int high = HexDigit(text[i + 1]), low = HexDigit(text[i + 2]);
            if (high < 0 || low < 0) return false;
            c = char(high * 16 + low);
            i += 2;
        }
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

const char* CharsetName() {
    switch (GetEngineCharset()) {
        case CHARSET_SJIS:
            return "Shift_JIS";
        case CHARSET_EUCJP:
            return "EUC-JP";
        default:
            return "UTF-8";
    }
}

std::string ContentType(const std::string& file) {
    const size_t dot = file.rfind('.');
    const size_t slash = file.find_last_of("/\\");
    const std::string extension = dot == std::string::npos || (slash != std::string::npos && dot < slash)
                                      ? ""
                                      : Lower(file.substr(dot + 1));
    if (extension == "css") return "text/css";
    if (extension == "jpg" || extension == "jpeg") return "image/jpeg";
    if (extension == "png") return "image/png";
    // Scripts of the page run only under their own type.
    if (extension == "js") return "text/javascript";
    return "text/html";
}

// What a log line may show of a header or a path.
std::string Printable(const std::string& text) {
    std::string out;
    for (char c : text.substr(0, 80)) out += c >= 0x20 && c < 0x7F ? c : '?';
    if (text.size() > 80) out += "...";
    return out;
}

}  // namespace

CDebugActor::CDebugActor(CVelmora& engine, std::shared_ptr<const SDebugSite> site)
    : m_engine(engine), m_site(std::move(site)) {}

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
    if (port.empty() ? site.port != 80 : port != std::to_string(site.port)) return false;
    host = Lower(host);
    if (host == "localhost" || IsLoopbackAddress(host)) return true;
    if (site.address.empty()) return false;
    // Listening everywhere, any address of this machine may be asked for,
    // but never a name, which another site's DNS could point here.
    if (IsWildcardAddress(site.address)) return IsNumericAddress(host);
    return host == Lower(site.address);
}

void CDebugActor::LogRefusal(const char* why, const std::string& detail) {
    m_engine.Log(1, m_engine.Text("デバッグサーバー: 要求を拒否しました (") + m_engine.Text(why) + ": " +
                        Printable(detail) + ")");
}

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
    return false;
}

void CDebugActor::SendResponse(const std::string& status, std::string_view body, const THeaders& headers) {
    THeaders all = headers;
    all.emplace("X-Content-Type-Options", "nosniff");
    all.emplace("Cache-Control", "no-store");
    CHttpActor::SendResponse(status, body, all);
}

void CDebugActor::SendText(const std::string& text) {
    SendResponse("200 OK", text, {{"Content-Type", std::string("text/plain; charset=") + CharsetName()}});
}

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
    for (const CCaret& frame : m_engine.Executor().CallStack()) text += line(frame);
    return text + line(m_engine.Executor().Caret());
}

std::string CDebugActor::SurfaceMemory() const {
    const CStage* stage = m_engine.Stage();
    const CSurfaceManager* surfaces = stage ? stage->Surfaces().get() : nullptr;
    if (!surfaces) return "# no surfaces\n";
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
    if (relative.empty() || path.back() == '/') relative += relative.empty() ? "index.html" : "/index.html";
    std::string root = m_site->root;
    while (!root.empty() && (root.back() == '/' || root.back() == '\\')) root.pop_back();
    const std::string file = root.empty() ? relative : root + "/" + relative;
    auto stream = std::make_shared<CVelmoraPackFile>();
    if (stream->Open(file)) {
        SendResponse("404 Not Found", "404 Not Found");
        return;
    }
    SendFileResponse("200 OK", stream, stream->GetSize(),
                     {{"Content-Type", ContentType(relative)},
                      {"X-Content-Type-Options", "nosniff"},
                      {"Cache-Control", "no-store"}});
}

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
    if (parts.size() == 1 && parts[0] == "font_cache") {
        CFontRenderer::SaveGlyphCache(kFontCachePrefix);
        return SendText(std::string());
    }
    SendStatic(path, parts);
}

void CDebugActor::HandlePost(const std::string& path, const std::string& body) {
    std::vector<std::string> parts;
    if (Components(path, parts)) return;
    if (parts.empty() || parts[0] != "lua") {
        SendResponse("404 Not Found", "404 Not Found");
        return;
    }
    if (body.empty()) return SendText("Invalid POST body.");
    IScriptHost* host = m_engine.Services().Find<IScriptHost>();
    SendText(host ? host->RunRequest(body, parts.size() > 1 ? parts[1] : std::string())
                  : "Lua is not available.");
}

}  // namespace velmora
