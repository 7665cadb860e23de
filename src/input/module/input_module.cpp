/*
 * Implements the input module's three tags and its cursor hiding. The keyconfig tag rewrites one
 * role of the engine's key configuration, mouse warps the pointer and sets how the cursor hides,
 * and caption sets the window title. The cursor state lives in four fields shared by Update,
 * PointerMoved and the two setters. An m_lastPointerMove of 0 means no auto-hide timer is running,
 * and m_cursorShown tracks what was last sent to the window, so ShowCursor is called only on a
 * change. SyncSlot stores both settings and reapplies them on load.
 */
#include "input/module/input_module.h"

#include "core/serializer.h"

#include <cmath>
#include <set>

#include "core/ini.h"
#include "input/input.h"
#include "input/key_config.h"
#include "script/engine_window.h"
#include "script/slot_keys.h"
#include "script/tag_call.h"
#include "script/velmora.h"

namespace velmora {

struct CInputModule::STags {
    using TCall = TTagCall<CInputModule>;
    static const TTagRow<CInputModule> kRows[];

    static void KeyConfig(const TCall& c) {
        if (!c.Has("role")) {
            c.Log(1, "roleパラメータが必要です。");
            return;
        }
        const int role = c.Int("role");
        // Without keys the role is emptied, not reset to its defaults.
        if (!c.Has("keys")) {
            c.engine.KeyConfig().ClearRole(role);
            return;
        }
        std::set<int> keys;
        // Duplicate key numbers collapse in the set.
        for (const std::string& item : c.List("keys")) keys.insert(CIni::ToInteger(item));
        c.engine.KeyConfig().SetRole(role, keys);
    }
    static void Mouse(const TCall& c) {
        IEngineWindow* window = c.engine.Window();
        if (c.Has("left") && c.Has("top") && window) {
            const CVelmoraInput& input = c.engine.Input();
            // A scale of 0 or less is taken as 1 so it is never divided by.
            const float scale = input.Scale() > 0 ? input.Scale() : 1.0f;
            const float left = static_cast<float>(c.Int("left"));
            const float top = static_cast<float>(c.Int("top"));
            // This inverts the input's raw-to-game mapping: with scale 0.5 and offset 10, game
            // left 100 becomes window x 100 / 0.5 + 10 = 210.
            window->WarpPointer(static_cast<int>(std::floor(left / scale + input.OffsetX())),
                                static_cast<int>(std::floor(top / scale + input.OffsetY())));
        }
        if (c.Has("hide")) c.state.SetCursorHidden(c.Flag("hide", false));
        if (c.Has("autohide")) c.state.SetCursorAutoHide(static_cast<uint32_t>(c.Int("autohide")));
    }
    static void Caption(const TCall& c) {
        if (IEngineWindow* window = c.engine.Window())
            window->SetCaption(c.Has("text") ? c.Text("text") : c.Text("0"));
    }
};

using T = EAttributeType;

// clang-format off
const TTagRow<CInputModule> CInputModule::STags::kRows[] = {
    {"keyconfig", STags::KeyConfig, "sets the keys that act for a role",
     {{"role", T::INT, "", "the role's number"},
      {"keys", T::LIST, "", "the key numbers (136 wheel up, 137 wheel down); missing: the role gets no key"}}},
    {"mouse", STags::Mouse, "moves, hides or shows the mouse pointer",
     {{"left", T::INT, "", "with top: moves the pointer to this game position"},
      {"top", T::INT, "", "with left: moves the pointer to this game position"},
      {"hide", T::FLAG, "", "hides the pointer, or shows it with 0"},
      {"autohide", T::INT, "", "hides the pointer after this many still milliseconds; 0 stops hiding"}}},
    {"caption", STags::Caption, "sets the window's title",
     {{"text", T::TEXT, "", "the title"},
      {"0", T::TEXT, "", "the title given without a name, when text is missing"}}},
};
// clang-format on

CInputModule::CInputModule(CVelmora& engine) : m_engine(engine) {}

CModuleDescriptor CInputModule::Describe() {
    return std::move(CModuleDescriptor("input").Tags(*this, TTagTable<CInputModule>(STags::kRows)));
}

bool CInputModule::Update(uint32_t frameTime) {
    // Unsigned subtraction keeps the elapsed time right even when the frame clock wraps.
    if (m_cursorAutoHide != 0 && m_lastPointerMove != 0 &&
        frameTime - m_lastPointerMove >= m_cursorAutoHide) {
        if (m_engine.Window() && m_cursorShown) m_engine.Window()->ShowCursor(false);
        m_cursorShown = false;
        // Stopping the timer lets the next pointer move show the cursor again.
        m_lastPointerMove = 0;
    }
    return true;
}

void CInputModule::PointerMoved() {
    // A cursor hidden by the tag stays hidden through pointer moves.
    if (m_cursorAutoHide == 0 || m_cursorHiddenByTag) return;
    if (m_lastPointerMove == 0 && m_engine.Window() && !m_cursorShown) {
        m_engine.Window()->ShowCursor(true);
        m_cursorShown = true;
    }
    const uint32_t now = m_engine.FrameTime();
    // A frame time of 0 is stored as 1 so that it is not mistaken for a stopped timer.
    m_lastPointerMove = now ? now : 1;
}

void CInputModule::SetCursorAutoHide(uint32_t delay) {
    m_cursorAutoHide = delay;
    const uint32_t now = m_engine.FrameTime();
    // The timer starts from now, so the cursor hides after the delay even if the pointer never
    // moves.
    m_lastPointerMove = now ? now : 1;
    // Turning auto-hide off also undoes a hide set by the tag.
    if (delay == 0) SetCursorHidden(false);
}

void CInputModule::SetCursorHidden(bool hidden) {
    m_cursorHiddenByTag = hidden;
    // When m_cursorShown equals hidden, the window shows the opposite of what is asked, and only
    // then is ShowCursor called.
    if (m_engine.Window() && m_cursorShown == hidden) m_engine.Window()->ShowCursor(!hidden);
    m_cursorShown = !hidden;
}

bool CInputModule::SyncSlot(CSerializer& serializer) {
    // A load applies what it finds as the mouse tag would.
    const bool reading = serializer.IsReading();
    int32_t hidden = m_cursorHiddenByTag ? 1 : 0;
    const bool hasHidden = serializer.HasField(KeyOf(ESlotKey::CURSOR_HIDDEN));
    // A setting is applied only when the save holds its field and it read without error, so a save
    // without the field keeps the current state.
    if (!serializer.SyncInt(KeyOf(ESlotKey::CURSOR_HIDDEN), hidden) && reading && hasHidden)
        SetCursorHidden(hidden != 0);
    uint32_t delay = m_cursorAutoHide;
    const bool hasDelay = serializer.HasField(KeyOf(ESlotKey::CURSOR_AUTO_HIDE));
    if (!serializer.SyncU32(KeyOf(ESlotKey::CURSOR_AUTO_HIDE), delay) && reading && hasDelay)
        SetCursorAutoHide(delay);
    return serializer.Failed();
}

}  // namespace velmora
