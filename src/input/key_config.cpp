/*
 * Stores each role as a key set plus two wheel flags, and answers whether a role fired or is held
 * by asking the input about each of them. The wheel flags are asked first, and a wheel query
 * consumes the notch, so one notch answers only the first role asked that holds it. The engine's
 * subclass supplies the default roles, blocks roles that hold Enter while key 18 is down, and
 * saves or loads the roles, replacing them only on a complete read.
 */
#include "input/key_config.h"

#include "input/input.h"

namespace velmora {

void CKeyConfig::SetRole(int role, const std::set<int>& keys) {
    SRole r;
    for (int k : keys) {
        if (k == CInputBase::kWheelUp)
            r.wheelUp = true;
        else if (k == CInputBase::kWheelDown)
            r.wheelDown = true;
        else
            r.keys.insert(k);
    }
    // Assignment replaces the whole role, so keys from an earlier call do not stay.
    m_roles[role] = r;
}

const CKeyConfig::SRole* CKeyConfig::Role(int role) const {
    auto it = m_roles.find(role);
    return it == m_roles.end() ? nullptr : &it->second;
}

bool CKeyConfig::RoleMatches(int role, CInputBase& input, bool (CInputBase::*test)(int)) const {
    const SRole* r = Role(role);
    if (!r) return false;
    if (r->wheelUp && (input.*test)(CInputBase::kWheelUp)) return true;
    if (r->wheelDown && (input.*test)(CInputBase::kWheelDown)) return true;
    for (int k : r->keys)
        if ((input.*test)(k)) return true;
    return false;
}

bool CKeyConfig::RoleFired(int role, CInputBase& input) const {
    return RoleMatches(role, input, &CInputBase::IsDecide);
}

bool CKeyConfig::RoleHeld(int role, CInputBase& input) const {
    return RoleMatches(role, input, &CInputBase::IsDown);
}

void CVelmoraKeyConfig::SetDefaults() {
    constexpr int kWU = CInputBase::kWheelUp, kWD = CInputBase::kWheelDown;
    const std::set<int> show = {1,   2,   13,  16,  17,  27,  32,  38,  40, 65,
                                139, 140, 143, 151, 152, 153, 154, kWU, kWD};
    m_roles.clear();
    // Roles share keys (2, 27 and 139 appear in three roles), so one press can fire several roles,
    // while a wheel notch fires only the first role asked.
    SetRole(Advance, {1, 13, kWD});
    SetRole(RightClick, {2, 27, 139});
    SetRole(LeaveRightClick, {2, 27, 139});
    SetRole(Hide, {32, 154});
    SetRole(Show, show);
    SetRole(OpenBacklog, {38, 151, kWU});
    SetRole(CloseBacklog, {2, 27, 139});
    SetRole(BacklogOlder, {38, 151, kWU});
    SetRole(BacklogNewer, {40, 153, kWD});
    SetRole(AutoModeOn, {65, 143});
    SetRole(AutoModeOffByClick, show);
    SetRole(AutoModeOff, {2, 16, 17, 27, 32, 38, 40, 65, 139, 140, 143, 151, 152, 153, 154, kWU});
    SetRole(CommandSkipOn, {16, 152});
    SetRole(CommandSkipOff, show);
    SetRole(ControlSkip, {17, 140});
    // An empty set leaves the role with no key, so input never fires it.
    SetRole(AvoidOn, {});
    SetRole(AvoidOff, {});
    SetRole(SelfVoicing, {86});  // V
}

bool CVelmoraKeyConfig::RoleFired(int role, CInputBase& input) const {
    const SRole* r = Role(role);
    // Ask about Enter without consuming anything: Enter is not a wheel key.
    if (r && r->keys.count(13) && input.IsDown(18) && input.IsDecide(13)) return false;
    return CKeyConfig::RoleFired(role, input);
}

}  // namespace velmora

namespace velmora {

bool CVelmoraKeyConfig::Sync(CSerializer& s) {
    if (!s.BeginObject(1)) return s.Failed();  // absent: keep the defaults
    // A reader starts from the defaults and takes the roles only when all
    // of them could be read.
    std::map<int, SRole> read;
    if (s.IsReading()) {
        CVelmoraKeyConfig defaults;
        for (int role = 0; role < kRoleCount; ++role)
            if (const SRole* r = defaults.Role(role)) read[role] = *r;
    }
    std::map<int, SRole>& roles = s.IsReading() ? read : m_roles;
    // When reading, this value is replaced by the count found in the data; when writing, it is the
    // number of roles saved.
    uint32_t count = static_cast<uint32_t>(m_roles.size());
    bool failed = s.SyncCount(count, 10);
    // Only the writer walks this iterator; the reader leaves it unused.
    auto it = roles.begin();
    for (uint32_t i = 0; !failed && i < count; ++i) {
        int32_t role = 0;
        SRole r;
        if (!s.IsReading()) {
            role = it->first;
            r = it->second;
            ++it;
        }
        uint32_t keys = static_cast<uint32_t>(r.keys.size());
        failed = s.SyncInt(0, role) || s.SyncBool(0, r.wheelUp) || s.SyncBool(0, r.wheelDown) ||
                 s.SyncCount(keys, 4);
        auto key = r.keys.begin();
        for (uint32_t k = 0; !failed && k < keys; ++k) {
            // Keys are written in the set's ascending order, and read keys are inserted into a
            // set, so duplicates collapse.
            int32_t value = s.IsReading() ? 0 : *key++;
            failed = s.SyncInt(0, value);
            if (s.IsReading()) r.keys.insert(value);
        }
        // A role number read twice keeps its later entry, and any role number read is added, even
        // one without a default.
        if (s.IsReading()) roles[role] = r;
    }
    s.EndObject();
    // On failure, m_roles stays as it was before the read rather than falling back to the
    // defaults.
    if (s.IsReading() && !failed) m_roles = std::move(read);
    return failed;
}

}  // namespace velmora
