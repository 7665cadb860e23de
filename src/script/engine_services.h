// What modules offer each other, by interface: the message text, read-aloud,
// the sound channels, save data, the text entry, the backlog view, the script
// host… A module offers its services when the engine connects it and finds
// the others' when it uses them, so no module names another and the engine
// has no setter per subsystem. Services are not owned; a module withdraws
// its own before it goes.
#pragma once

#include <typeindex>
#include <unordered_map>

namespace velmora {

class CEngineServices {
public:
    template <class T>
    void Offer(T* service) {
        if (service)
            m_services[std::type_index(typeid(T))] = service;
        else
            m_services.erase(std::type_index(typeid(T)));
    }
    // Removes the service only while it is the one offered.
    template <class T>
    void Withdraw(T* service) {
        auto it = m_services.find(std::type_index(typeid(T)));
        if (it != m_services.end() && it->second == service) m_services.erase(it);
    }
    // The offered service, or null.
    template <class T>
    T* Find() const {
        auto it = m_services.find(std::type_index(typeid(T)));
        return it == m_services.end() ? nullptr : static_cast<T*>(it->second);
    }
    // What Get returns while nobody offers the service (a "nothing there"
    // object that keeps callers free of null checks).
    template <class T>
    void SetFallback(T* fallback) {
        m_fallbacks[std::type_index(typeid(T))] = fallback;
    }
    // The offered service, else its fallback; only for services that have one.
    template <class T>
    T& Get() const {
        if (T* service = Find<T>()) return *service;
        return *static_cast<T*>(m_fallbacks.at(std::type_index(typeid(T))));
    }

private:
    std::unordered_map<std::type_index, void*> m_services;
    std::unordered_map<std::type_index, void*> m_fallbacks;
};

}  // namespace velmora
