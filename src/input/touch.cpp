/*
 * Turns touches into key and pointer events. One finger acts as key 1 with the pointer following
 * it, and two or three fingers that land within kGroupWindow of the first become keys 139 and 140.
 * A quick lift that travels far enough becomes a flick key, and a finger held still long enough
 * becomes a pulse of key 143. Touches are kept by id with a short history of recent points, and
 * CVelmoraTouch routes the key and pointer calls to CInputBase.
 */
#include "input/touch.h"

#include <cmath>

#include "input/input.h"

namespace velmora {

void CMultiTouchBase::Remember(STouch& touch, float x, float y, uint32_t now) {
    touch.recent.push_back({x, y, now});
    while (touch.recent.size() > 1 && now - touch.recent.front().time > kRecentTime) touch.recent.pop_front();
}

void CMultiTouchBase::Down(int64_t id, float x, float y, uint32_t now) {
    // Touches over the limit are ignored, and their later Move and Up find nothing; a negative
    // limit means no limit.
    if (m_maxTouches >= 0 && static_cast<int>(m_touches.size()) >= m_maxTouches) return;
    STouch touch;
    touch.first = {x, y, now};
    Remember(touch, x, y, now);
    m_touches[id] = touch;
    const int count = static_cast<int>(m_touches.size());
    if (count == 1) {
        m_fingers = 1;
        m_firstDownTime = now;
        KeyDown(1);
        PointerTo(x, y);
        KeyReset(139);
        KeyReset(140);
        return;
    }
    const bool grouped = now - m_firstDownTime <= kGroupWindow;
    if (count == 2 && grouped && m_fingers == 1) {
        m_fingers = 2;
        // Switching to a new finger count resets the previous count's key, so it goes Up without
        // ever being released as a click.
        KeyReset(1);
        KeyDown(139);
        KeyReset(140);
        PointerTo(-1, -1);
    } else if (count == 3 && grouped && m_fingers == 2) {
        m_fingers = 3;
        KeyReset(139);
        KeyDown(140);
        PointerTo(-1, -1);
    } else if (count > 3 && m_fingers != 4) {
        m_fingers = 4;
        KeyReset(139);
        KeyReset(140);
        PointerTo(-1, -1);
    }
}

void CMultiTouchBase::Move(int64_t id, float x, float y, uint32_t now) {
    auto it = m_touches.find(id);
    if (it == m_touches.end()) return;
    Remember(it->second, x, y, now);
    if (m_touches.size() == 1 && m_fingers == 1 && !it->second.done) PointerTo(x, y);
}

void CMultiTouchBase::Up(int64_t id, float x, float y, uint32_t now) {
    auto it = m_touches.find(id);
    if (it == m_touches.end()) return;
    STouch touch = it->second;
    m_touches.erase(it);
    Remember(touch, x, y, now);
    if (!m_touches.empty()) return;  // the gesture ends with its last finger
    const int fingers = m_fingers;
    m_fingers = 0;
    if (touch.done) return;
    if (fingers == 1 && m_flickSensitivity >= 0) {
        const SPoint& oldest = touch.recent.front();
        float dx = x - oldest.x, dy = y - oldest.y;
        float distance = std::sqrt(dx * dx + dy * dy);
        if (now - oldest.time <= kFlickTime && distance > static_cast<float>(m_flickSensitivity)) {
            // The larger axis picks the key: dx 30 and dy -10 give 152, while dx 5 and dy -40 give
            // 151.
            int key = std::fabs(dx) >= std::fabs(dy) ? (dx > 0 ? 152 : 154) : (dy > 0 ? 153 : 151);
            KeyPulse(key);
            KeyReset(1);
            KeyReset(139);
            return;
        }
    }
    // A four-finger gesture releases nothing, since it pressed nothing.
    if (fingers == 1) KeyUp(1);
    if (fingers == 2) KeyUp(139);
    if (fingers == 3) KeyUp(140);
}

void CMultiTouchBase::Update(uint32_t now) {
    if (!m_longPress || m_touches.size() != 1 || m_fingers != 1) return;
    STouch& touch = m_touches.begin()->second;
    if (touch.done || now - touch.first.time <= kLongPressTime) return;
    // Only points still in the recent history are checked against kLongPressSlop.
    for (const SPoint& p : touch.recent)
        if (std::fabs(p.x - touch.first.x) > kLongPressSlop || std::fabs(p.y - touch.first.y) > kLongPressSlop)
            return;
    // Setting done stops Move from moving the pointer and stops Up from releasing a key or reading
    // a flick.
    touch.done = true;
    KeyReset(1);
    KeyPulse(143);
}

void CVelmoraTouch::KeyDown(int key) { m_input.SetKey(key, true); }
void CVelmoraTouch::KeyUp(int key) { m_input.SetKey(key, false); }
void CVelmoraTouch::KeyReset(int key) { m_input.ResetKey(key); }
void CVelmoraTouch::KeyPulse(int key) { m_input.PulseKey(key); }
void CVelmoraTouch::PointerTo(float x, float y) {
    // Coordinates are rounded to the nearest raw pixel.
    m_input.SetPointer(static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)));
}

}  // namespace velmora
