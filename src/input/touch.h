// Touch gestures turned into software keys of the key table: one finger is
// the left button, two and three fingers are keys 139 and 140, a long press
// pulses 143 and a flick pulses 151 (up), 152 (right), 153 (down) or 154
// (left).
#pragma once

#include <cstdint>
#include <deque>
#include <map>

namespace velmora {

class CInputBase;

class CMultiTouchBase {
public:
    struct SPoint {
        float x, y;
        uint32_t time;
    };
    struct STouch {
        std::deque<SPoint> recent;  // the points of the last second
        SPoint first;
        bool done = false;          // a long press ended what this touch does
    };

    virtual ~CMultiTouchBase() = default;

    virtual void Down(int64_t id, float x, float y, uint32_t now);
    virtual void Move(int64_t id, float x, float y, uint32_t now);
    virtual void Up(int64_t id, float x, float y, uint32_t now);
    // Once a frame: long presses are found here.
    virtual void Update(uint32_t now);

    int Count() const { return static_cast<int>(m_touches.size()); }
    const std::map<int64_t, STouch>& Touches() const { return m_touches; }

    // -1: unlimited.
    void SetMaxTouches(int max) { m_maxTouches = max; }
    void SetLongPress(bool on) { m_longPress = on; }
    // Pixels a flick must travel; -1 turns flicks off.
    void SetFlickSensitivity(int pixels) { m_flickSensitivity = pixels; }

protected:
    // What the recogniser asks of the key table.
    virtual void KeyDown(int key) = 0;
    virtual void KeyUp(int key) = 0;
    virtual void KeyReset(int key) = 0;
    virtual void KeyPulse(int key) = 0;
    virtual void PointerTo(float x, float y) = 0;

private:
    static constexpr uint32_t kGroupWindow = 500;  // extra fingers join within this
    static constexpr uint32_t kLongPressTime = 1000;
    static constexpr float kLongPressSlop = 10;
    static constexpr uint32_t kFlickTime = 500;
    static constexpr uint32_t kRecentTime = 1000;

    static void Remember(STouch& touch, float x, float y, uint32_t now);

    std::map<int64_t, STouch> m_touches;
    int m_fingers = 0;               // fingers of the current gesture (1..3, 4 for more)
    uint32_t m_firstDownTime = 0;
    int m_maxTouches = -1;
    bool m_longPress = false;
    int m_flickSensitivity = 40;
};

// The recogniser driving the engine's key table.
class CVelmoraTouch : public CMultiTouchBase {
public:
    explicit CVelmoraTouch(CInputBase& input) : m_input(input) {}

protected:
    void KeyDown(int key) override;
    void KeyUp(int key) override;
    void KeyReset(int key) override;
    void KeyPulse(int key) override;
    void PointerTo(float x, float y) override;

private:
    CInputBase& m_input;
};

}  // namespace velmora
