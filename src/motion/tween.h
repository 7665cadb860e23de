// Tweens: one numeric property moved from a start to an end value over a
// time along an easing curve, after a delay, repeating or going back and
// forth, then a completion action. The registry advances every running tween
// once a frame; layers keep the ids of theirs.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>

#include "motion/easing.h"

namespace velmora {

class ITween {
public:
    virtual ~ITween() = default;
    // Returns true when the tween has finished (the registry then drops it).
    virtual bool Update(uint32_t now) = 0;
    // Stops where it is: no final value, no completion action.
    virtual void Abort() = 0;
    // Jumps to the final value and runs the completion action.
    virtual void Finish() = 0;
};

template <typename T>
class TTween : public ITween {
public:
    using CSetter = std::function<void(T)>;
    using CCompletion = std::function<void()>;

    TTween(CSetter setter, double from, double to, int duration, int ease = EASE_LINEAR, int delay = 0)
        : m_setter(std::move(setter)),
          m_ease(ease),
          m_from(from),
          m_to(to),
          m_duration(duration),
          m_delay(delay) {}

    // loop: further runs, yoyo: further half-runs back and forth (-1: endless).
    void SetRepeat(int loop, int yoyo, int loopDelay) {
        m_loop = loop;
        m_yoyo = yoyo;
        m_loopDelay = loopDelay;
    }
    void SetCompletion(CCompletion completion) { m_completion = std::move(completion); }
    void Apply(double value) { m_setter(static_cast<T>(value)); }

    bool Update(uint32_t now) override {
        if (m_stopped) return true;
        if (!m_started) {
            m_started = true;
            m_start = now + static_cast<uint32_t>(m_delay);
            m_end = m_start + static_cast<uint32_t>(m_duration);
        }
        if (static_cast<int32_t>(now - m_start) <= 0) {
            Apply(m_from);
            return false;
        }
        if (static_cast<int32_t>(now - m_end) >= 0) {
            if (m_loop == 0 && m_yoyo == 0) {
                Apply(m_to);
                m_stopped = true;
                Complete();
                return true;
            }
            // A late frame carries its lateness into the next run.
            const uint32_t over = now - m_end;
            const uint32_t keep = over < static_cast<uint32_t>(m_duration) ? over : 0;
            m_start = now + static_cast<uint32_t>(m_loopDelay) - keep;
            m_end = m_start + static_cast<uint32_t>(m_duration);
            if (m_loop == 0) {
                if (m_yoyo != -1) --m_yoyo;
                std::swap(m_from, m_to);
                m_reversed = !m_reversed;
            } else if (m_loop != -1) {
                --m_loop;
            }
            if (static_cast<int32_t>(m_start - now) >= 0) {
                Apply(m_from);
                return false;
            }
        }
        Apply(Ease(m_ease, static_cast<double>(now - m_start), m_from, m_to - m_from,
                   static_cast<double>(m_duration)));
        return false;
    }

    void Abort() override { m_stopped = true; }

    void Finish() override {
        if (m_stopped) return;
        Apply(m_yoyo > 0 && (m_yoyo % 2) == 1 ? m_from : m_to);
        m_stopped = true;
        Complete();
    }

    bool IsStopped() const { return m_stopped; }
    // True while a yoyo run goes from the end value back to the start.
    bool Reversed() const { return m_reversed; }

private:
    void Complete() {
        // The action may destroy this tween's owner: take it out first.
        CCompletion completion = std::move(m_completion);
        m_completion = nullptr;
        if (completion) completion();
    }

    CSetter m_setter;
    CCompletion m_completion;
    int m_ease;
    double m_from, m_to;
    int m_duration, m_delay;
    uint32_t m_start = 0, m_end = 0;
    bool m_started = false;
    int m_loop = 0, m_yoyo = 0, m_loopDelay = 0;
    bool m_reversed = false;
    bool m_stopped = false;
};

// Tweens one after another (tweenset): the next starts in the same update in
// which the one before it ends.
class CTweenQueue : public ITween {
public:
    void Push(std::unique_ptr<ITween> tween) { m_tweens.push_back(std::move(tween)); }
    bool Empty() const { return m_tweens.empty(); }

    bool Update(uint32_t now) override;
    void Abort() override;
    void Finish() override;

private:
    std::deque<std::unique_ptr<ITween>> m_tweens;
};

// Every running tween of one game, by id. Ids start at 1 and only grow.
class CTweenRegistry {
public:
    int Register(std::unique_ptr<ITween> tween);
    // Advances every tween; finished ones are dropped. Tweens registered
    // meanwhile (by completion actions) join when the pass ends.
    void Update(uint32_t now);
    // Missing ids are ignored.
    void Abort(int id);
    void Finish(int id);
    bool Has(int id) const { return m_tweens.count(id) || m_added.count(id); }
    size_t Count() const { return m_tweens.size() + m_added.size(); }
    void Clear();

private:
    ITween* Find(int id);

    std::map<int, std::unique_ptr<ITween>> m_tweens;
    std::map<int, std::unique_ptr<ITween>> m_added;
    int m_nextId = 1;
    bool m_updating = false;
};

}  // namespace velmora
