// What modules offer each other, by interface: the message text, read-aloud,
// the sound channels, save data, the text entry, the backlog view, the script
// host… A module offers its services when the engine connects it and finds
// the others' when it uses them, so no module names another and the engine
// has no setter per subsystem. Services are not owned; a module withdraws
// its own before it goes.
#pragma once

#include <algorithm>
#include <vector>

namespace velmora {

class CEngineServices {
public:
    template <class T>
    void Offer(T* service) {
        Slot(Key<T>()).service = service;
    }
    // Removes the service only while it is the one offered.
    template <class T>
    void Withdraw(T* service) {
        SSlot& slot = Slot(Key<T>());
        if (slot.service == service) slot.service = nullptr;
    }
    // The offered service, or null.
    template <class T>
    T* Find() const {
        const SSlot* slot = FindSlot(Key<T>());
        return slot ? static_cast<T*>(slot->service) : nullptr;
    }
    // What Get returns while nobody offers the service (a "nothing there"
    // object that keeps callers free of null checks).
    template <class T>
    void SetFallback(T* fallback) {
        Slot(Key<T>()).fallback = fallback;
    }
    // The offered service, else its fallback; only for services that have one.
    template <class T>
    T& Get() const {
        const SSlot* slot = FindSlot(Key<T>());
        return *static_cast<T*>(slot->service ? slot->service : slot->fallback);
    }

private:
    // One address per service type: the executor asks for some services at
    // every tag, so the lookup is a short scan, not a hash of the type name.
    template <class T>
    static const void* Key() {
        static const char key = 0;
        return &key;
    }
    struct SSlot {
        const void* key;
        void* service = nullptr;
        void* fallback = nullptr;
    };
    const SSlot* FindSlot(const void* key) const {
        auto it =
            std::find_if(m_slots.begin(), m_slots.end(), [key](const SSlot& s) { return s.key == key; });
        return it == m_slots.end() ? nullptr : &*it;
    }
    SSlot& Slot(const void* key) {
        if (const SSlot* slot = FindSlot(key)) return const_cast<SSlot&>(*slot);
        return m_slots.emplace_back(SSlot{key});
    }

    std::vector<SSlot> m_slots;
};

}  // namespace velmora
