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

void CScriptBlock::Serialize(CSerializer& serializer) const {
    serializer.WriteU32Field(FIELD_LINE, static_cast<uint32_t>(m_line));
    serializer.WriteStringField(FIELD_NAME, *m_name);
    serializer.WriteStringMap(0, m_attributes.ToMap());
}

bool CScriptBlock::Deserialize(CSerializer& serializer) {
    int32_t kind = -1;
    const bool textBlock = !serializer.ReadIntField(FIELD_KIND, kind) && kind == 0;
    uint32_t line = 0;
    serializer.ReadU32Field(FIELD_LINE, line);
    m_line = static_cast<int>(line);
    m_name = InternName({});
    m_attributes.clear();
    std::string name;
    if (serializer.ReadStringField(FIELD_NAME, name)) return serializer.Failed();
    if (textBlock) {
        m_attributes.Set("data", name);
        m_name = InternName("print");
    } else {
        m_name = InternName(name);
        std::map<std::string, std::string> attributes;
        serializer.ReadStringMap(0, attributes);
        m_attributes = CAttributes(attributes);
    }
    return serializer.Failed();
}

}  // namespace velmora
