// Roles: numbered sets of keys that the frame cycle asks whether they fired
// (advance, skip, hide, backlog, ...), bound by the keyconfig tag.
#pragma once

#include <map>
#include <set>

#include "core/serializer.h"

namespace velmora {

class CInputBase;

class CKeyConfig {
public:
    struct SRole {
        std::set<int> keys;
        bool wheelUp = false;    // key 136
        bool wheelDown = false;  // key 137
        bool operator==(const SRole&) const = default;
    };

    virtual ~CKeyConfig() = default;

    // Replaces a role: 136 and 137 set the wheel flags, other keys join the set.
    void SetRole(int role, const std::set<int>& keys);
    void ClearRole(int role) { m_roles[role] = SRole(); }
    const SRole* Role(int role) const;
    const std::map<int, SRole>& Roles() const { return m_roles; }

    // IsDecide of the role's wheel flags or any of its keys.
    bool RoleFired(int role, CInputBase& input) const;
    // The same with IsDown.
    bool RoleHeld(int role, CInputBase& input) const;

protected:
    std::map<int, SRole> m_roles;

private:
    // Whether test holds for the role's wheel flags or any of its keys.
    bool RoleMatches(int role, CInputBase& input, bool (CInputBase::*test)(int)) const;
};

// The engine's key configuration: the default roles 0..17, and the Alt+Enter
// exception (a role holding Enter does not fire while Alt is down, leaving
// Alt+Enter to the window).
class CVelmoraKeyConfig : public CKeyConfig, public ISyncable {
public:
    enum ERole {
        Advance = 0,
        RightClick = 1,
        LeaveRightClick = 2,
        Hide = 3,
        Show = 4,
        OpenBacklog = 5,
        CloseBacklog = 6,
        BacklogOlder = 7,
        BacklogNewer = 8,
        AutoModeOn = 9,
        AutoModeOffByClick = 10,
        AutoModeOff = 11,
        CommandSkipOn = 12,
        CommandSkipOff = 13,
        ControlSkip = 14,
        AvoidOn = 15,
        AvoidOff = 16,
        // Self-voicing on and off (reading each page aloud).
        SelfVoicing = 17,
    };
    static constexpr int kRoleCount = 18;

    CVelmoraKeyConfig() { SetDefaults(); }
    void SetDefaults();

    bool RoleFired(int role, CInputBase& input) const;
    bool RoleHeld(int role, CInputBase& input) const { return CKeyConfig::RoleHeld(role, input); }

    // Field 1: the role count, then per role its number, the wheel flags and
    // its key count and keys. A role a save does not hold (one added since)
    // keeps its default keys.
    bool Sync(CSerializer& serializer) override;
};

}  // namespace velmora
