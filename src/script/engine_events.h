// Moments of the engine that any module may follow: each frame's start, the
// click wait's start and end, a save written or read, the end of a debug
// skip. The Lua host runs the game's handlers from them; other modules may
// subscribe as well.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace velmora {

enum class EEngineEvent {
    ENTER_FRAME,
    CLICK_WAIT_IN,
    CLICK_WAIT_OUT,
    // file: the save file about to be written / just read.
    SAVE,
    LOAD,
    DEBUG_SKIP_OUT,
};

class CEngineEvents {
public:
    using CListener = std::function<void(EEngineEvent event, const std::string& file)>;

    // Returns the subscription's id for Unsubscribe.
    int Subscribe(CListener listener) {
        m_listeners.push_back({++m_lastId, std::move(listener)});
        return m_lastId;
    }
    void Unsubscribe(int id) {
        std::erase_if(m_listeners, [id](const SEntry& entry) { return entry.id == id; });
    }
    // Listeners run in the order they subscribed.
    void Emit(EEngineEvent event, const std::string& file = std::string()) {
        // A listener may subscribe or unsubscribe while it runs.
        const std::vector<SEntry> listeners = m_listeners;
        for (const SEntry& entry : listeners) entry.listener(event, file);
    }

private:
    struct SEntry {
        int id;
        CListener listener;
    };
    std::vector<SEntry> m_listeners;
    int m_lastId = 0;
};

}  // namespace velmora
