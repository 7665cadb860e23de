// What one running game shares between the engine and its modules: the
// configuration it started with, its files (charset, game root, archives and
// their caches) and the running tweens. The engine owns it, so that two
// engines in one process keep apart.
#pragma once

#include <memory>

#include "core/game_config.h"

namespace velmora {

class CFileSystem;
class CTweenRegistry;

class CGameContext {
public:
    // files: the file system start-up mounted the main archive in; none
    // makes one rooted at the configuration's game folder. Either way it
    // takes the configuration's charset.
    explicit CGameContext(SGameConfig config = SGameConfig(), std::shared_ptr<CFileSystem> files = nullptr);
    ~CGameContext();

    const SGameConfig& Config() const { return m_config; }
    // The engine charset: of script text, engine paths and variables.
    int Charset() const { return m_config.charset; }
    const std::shared_ptr<CFileSystem>& Files() const { return m_files; }
    // Shared with the layers and sounds whose tweens it runs, which may
    // outlive the engine by a moment.
    const std::shared_ptr<CTweenRegistry>& Tweens() const { return m_tweens; }

private:
    SGameConfig m_config;
    std::shared_ptr<CFileSystem> m_files;
    std::shared_ptr<CTweenRegistry> m_tweens;
};

}  // namespace velmora
