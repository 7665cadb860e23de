#pragma once

#include "platform/platform.h"

namespace velmora {

// Keeps the keyboard and mouse part of a device state from window events,
// for back ends that learn about keys through events.
inline void TrackDeviceEvent(const SWindowEvent& e, SDeviceState& state) {
    switch (e.type) {
        case SWindowEvent::KeyDown:
            if (e.key > 0 && e.key < 256) state.down.set(static_cast<size_t>(e.key));
            break;
        case SWindowEvent::KeyUp:
            if (e.key > 0 && e.key < 256) state.down.reset(static_cast<size_t>(e.key));
            break;
        case SWindowEvent::FocusGained:
            state.foreground = true;
            break;
        case SWindowEvent::FocusLost:
            state.foreground = false;
            // Keys released while another window had the focus never reach us.
            for (size_t k = 0; k < 256; ++k) state.down.reset(k);
            break;
        default:
            break;
    }
}

inline bool IsTextEvent(const SWindowEvent& e) {
    return e.type == SWindowEvent::TextInput || e.type == SWindowEvent::TextEditing;
}

}  // namespace velmora
