// What one running game shares between the engine and its modules: the
// configuration it started with and the running tweens. The engine owns it,
// so that two engines in one process keep apart.
#pragma once

#include <memory>

#include "core/game_config.h"

namespace velmora {

class CTweenRegistry;

class CGameContext {
public:
    explicit CGameContext(SGameConfig config = SGameConfig());
    ~CGameContext();

    const SGameConfig& Config() const { return m_config; }
    // Shared with the layers and sounds whose tweens it runs, which may
    // outlive the engine by a moment.
    const std::shared_ptr<CTweenRegistry>& Tweens() const { return m_tweens; }

private:
    SGameConfig m_config;
    std::shared_ptr<CTweenRegistry> m_tweens;
};

}  // namespace velmora
