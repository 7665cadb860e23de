#include "script/script_loader.h"

#include "core/charset.h"
#include "files/velmora_pack_file.h"
#include "script/compiled_script.h"
#include "script/velmora_parser.h"

namespace velmora {

namespace {

bool ReadFile(const std::string& path, std::string& data) {
    CVelmoraPackFile file;
    return file.Open(path) || file.ReadAll(data);
}

}  // namespace

CParsedScript CScriptLoader::ParseData(std::string_view data, std::shared_ptr<const CIni> tagIni) {
    if (IsCompiledScript(data)) return ReadCompiledScript(data);
    return CVelmoraParser::ParseScript(data, std::move(tagIni));
}

std::shared_ptr<const CIni> CScriptLoader::ReadTagIni() {
    std::string text;
    if (ReadFile("tag.ini", text)) return nullptr;
    auto ini = std::make_shared<CIni>(GetEngineCharset());
    ini->Parse(text);
    return ini;
}

std::shared_ptr<const CParsedScript> CScriptLoader::Find(const std::string& name) const {
    auto it = m_cache.find(name);
    return it == m_cache.end() ? nullptr : it->second;
}

bool CScriptLoader::Load(std::string& name) {
    if (m_cache.count(name)) return false;
    if (m_cache.count(name + ".iet")) {
        name += ".iet";
        return false;
    }
    std::string data;
    if (ReadFile(name, data)) {
        data.clear();
        if (ReadFile(name + ".iet", data)) return true;
        name += ".iet";
    }
    auto script = std::make_shared<CParsedScript>(ParseData(data, ReadTagIni()));
    // Lua blocks run once, when their script is first loaded, in file order.
    if (m_luaRunner) {
        for (CScriptBlock& tag : script->tags) {
            if (tag.GetName() != "lua") continue;
            std::string error;
            if (m_luaRunner(tag.Get("script"), error))
                Log(name + "(" + std::to_string(tag.GetLine()) + "): [Lua] " + error);
            tag.Set("script", std::string());
        }
    }
    m_cache[name] = script;
    for (const std::string& warning : script->warnings) Log(name + warning);
    return false;
}

bool CScriptLoader::Reload(const std::string& name) {
    auto it = m_cache.find(name);
    if (it == m_cache.end()) return true;
    std::shared_ptr<const CParsedScript> old = std::move(it->second);
    m_cache.erase(it);
    const bool otherCached = m_cache.count(name + ".iet") != 0;
    std::string key = name;
    if (!Load(key) && key == name) return false;
    // Gone, or found only under another name: the old form stays.
    if (key != name && !otherCached) m_cache.erase(key);
    m_cache[name] = std::move(old);
    return true;
}

std::vector<std::string> CScriptLoader::Names() const {
    std::vector<std::string> names;
    names.reserve(m_cache.size());
    for (const auto& [name, script] : m_cache) names.push_back(name);
    return names;
}

}  // namespace velmora
