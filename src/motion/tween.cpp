#include "motion/tween.h"

namespace velmora {

bool CTweenQueue::Update(uint32_t now) {
    while (!m_tweens.empty()) {
        if (!m_tweens.front()->Update(now)) return false;
        m_tweens.pop_front();
    }
    return true;
}

void CTweenQueue::Abort() {
    for (auto& tween : m_tweens) tween->Abort();
    m_tweens.clear();
}

void CTweenQueue::Finish() {
    // Finish in order, so the last value each target sees is its last tween's.
    std::deque<std::unique_ptr<ITween>> tweens;
    tweens.swap(m_tweens);
    for (auto& tween : tweens) tween->Finish();
}

int CTweenRegistry::Register(std::unique_ptr<ITween> tween) {
    const int id = m_nextId++;
    (m_updating ? m_added : m_tweens)[id] = std::move(tween);
    return id;
}

void CTweenRegistry::Update(uint32_t now) {
    m_updating = true;
    for (auto it = m_tweens.begin(); it != m_tweens.end();) {
        // A completion action may finish or abort other tweens by id; they
        // stay in the map until their own turn reports them finished.
        if (it->second->Update(now))
            it = m_tweens.erase(it);
        else
            ++it;
    }
    m_updating = false;
    for (auto& [id, tween] : m_added) m_tweens[id] = std::move(tween);
    m_added.clear();
}

ITween* CTweenRegistry::Find(int id) {
    auto it = m_tweens.find(id);
    if (it != m_tweens.end()) return it->second.get();
    auto added = m_added.find(id);
    return added == m_added.end() ? nullptr : added->second.get();
}

void CTweenRegistry::Abort(int id) {
    if (ITween* tween = Find(id)) tween->Abort();
}

void CTweenRegistry::Finish(int id) {
    if (ITween* tween = Find(id)) tween->Finish();
}

void CTweenRegistry::Clear() {
    if (m_updating) {
        // Inside a pass the map is being walked: stop everything, and let
        // the pass drop what it reaches and the next pass the rest.
        for (auto& [id, tween] : m_tweens) tween->Abort();
        m_added.clear();
        return;
    }
    m_tweens.clear();
    m_added.clear();
}

}  // namespace velmora
