// Every top-level key of the files a game saves, with the part of the engine
// that owns it. All fields of a slot share one number space, so a key given
// twice would let one module read another's field: the list is the only
// place that numbers them, and the compiler checks that no key is used
// twice. Saved games depend on these numbers: never change or reuse one.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velmora {

// Who writes and reads a field.
enum class ESlotOwner { EXECUTOR, PLAY_MODES, SAVE, MESSAGES, LAYERS, SOUND, INPUT, LUA };

// X(name, key, owner, what) for each field of a slot save.
#define VELMORA_SLOT_KEYS(X)                                                             \
    X(AUTO_MODE_ALLOWED, 1, PLAY_MODES, "auto mode may be turned on")                    \
    X(SKIP_ALLOWED, 2, PLAY_MODES, "skipping may be turned on")                          \
    X(POSITION, 3, EXECUTOR, "the executor position")                                    \
    X(CALL_STACK, 4, EXECUTOR, "the callers' positions")                                 \
    X(AUTO_SAVE_MODE, 5, SAVE, "the autosave tag's mode")                                \
    X(RIGHT_CLICK, 6, PLAY_MODES, "the right-click script is on")                        \
    X(DEBUG_MODE, 9, EXECUTOR, "the log's mode")                                         \
    X(MESSAGE_CURRENT, 11, MESSAGES, "the current message layer")                        \
    X(MESSAGE_NAME_STACK, 12, MESSAGES, "the chgmsg name stack")                         \
    X(MESSAGE_LAYERS, 13, MESSAGES, "each message layer's fonts, tweens and glyph")      \
    X(BACKLOG_TWEENS, 14, MESSAGES, "the backlog screen's character tweens")             \
    X(HIDE_ALLOWED, 15, PLAY_MODES, "hiding the text is allowed")                        \
    X(HIDE_LIST, 16, PLAY_MODES, "the layers that hiding hides")                         \
    X(BACKLOG_ALLOWED, 17, PLAY_MODES, "the backlog screen may open")                    \
    X(BACKLOG_HIDE_LIST, 20, PLAY_MODES, "the layers the backlog screen hides")          \
    X(MESSAGE_PAGES, 24, MESSAGES, "scene: each message layer's page tags")              \
    X(EFFECTS, 26, SOUND, "scene: the looping effect of each channel")                   \
    X(MUSIC_REMEMBERED, 28, SOUND, "scene: music is playing")                            \
    X(MUSIC, 29, SOUND, "scene: the music tag")                                          \
    X(VARIABLES, 30, EXECUTOR, "the slot's variables and local scopes")                  \
    X(BACKLOG, 31, MESSAGES, "the backlog pages")                                        \
    X(ON_DIRCHG, 33, EXECUTOR, "the screen direction handler")                           \
    X(LUA_ENTER_FRAME, 34, LUA, "the Lua frame hook")                                    \
    X(SYNC_SE, 35, PLAY_MODES, "the effect channels auto mode waits for")                \
    X(MACRO_FILES, 36, EXECUTOR, "the macro files")                                      \
    X(BACKLOG_LAYERS, 37, PLAY_MODES, "the backlog screen's layers")                     \
    X(LUA_CLICK_WAIT_IN, 38, LUA, "the Lua click-wait hook")                             \
    X(DEBUG_LEVEL, 39, EXECUTOR, "the log's level")                                      \
    X(ON_AUTO_MODE_IN, 40, EXECUTOR, "the auto mode start handler")                      \
    X(ON_AUTO_MODE_OUT, 41, EXECUTOR, "the auto mode end handler")                       \
    X(ON_COMMAND_SKIP_IN, 42, EXECUTOR, "the command skip start handler")                \
    X(ON_COMMAND_SKIP_OUT, 43, EXECUTOR, "the command skip end handler")                 \
    X(ON_CONTROL_SKIP_IN, 44, EXECUTOR, "the control skip start handler")                \
    X(ON_CONTROL_SKIP_OUT, 45, EXECUTOR, "the control skip end handler")                 \
    X(ON_HIDE_IN, 46, EXECUTOR, "the hide start handler")                                \
    X(ON_HIDE_OUT, 47, EXECUTOR, "the hide end handler")                                 \
    X(ON_BACKLOG_IN, 48, EXECUTOR, "the backlog open handler")                           \
    X(ON_BACKLOG_OUT, 49, EXECUTOR, "the backlog close handler")                         \
    X(LUA_CLICK_WAIT_OUT, 50, LUA, "the Lua click-wait end hook")                        \
    X(RIGHT_CLICK_SCRIPT, 51, PLAY_MODES, "the right-click script")                      \
    X(BACKLOG_WRITE, 52, MESSAGES, "text goes to the backlog")                           \
    X(KEY_HANDLERS, 56, EXECUTOR, "the key handlers")                                    \
    X(STOP_BY_CLICK, 57, PLAY_MODES, "a click stops auto mode")                          \
    X(STOP_BY_STOP, 58, PLAY_MODES, "the stop tag stops auto mode")                      \
    X(BACKLOG_INCLUDE_FONT, 61, MESSAGES, "the backlog keeps font tags")                 \
    X(BACKLOG_ID, 62, PLAY_MODES, "the backlog screen's message layer")                  \
    X(DEFAULT_FONT, 63, MESSAGES, "the default font")                                    \
    X(MESSAGE_INSERTED, 64, MESSAGES, "the message layers inserted into the layer tree") \
    X(KEY_CONFIG, 65, EXECUTOR, "the key configuration")                                 \
    X(LAYER_TAGS, 66, LAYERS, "scene: the tags that made and changed each layer")        \
    X(SKIP_UNREAD, 68, PLAY_MODES, "skipping passes unread text")                        \
    X(LUA_SAVE, 69, LUA, "the Lua save hook")                                            \
    X(LUA_LOAD, 70, LUA, "the Lua load hook")                                            \
    X(READ_TRACKING, 71, PLAY_MODES, "read text is tracked")                             \
    X(AUTO_MODE, 72, PLAY_MODES, "auto mode is on")                                      \
    X(COMMAND_SKIP, 73, PLAY_MODES, "command skip is on")                                \
    X(CONTROL_SKIP, 74, PLAY_MODES, "control skip is on")                                \
    X(ON_WINDOW_BUTTON, 77, EXECUTOR, "the window button handler")                       \
    X(REPEAT_KEY_HANDLERS, 78, EXECUTOR, "the key handlers that repeat")                 \
    X(CURSOR_HIDDEN, 79, INPUT, "the mouse tag hid the cursor")                          \
    X(LUA_DEBUG_SKIP_OUT, 80, LUA, "the Lua debug-skip end hook")                        \
    X(AVOID_PICTURE, 81, PLAY_MODES, "the avoid mode's picture")                         \
    X(AVOID_WINDOW_BUTTON, 82, PLAY_MODES, "the avoid mode's window button")             \
    X(AUTO_MODE_ICONS, 84, PLAY_MODES, "the auto mode icon layers")                      \
    X(CURSOR_AUTO_HIDE, 85, INPUT, "the cursor's auto-hide delay")

