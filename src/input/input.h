// The key table: keyboard, mouse buttons, wheel and one game controller as
// 320 key states that advance once per frame, software-driven keys, the
// pointer in window and game coordinates, and per-frame overrides.
//
// Key indices: 0..255 virtual-key numbers (1 left, 2 right button; 136 and
// 137 the wheel notches up and down), 256..319 the game controller.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>

namespace velmora {

class IPlatform;

class CInputBase {
public:
    enum EState { Up = 0, Pressed = 1, Held = 2, Repeating = 3, Released = 4 };
    static constexpr int kKeyCount = 320;
    static constexpr int kSoftwareKeyCount = 256;
    static constexpr int kWheelUp = 136;
    static constexpr int kWheelDown = 137;
    static constexpr uint32_t kRepeatDelay = 500;

    virtual ~CInputBase() = default;

    // The mouse buttons and the wheel: a widget that takes the keyboard
    // leaves them to the game unless it is modal.
    static bool IsPointerKey(int key) {
        return (key >= 1 && key <= 6 && key != 3) || key == kWheelUp || key == kWheelDown;
    }

    // Advances every key by one frame (now in milliseconds).
    virtual void Update(uint32_t now);
    virtual void Clear();

    virtual bool IsPush(int key);
    virtual bool IsDown(int key);
    virtual bool IsDownEdge(int key);
    virtual bool IsUpEdge(int key);
    virtual bool IsDecide(int key);

    bool IsPointerIn(float left, float top, float right, float bottom) const;
    bool IsPointerInClient() const { return m_pointerInClient; }
    void GamePoint(float& x, float& y) const {
        x = m_gameX;
        y = m_gameY;
    }
    void RawPoint(int& x, int& y) const {
        x = m_rawX;
        y = m_rawY;
    }
    float Scale() const { return m_scale; }
    float OffsetX() const { return m_offsetX; }
    float OffsetY() const { return m_offsetY; }
    void SetScale(float scale);
    void SetOffset(float x, float y);

    // Software keys (0..255): a press queues 1 then 2 and holds the key, a
    // release queues 4 then 0; a pulse is a whole click over three frames.
    void SetKey(int key, bool down);
    void PulseKey(int key);
    void ResetKey(int key);

    void SetPointer(int x, int y);
    // A wheel notch: +1 up (key 136), -1 down (key 137); seen by one query.
    void RaiseWheel(int direction);

    int State(int key) const { return ValidKey(key) ? m_state[key] : Up; }
    void SetForeground(bool foreground) { m_foreground = foreground; }
    void SetPointerInClient(bool inside) { m_pointerInClient = inside; }

protected:
    static bool ValidKey(int key) { return key >= 0 && key < kKeyCount; }
    bool HasQueued(int key) const { return key < kSoftwareKeyCount && !m_queue[key].empty(); }
    bool SoftwareHeld(int key) const { return key < kSoftwareKeyCount && m_softHeld[key]; }
    // The pressed / not-pressed transition of one physical key.
    void ApplyPhysical(int key, bool pressed, uint32_t now);

private:
    // The state a query sees: 0 when the window is in the background or a
    // mouse button is asked while the pointer is outside; a wheel key found
    // pressed is cleared by the query.
    int QueryState(int key);

    std::array<int, kKeyCount> m_state{};
    std::array<uint32_t, kKeyCount> m_pressTime{};
    std::array<std::deque<int>, kSoftwareKeyCount> m_queue;
    std::array<bool, kSoftwareKeyCount> m_softHeld{};
    // Wheel notches that came while the last one was still unseen.
    static constexpr int kMaxWaitingNotches = 8;
    std::array<int, 2> m_wheelWaiting{};
    int m_rawX = 0, m_rawY = 0;
    float m_gameX = 0, m_gameY = 0;
    float m_scale = 1, m_offsetX = 0, m_offsetY = 0;
    bool m_foreground = true;
    bool m_pointerInClient = true;
};

// Reads the physical keys, buttons and controller through the platform.
// Presses and releases that the window reports as events are taken in
// order, one per frame, so that a press and release that both fall between
// two frames (a quick click, a touchpad tap) still show as a press and then
// a release instead of nothing.
class CInput : public CInputBase {
public:
    explicit CInput(IPlatform& platform) : m_platform(platform) {}
    void Update(uint32_t now) override;
    void Clear() override;

    // A physical key index (0..255, before any button swap) went down or up.
    void QueueKey(int key, bool down);
    // The window lost the keyboard: what was queued will never be released.
    void DropQueuedKeys();

private:
    // Longer bursts than this inside a few frames are a stuck device or a
    // flood, not a player: the oldest are dropped.
    static constexpr size_t kMaxQueuedChanges = 16;

    IPlatform& m_platform;
    std::array<std::deque<bool>, kSoftwareKeyCount> m_changes;
    // The state after the last queued change of each key.
    std::array<bool, kSoftwareKeyCount> m_queuedDown{};
};

// Adds the per-frame override table that Lua fills: bit 0 marks an override,
// bits 1..5 answer IsPush, IsDown, IsDownEdge, IsUpEdge and IsDecide.
class CVelmoraInput : public CInput {
public:
    explicit CVelmoraInput(IPlatform& platform) : CInput(platform) {}

    void Update(uint32_t now) override;
    bool IsPush(int key) override;
    bool IsDown(int key) override;
    bool IsDownEdge(int key) override;
    bool IsUpEdge(int key) override;
    bool IsDecide(int key) override;

    // status -1 removes the override; key -1 means every key.
    void OverrideKey(int key, int status);

private:
    // -1 without an override, else the answer of that bit.
    int Override(int key, int bit) const;

    std::array<uint32_t, kKeyCount> m_override{};
};

}  // namespace velmora
