/*
 * Keeps one pooled copy of each name, reports attribute reads to a per-thread watch, and saves
 * tags. Sync writes the line, the name and the attribute map in that order, and it reads both that
 * form and the older text-block form.
 */
#include "core/script_block.h"

#include <mutex>
#include <unordered_set>

namespace velmora {

const std::string* InternName(std::string_view name) {
    static const std::string* const empty = new std::string;
    if (name.empty()) return empty;
    // Never freed: blocks may outlive every other static.
    static auto* names = new std::unordered_set<std::string, SNameHash, std::equal_to<>>;
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    auto it = names->find(name);
    // Elements of an unordered_set keep their address across rehashes, so returned pointers stay
    // valid as the set grows. The mutex covers concurrent lookups and inserts.
    if (it == names->end()) it = names->emplace(name).first;
    return &*it;
}

namespace detail {
thread_local const CScriptBlock* t_watchedBlock = nullptr;
}

namespace {
thread_local IAttributeWatch* t_watch = nullptr;
}

void CScriptBlock::Watch(const CScriptBlock* block, IAttributeWatch* watch) {
    // The block pointer is cleared together with the watch, so the check in Has and Get alone
    // decides whether t_watch is used.
    detail::t_watchedBlock = watch ? block : nullptr;
    t_watch = watch;
}

void CScriptBlock::NoteRead(std::string_view key) const {
    t_watch->OnRead(key);
}

CAttributeText CScriptBlock::Get(std::string_view key) const {
    if (detail::t_watchedBlock == this) [[unlikely]]
        NoteRead(key);
    auto it = m_attributes.find(key);
    return it == m_attributes.end() ? CAttributeText("") : it->second;
}

namespace {
enum : uint32_t { FIELD_KIND = 1, FIELD_LINE = 2, FIELD_NAME = 3 };
}

bool CScriptBlock::Sync(CSerializer& serializer) {
    const bool reading = serializer.IsReading();
    // Kind 0 marks a text block, whose name field holds its text; it is
    // never written.
    int32_t kind = -1;
    if (reading) serializer.SyncInt(FIELD_KIND, kind);
    uint32_t line = reading ? 0 : static_cast<uint32_t>(m_line);
    std::string name = reading ? std::string() : *m_name;
    std::map<std::string, std::string> attributes;
    if (!reading) attributes = m_attributes.ToMap();
    serializer.SyncU32(FIELD_LINE, line);
    // Checked before the name is read. When writing it is always true; when reading it says
    // whether the record has a name.
    const bool named = serializer.HasField(FIELD_NAME);
    serializer.SyncString(FIELD_NAME, name);
    // Key 0 reads in sequence from where the name ended, so the map must directly follow the name.
    if (named && kind != 0) serializer.SyncStringMap(0, attributes);
    if (!reading) return false;
    m_line = static_cast<int>(line);
    m_name = InternName({});
    m_attributes.clear();
    // A record with no name loads as an empty block without failing.
    if (!named || serializer.Failed()) return serializer.Failed();
    if (kind == 0) {
        m_attributes.Set("data", name);
        m_name = InternName("print");
    } else {
        m_name = InternName(name);
        m_attributes = CAttributes(attributes);
    }
    return false;
}

}  // namespace velmora
