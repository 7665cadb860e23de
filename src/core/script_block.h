// One parsed tag: the unit the executor runs, handlers store and saves record.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/serializer.h"

namespace velmora {

// Internal names begin with a vertical tab so that no script can spell them.
inline constexpr const char* kTagGoto = "\x0Bgoto";
inline constexpr const char* kAttrIndex = "\x0Bindex";

// Serialized form: field 2 the line (u32), field 3 the name, then the
// attribute map in sequence. An older form marks text blocks with field 1 = 0
// and keeps the text in the name; reading turns it into print(data=text).
class CScriptBlock : public ISerializable {
public:
    // Attribute name -> raw attribute text; names compare bytewise.
    using CAttributes = std::map<std::string, std::string>;

    CScriptBlock() = default;
    CScriptBlock(std::string name, CAttributes attributes, int line)
        : m_name(std::move(name)), m_attributes(std::move(attributes)), m_line(line) {}

    const std::string& GetName() const { return m_name; }
    void SetName(std::string name) { m_name = std::move(name); }

    const CAttributes& Attributes() const { return m_attributes; }
    CAttributes& Attributes() { return m_attributes; }
    bool Has(const std::string& key) const { return m_attributes.count(key) != 0; }
    // The attribute's text, empty when absent.
    const std::string& Get(const std::string& key) const;
    void Set(const std::string& key, std::string value) { m_attributes[key] = std::move(value); }

    // Script name for blocks built by the engine with a negative line (log lines).
    const std::string& GetSource() const { return m_source; }
    void SetSource(std::string source) { m_source = std::move(source); }

    int GetLine() const { return m_line; }
    void SetLine(int line) { m_line = line; }

    bool operator==(const CScriptBlock& other) const {
        return m_name == other.m_name && m_attributes == other.m_attributes && m_source == other.m_source &&
               m_line == other.m_line;
    }

    void Serialize(CSerializer& serializer) const override;
    bool Deserialize(CSerializer& serializer) override;

private:
    std::string m_name;
    CAttributes m_attributes;
    std::string m_source;
    int m_line = 0;
};

// One script file as the executor sees it: the flat tag list and the labels.
struct CParsedScript {
    std::vector<CScriptBlock> tags;
    // Label -> index of the tag that follows it (may equal tags.size()).
    std::unordered_map<std::string, unsigned> labels;
    // "(line): message", in the engine charset.
    std::vector<std::string> warnings;
};

}  // namespace velmora
