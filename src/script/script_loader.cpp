/*
 * Reads scripts through the pack-file reader and parses each one as compiled data or as source,
 * reading tag.ini afresh every time. It then caches the result by name. Load settles a name,
 * adding ".iet" when only that form exists. Take runs a script's Lua blocks once and logs its
 * warnings. ReadAgain reparses a cached script from its file without touching the cache.
 */
#include "script/script_loader.h"

#include "files/file_system.h"
#include "files/velmora_pack_file.h"
#include "script/compiled_script.h"
#include "script/velmora_parser.h"

namespace velmora {

namespace {

bool ReadFile(const std::shared_ptr<CFileSystem>& files, const std::string& path, std::string& data) {
    CVelmoraPackFile file(files);
    // Open and ReadAll report failure as true, so ReadAll runs only after a successful Open, and
    // either failure returns true.
    return file.Open(path) || file.ReadAll(data);
}

}  // namespace

CParsedScript CScriptLoader::ParseData(std::string_view data, std::shared_ptr<const CIni> tagIni,
                                       int charset) {
    if (IsCompiledScript(data)) return ReadCompiledScript(data);
    return CVelmoraParser::ParseScript(data, std::move(tagIni), charset);
}

std::shared_ptr<const CIni> CScriptLoader::ReadTagIni(const std::shared_ptr<CFileSystem>& files) {
    std::string text;
    // Without tag.ini the parser is given a null ini.
    if (ReadFile(files, "tag.ini", text)) return nullptr;
    auto ini = std::make_shared<CIni>(files->Charset());
    ini->Parse(text);
    return ini;
}

std::shared_ptr<const CParsedScript> CScriptLoader::Find(const std::string& name) const {
    auto it = m_cache.find(name);
    return it == m_cache.end() ? nullptr : it->second;
}

bool CScriptLoader::Load(std::string& name) {
    if (m_cache.count(name)) return false;
    // The plain name wins over its ".iet" form; name is rewritten so the caller holds the cached
    // key.
    if (m_cache.count(name + ".iet")) {
        name += ".iet";
        return false;
    }
    std::string data;
    if (ReadFile(m_files, name, data)) {
        // Cleared so the ".iet" read starts from an empty buffer.
        data.clear();
        if (ReadFile(m_files, name + ".iet", data)) return true;
        name += ".iet";
    }
    Take(name, std::make_shared<CParsedScript>(ParseData(data, ReadTagIni(m_files), m_files->Charset())));
    return false;
}

void CScriptLoader::Take(const std::string& name, std::shared_ptr<CParsedScript> script) {
    // Lua blocks run once, when their script is first loaded, in file order.
    if (m_luaRunner) {
        for (CScriptBlock& tag : script->tags) {
            if (tag.GetName() != "lua") continue;
            std::string error;
            if (m_luaRunner(tag.Get("script"), error))
                Log(name + "(" + std::to_string(tag.GetLine()) + "): [Lua] " + error);
            // Emptying the source keeps the cached tag from holding the chunk that already ran.
            tag.Set("script", std::string());
        }
    }
    m_cache[name] = script;
    for (const std::string& warning : script->warnings) Log(name + warning);
}

std::shared_ptr<CParsedScript> CScriptLoader::ReadAgain(const std::string& name) const {
    std::string data;
    // Only cached names are reread, with no ".iet" fallback, and the new parse is returned, not
    // cached.
    if (!m_cache.count(name) || ReadFile(m_files, name, data)) return nullptr;
    return std::make_shared<CParsedScript>(ParseData(data, ReadTagIni(m_files), m_files->Charset()));
}

std::vector<std::string> CScriptLoader::Names() const {
    std::vector<std::string> names;
    names.reserve(m_cache.size());
    for (const auto& [name, script] : m_cache) names.push_back(name);
    return names;
}

}  // namespace velmora
