/*
 * Advances the key table one frame at a time. Software keys take one queued state per frame, and
 * waiting wheel notches are replayed one per frame. CInput feeds the physical keys through
 * ApplyPhysical, taking changes reported by the window one per frame. Every query goes through
 * QueryState, which hides input while the window is in the background and clears a wheel key once
 * it has been seen, so Update must run once per frame before the queries. CVelmoraInput lays a
 * per-frame override table over the five query methods.
 */
#include "input/input.h"

#include "platform/platform.h"

namespace velmora {

// Only one queued state per key is taken each frame, so a SetKey press shows Pressed for one frame
// and Held after it. A waiting wheel notch becomes Pressed only after a query has cleared the last
// one back to Up.
void CInputBase::Update(uint32_t) {
    for (int k = 0; k < kSoftwareKeyCount; ++k) {
        if (m_queue[k].empty()) continue;
        m_state[k] = m_queue[k].front();
        m_queue[k].pop_front();
    }
    for (int k = kWheelUp; k <= kWheelDown; ++k) {
        int& waiting = m_wheelWaiting[k - kWheelUp];
        if (waiting > 0 && m_state[k] == Up) {
            m_state[k] = Pressed;
            --waiting;
        }
    }
}

void CInputBase::Clear() {
    m_state.fill(Up);
    m_pressTime.fill(0);
    for (auto& q : m_queue) q.clear();
    m_softHeld.fill(false);
    m_wheelWaiting.fill(0);
}

void CInputBase::ApplyPhysical(int key, bool pressed, uint32_t now) {
    int& s = m_state[key];
    if (pressed) {
        if (s == Up || s == Released) {
            s = Pressed;
            m_pressTime[key] = now;
        } else {
            // With kRepeatDelay 500, a key pressed at 1000 and still down at 1400 is Held, and at
            // 1600 it is Repeating, which IsPush then counts every frame.
            s = now > m_pressTime[key] + kRepeatDelay ? Repeating : Held;
        }
    } else {
        // A release seen while the key is already Up or Released settles to Up, so Released lasts
        // one frame.
        s = (s == Pressed || s == Held || s == Repeating) ? Released : Up;
    }
}

int CInputBase::QueryState(int key) {
    if (!ValidKey(key) || !m_foreground) return Up;
    // Keys 1 and 2 are the mouse buttons, and they read as up while the pointer is outside the
    // client area.
    if ((key == 1 || key == 2) && !m_pointerInClient) return Up;
    int s = m_state[key];
    // Clearing here makes each notch answer only the first query that sees it.
    if ((key == kWheelUp || key == kWheelDown) && s != Up) m_state[key] = Up;
    return s;
}

bool CInputBase::IsPush(int key) {
    int s = QueryState(key);
    return s == Pressed || s == Repeating;
}

bool CInputBase::IsDown(int key) {
    int s = QueryState(key);
    return s == Pressed || s == Held || s == Repeating;
}

bool CInputBase::IsDownEdge(int key) {
    return QueryState(key) == Pressed;
}

bool CInputBase::IsUpEdge(int key) {
    return QueryState(key) == Released;
}

bool CInputBase::IsDecide(int key) {
    if (!ValidKey(key)) return false;
    // A key driven by queued software states decides on its release, and a physical key decides on
    // its press.
    return HasQueued(key) ? IsUpEdge(key) : IsDownEdge(key);
}

bool CInputBase::IsPointerIn(float left, float top, float right, float bottom) const {
    return m_gameX >= left && m_gameX < right && m_gameY >= top && m_gameY < bottom;
}

void CInputBase::SetScale(float scale) {
    m_scale = scale;
    // Recomputes the game point from the stored raw point, so a new scale or offset applies
    // without waiting for a pointer move.
    SetPointer(m_rawX, m_rawY);
}

void CInputBase::SetOffset(float x, float y) {
    m_offsetX = x;
    m_offsetY = y;
    SetPointer(m_rawX, m_rawY);
}

void CInputBase::SetKey(int key, bool down) {
    if (key < 0 || key >= kSoftwareKeyCount) return;
    if (down) {
        m_queue[key].push_back(Pressed);
        m_queue[key].push_back(Held);
    } else {
        m_queue[key].push_back(Released);
        m_queue[key].push_back(Up);
    }
    m_softHeld[key] = down;
}

void CInputBase::PulseKey(int key) {
    if (key < 0 || key >= kSoftwareKeyCount) return;
    m_queue[key].push_back(Pressed);
    m_queue[key].push_back(Released);
    m_queue[key].push_back(Up);
}

void CInputBase::ResetKey(int key) {
    if (key < 0 || key >= kSoftwareKeyCount) return;
    m_queue[key].clear();
    m_queue[key].push_back(Up);
    m_softHeld[key] = false;
}

void CInputBase::SetPointer(int x, int y) {
    m_rawX = x;
    m_rawY = y;
    // With offset 10 and scale 0.5, raw x 210 gives game x 100.
    m_gameX = (static_cast<float>(x) - m_offsetX) * m_scale;
    m_gameY = (static_cast<float>(y) - m_offsetY) * m_scale;
}

void CInputBase::RaiseWheel(int direction) {
    const int key = direction > 0 ? kWheelUp : kWheelDown;
    if (direction == 0) return;
    // A notch not yet seen waits for the next frame instead of merging.
    if (m_state[key] == Up) {
        m_state[key] = Pressed;
    } else if (m_wheelWaiting[key - kWheelUp] < kMaxWaitingNotches) {
        ++m_wheelWaiting[key - kWheelUp];
    }
}

void CInput::QueueKey(int key, bool down) {
    // Key 0 and the two wheel keys are never queued.
    if (key <= 0 || key >= kSoftwareKeyCount || key == kWheelUp || key == kWheelDown) return;
    auto& changes = m_changes[static_cast<size_t>(key)];
    bool& last = m_queuedDown[static_cast<size_t>(key)];
    // A key that auto-repeats reports downs without ups.
    if (!changes.empty() && last == down) return;
    // When kMaxQueuedChanges is reached, the oldest change is dropped to make room.
    if (changes.size() >= kMaxQueuedChanges) changes.pop_front();
    changes.push_back(down);
    last = down;
}

void CInput::DropQueuedKeys() {
    for (auto& changes : m_changes) changes.clear();
}

void CInput::Clear() {
    CInputBase::Clear();
    DropQueuedKeys();
}

void CInput::Update(uint32_t now) {
    SDeviceState devices;
    m_platform.GetDeviceState(devices);
    SetForeground(devices.foreground);
    SetPointerInClient(devices.pointerInClient);
    CInputBase::Update(now);
    for (int k = 0; k < kSoftwareKeyCount; ++k) {
        // A key held by software or still holding queued states keeps them, because reading the
        // device here would overwrite them.
        if (k == kWheelUp || k == kWheelDown || SoftwareHeld(k) || HasQueued(k)) continue;
        int physical = k;
        // When the buttons are swapped, game key 1 reads physical button 2 and the other way round
        // (3 - k).
        if (devices.buttonsSwapped && (k == 1 || k == 2)) physical = 3 - k;
        bool down = devices.down.test(static_cast<size_t>(physical));
        // A queued change is the device's state at that moment; the state
        // read now is only right once the queue is empty.
        if (auto& changes = m_changes[static_cast<size_t>(physical)]; !changes.empty()) {
            down = changes.front();
            changes.pop_front();
        }
        ApplyPhysical(k, down, now);
    }
    // Controller keys 256..319 have no software states or queued changes, so they are read from
    // the device directly.
    for (int k = kSoftwareKeyCount; k < kKeyCount; ++k)
        ApplyPhysical(k, devices.down.test(static_cast<size_t>(k)), now);
}

void CVelmoraInput::Update(uint32_t now) {
    CInput::Update(now);
    // Overrides last until the next Update and are cleared only after that frame's states are
    // applied, so they must be set again every frame.
    m_override.fill(0);
}

void CVelmoraInput::OverrideKey(int key, int status) {
    // Bit 0 marks the override. For example, status 4 gives word 5: IsDown answers true and the
    // other four queries answer false.
    uint32_t word = status == -1 ? 0u : (static_cast<uint32_t>(status) | 1u);
    if (key == -1) {
        m_override.fill(word);
    } else if (ValidKey(key)) {
        m_override[key] = word;
    }
}

int CVelmoraInput::Override(int key, int bit) const {
    if (!ValidKey(key) || !(m_override[key] & 1u)) return -1;
    return (m_override[key] >> bit) & 1u;
}

bool CVelmoraInput::IsPush(int key) {
    int o = Override(key, 1);
    // An override answers without calling QueryState, so it does not consume a wheel notch.
    return o >= 0 ? o != 0 : CInput::IsPush(key);
}

bool CVelmoraInput::IsDown(int key) {
    int o = Override(key, 2);
    return o >= 0 ? o != 0 : CInput::IsDown(key);
}

bool CVelmoraInput::IsDownEdge(int key) {
    int o = Override(key, 3);
    return o >= 0 ? o != 0 : CInput::IsDownEdge(key);
}

bool CVelmoraInput::IsUpEdge(int key) {
    int o = Override(key, 4);
    return o >= 0 ? o != 0 : CInput::IsUpEdge(key);
}

bool CVelmoraInput::IsDecide(int key) {
    int o = Override(key, 5);
    return o >= 0 ? o != 0 : CInput::IsDecide(key);
}

}  // namespace velmora
