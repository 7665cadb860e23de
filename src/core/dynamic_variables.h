// The process-wide configuration store: the parsed command line, the resolved
// paths and one "ini." entry per system.ini key. Written during start-up,
// read-only afterwards.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <variant>

namespace velmora {

class CDynamicVariables {
public:
    using CStringMap = std::map<std::string, std::string>;

    // Created on first use.
    static CDynamicVariables& Instance();
    // Destroys the store at shutdown; a later Instance() starts empty.
    static void Destroy();

    // A name holds the kind it was last set with; a getter of another kind,
    // like an absent name, gives 0, false, an empty string or an empty map.
    int GetInteger(const std::string& name) const;
    bool GetBoolean(const std::string& name) const;
    std::string GetString(const std::string& name) const;
    CStringMap GetMap(const std::string& name) const;
    bool Has(const std::string& name) const { return m_values.count(name) != 0; }

    void SetBoolean(const std::string& name, bool value) { m_values[name] = value; }
    void SetInteger(const std::string& name, int value) { m_values[name] = value; }
    void SetString(const std::string& name, const std::string& value) { m_values[name] = value; }
    void SetMap(const std::string& name, const CStringMap& value) { m_values[name] = value; }

private:
    using CValue = std::variant<bool, int, std::string, CStringMap>;
    template <typename T>
    const T* Get(const std::string& name) const {
        auto it = m_values.find(name);
        return it == m_values.end() ? nullptr : std::get_if<T>(&it->second);
    }

    std::map<std::string, CValue> m_values;
};

}  // namespace velmora
