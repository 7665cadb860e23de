#include "core/script_block.h"

namespace velmora {

const std::string& CScriptBlock::Get(const std::string& key) const {
    static const std::string empty;
    auto it = m_attributes.find(key);
    return it == m_attributes.end() ? empty : it->second;
}

namespace {
enum : uint32_t { FIELD_KIND = 1, FIELD_LINE = 2, FIELD_NAME = 3 };
}

void CScriptBlock::Serialize(CSerializer& serializer) const {
    serializer.WriteU32Field(FIELD_LINE, static_cast<uint32_t>(m_line));
    serializer.WriteStringField(FIELD_NAME, m_name);
    serializer.WriteStringMap(0, m_attributes);
}

bool CScriptBlock::Deserialize(CSerializer& serializer) {
    int32_t kind = -1;
    const bool textBlock = !serializer.ReadIntField(FIELD_KIND, kind) && kind == 0;
    uint32_t line = 0;
    serializer.ReadU32Field(FIELD_LINE, line);
    m_line = static_cast<int>(line);
    m_name.clear();
    m_attributes.clear();
    if (serializer.ReadStringField(FIELD_NAME, m_name)) return serializer.Failed();
    if (textBlock) {
        m_attributes["data"] = std::move(m_name);
        m_name = "print";
    } else {
        serializer.ReadStringMap(0, m_attributes);
    }
    return serializer.Failed();
}

}  // namespace velmora
