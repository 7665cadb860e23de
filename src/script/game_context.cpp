/*
 * Builds the shared context from the configuration, a file system (the one given, or a new one at
 * the game folder) and a new tween registry.
 */
#include "script/game_context.h"

#include <utility>

#include "files/file_system.h"
#include "motion/tween.h"

namespace velmora {

CGameContext::CGameContext(SGameConfig config, std::shared_ptr<CFileSystem> files)
    : m_config(std::move(config)),
      m_files(files ? std::move(files)
                    : std::make_shared<CFileSystem>(m_config.charset, m_config.gameDataPath)),
      m_tweens(std::make_shared<CTweenRegistry>()) {
    m_files->SetCharset(m_config.charset);
}

CGameContext::~CGameContext() = default;

}  // namespace velmora