enum class ESlotKey : uint32_t {
#define VELMORA_SLOT_KEY_NAME(name, key, owner, what) name = key,
    VELMORA_SLOT_KEYS(VELMORA_SLOT_KEY_NAME)
#undef VELMORA_SLOT_KEY_NAME
};

// The number a key has in the file.
constexpr uint32_t KeyOf(ESlotKey key) {
    return static_cast<uint32_t>(key);
}

struct SSlotKey {
    ESlotKey key;
    ESlotOwner owner;
    const char* what;
};

inline constexpr SSlotKey kSlotKeys[] = {
#define VELMORA_SLOT_KEY_ROW(name, key, owner, what) {ESlotKey::name, ESlotOwner::owner, what},
    VELMORA_SLOT_KEYS(VELMORA_SLOT_KEY_ROW)
#undef VELMORA_SLOT_KEY_ROW
};

// The global files saveg.dat and system.dat: saveg.dat starts with the read
// record (unkeyed), then both hold their variables under this key.
enum class EGlobalKey : uint32_t { VARIABLES = 2 };

constexpr uint32_t KeyOf(EGlobalKey key) {
    return static_cast<uint32_t>(key);
}

// A module from outside the engine (a game's own build, a test) keys its
// fields from here up, so that no engine field can ever take its key.
inline constexpr uint32_t kFirstOutsideKey = 1000;

// Each key once, none of them 0 (0 means "in sequence"), all below the keys
// left to modules from outside.
template <size_t N>
constexpr bool SlotKeysUnique(const SSlotKey (&keys)[N]) {
    for (size_t i = 0; i < N; ++i) {
        if (KeyOf(keys[i].key) == 0 || KeyOf(keys[i].key) >= kFirstOutsideKey) return false;
        for (size_t j = i + 1; j < N; ++j)
            if (keys[i].key == keys[j].key) return false;
    }
    return true;
}
static_assert(SlotKeysUnique(kSlotKeys), "two fields of a slot save share a key");

}  // namespace velmora
