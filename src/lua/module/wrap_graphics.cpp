// The engine object's methods for images and glyphs: restoreFontCache,
// bindSurface and unbindSurface.
#include "display/stage.h"
#include "files/velmora_pack_file.h"
#include "graphics/surface_manager.h"
#include "lua/module/lua_host.h"
#include "lua/module/wrap_common.h"
#include "script/engine_services.h"
#include "script/velmora.h"
#include "text/font_renderer.h"

namespace velmora {

namespace {

int RestoreFontCache(lua_State* L) {
    if (lua_type(L, 2) != LUA_TSTRING) return WrongArgument(L, "loadFontCacheの引数が不正です", false);
    CVelmora& engine = Host(L).Engine();
    CStage* stage = engine.Stage();
    // The cells go where the message layers look for them.
    auto* glyphs = engine.Services().Find<std::shared_ptr<CFontRenderer::CGlyphCache>>();
    if (stage && glyphs)
        (*glyphs)->Restore(ToBytes(L, 2), std::make_shared<CVelmoraPackFileFactory>(engine.Context().Files()),
                           stage->Renderer());
    return 0;
}

// Keeps the image loaded until unbindSurface: the hold is one use of the
// surface manager's own.
int BindSurface(lua_State* L) {
    if (lua_type(L, 2) != LUA_TSTRING) return WrongArgument(L, "bindSurfaceの引数が不正です", false);
    CStage* stage = Host(L).Engine().Stage();
    if (stage && stage->Surfaces()) stage->Surfaces()->Acquire(ToBytes(L, 2));
    return 0;
}

int UnbindSurface(lua_State* L) {
    if (lua_type(L, 2) != LUA_TSTRING) return WrongArgument(L, "unbindSurfaceの引数が不正です", false);
    CStage* stage = Host(L).Engine().Stage();
    if (stage && stage->Surfaces()) stage->Surfaces()->ReleaseByName(ToBytes(L, 2));
    return 0;
}

}  // namespace

// clang-format off
const luaL_Reg kGraphicsMethods[] = {
    {"restoreFontCache", RestoreFontCache},
    {"bindSurface", BindSurface},
    {"unbindSurface", UnbindSurface},
    {nullptr, nullptr},
};
// clang-format on

}  // namespace velmora
