// Finds, parses and caches scripts by name.
//
// Load(name) answers from the cache (also under name + ".iet"), else opens
// the file through CVelmoraPackFile (name, then name + ".iet"), reads a
// compiled script or parses the text with the game's tag.ini, runs every lua
// block once through the Lua runner, stores the result and logs the parser's
// warnings as "<name><warning>".
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/ini.h"
#include "core/script_block.h"

namespace velmora {

class CFileSystem;

class CScriptLoader {
public:
    // Scripts and tag.ini are read through files, in its charset.
    explicit CScriptLoader(std::shared_ptr<CFileSystem> files) : m_files(std::move(files)) {}

    // Loads and runs one Lua chunk; returns true on failure with the message
    // in error. Set by the Lua host; without it lua blocks keep their text.
    using FLuaRunner = std::function<bool(const std::string& chunk, std::string& error)>;
    // Receives one finished log line.
    using FLogger = std::function<void(const std::string& line)>;

    void SetLuaRunner(FLuaRunner runner) { m_luaRunner = std::move(runner); }
    void SetLogger(FLogger logger) { m_logger = std::move(logger); }

    // Returns true on failure. On success name is the cache key, which may
    // have gained ".iet".
    bool Load(std::string& name);
    // The cached script, or null.
    std::shared_ptr<const CParsedScript> Find(const std::string& name) const;
    // Forgets every parsed script.
    void Clear() { m_cache.clear(); }
    // Reads a cached script's file again, without taking it: null when the
    // script is not cached or its file (exactly that name) does not load.
    std::shared_ptr<CParsedScript> ReadAgain(const std::string& name) const;
    // Caches a script under name in place of any form before: its lua blocks
    // run and its warnings are logged, as when it is loaded.
    void Take(const std::string& name, std::shared_ptr<CParsedScript> script);
    // The names of the cached scripts.
    std::vector<std::string> Names() const;

    // A script from the bytes of its file: compiled or text in charset.
    static CParsedScript ParseData(std::string_view data, std::shared_ptr<const CIni> tagIni, int charset);
    // The game's "tag.ini", read through the pack-aware file class; null when
    // it is missing.
    static std::shared_ptr<const CIni> ReadTagIni(const std::shared_ptr<CFileSystem>& files);

private:
    void Log(const std::string& line) const {
        if (m_logger) m_logger(line);
    }

    std::shared_ptr<CFileSystem> m_files;
    std::unordered_map<std::string, std::shared_ptr<const CParsedScript>> m_cache;
    FLuaRunner m_luaRunner;
    FLogger m_logger;
};

}  // namespace velmora
