// A plain store of named script variables (exact byte-string names).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "script/variant.h"

namespace velmora {

class CVariables {
public:
    struct SNameHash {
        using is_transparent = void;
        size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
    };
    using CMap = std::unordered_map<std::string, CVariant, SNameHash, std::equal_to<>>;

    virtual ~CVariables() = default;

    // The variable, or nullptr. The pointer stays valid until that variable
    // is deleted.
    virtual const CVariant* Find(std::string_view name) const;
    // ToInt of the variable, 0 when absent (nothing is created).
    virtual int32_t GetInt(std::string_view name) const;
    // ToString of the variable, empty when absent (nothing is created).
    virtual std::string GetString(std::string_view name) const;
    // Create the variable when absent.
    virtual void SetInt(std::string_view name, int32_t value);
    virtual void SetString(std::string_view name, std::string_view value);
    // An empty name removes every variable. Otherwise the variable itself
    // when it exists; when it does not, every variable named name + "." + ...
    virtual void Delete(std::string_view name);

    // Every variable of this store (no scopes), for saving and dumping.
    const CMap& Variables() const { return m_variables; }

protected:
    CMap m_variables;
};

}  // namespace velmora
