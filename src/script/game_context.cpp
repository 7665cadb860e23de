#include "script/game_context.h"

#include <utility>

#include "motion/tween.h"

namespace velmora {

CGameContext::CGameContext(SGameConfig config)
    : m_config(std::move(config)), m_tweens(std::make_shared<CTweenRegistry>()) {}

CGameContext::~CGameContext() = default;

}  // namespace velmora
