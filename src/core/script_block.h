// One parsed tag: the unit the executor runs, handlers store and saves record.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/serializer.h"
#include "core/tag_attributes.h"

namespace velmora {

// Internal names begin with a vertical tab so that no script can spell them.
inline constexpr const char* kTagGoto = "\x0Bgoto";
inline constexpr const char* kAttrIndex = "\x0Bindex";

// The one shared copy of a tag or script name. Tags name a few hundred
// distinct tags millions of times, so each name is stored once for the whole
// process and a tag keeps a pointer to it.
const std::string* InternName(std::string_view name);

// Hashes std::string keys and std::string_view lookups alike.
struct SNameHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
};

// Sees the attributes asked of one block on this thread, so that the engine
// can check that a tag's handler reads only what the tag's table declares.
class IAttributeWatch {
public:
    virtual ~IAttributeWatch() = default;
    virtual void OnRead(std::string_view key) = 0;
};

class CScriptBlock;

namespace detail {
extern thread_local const CScriptBlock* t_watchedBlock;
}

// Serialized form: field 2 the line (u32), field 3 the name, then the
// attribute map in sequence. An older form marks text blocks with field 1 = 0
// and keeps the text in the name; reading turns it into print(data=text).
class CScriptBlock : public ISyncable {
public:
    // Attribute name -> raw attribute text; names compare bytewise.
    using CAttributes = CTagAttributes;

    CScriptBlock() = default;
    CScriptBlock(std::string_view name, CAttributes attributes, int line)
        : m_name(InternName(name)), m_attributes(std::move(attributes)), m_line(line) {}

    const std::string& GetName() const { return *m_name; }
    void SetName(std::string_view name) { m_name = InternName(name); }
    // name: a pointer InternName returned.
    void SetInternedName(const std::string* name) { m_name = name; }

    const CAttributes& Attributes() const { return m_attributes; }
    CAttributes& Attributes() { return m_attributes; }
    bool Has(std::string_view key) const {
        if (detail::t_watchedBlock == this) [[unlikely]]
            NoteRead(key);
        return m_attributes.count(key) != 0;
    }
    // The attribute's text, empty when absent.
    CAttributeText Get(std::string_view key) const;
    void Set(std::string_view key, std::string_view value) { m_attributes.Set(key, value); }

    // Script name for blocks built by the engine with a negative line (log lines).
    const std::string& GetSource() const { return *m_source; }
    void SetSource(std::string_view source) { m_source = InternName(source); }

    int GetLine() const { return m_line; }
    void SetLine(int line) { m_line = line; }

    // Reports every Has and Get on block to watch (on this thread) until
    // called again; null ends the watch.
    static void Watch(const CScriptBlock* block, IAttributeWatch* watch);

    bool operator==(const CScriptBlock& other) const {
        // Interned: equal names are the same string.
        return m_name == other.m_name && m_attributes == other.m_attributes && m_source == other.m_source &&
               m_line == other.m_line;
    }

    bool Sync(CSerializer& serializer) override;

private:
    void NoteRead(std::string_view key) const;

    const std::string* m_name = InternName({});
    CAttributes m_attributes;
    const std::string* m_source = InternName({});
    int m_line = 0;
};

// One script file as the executor sees it: the flat tag list and the labels.
struct CParsedScript {
    // Holds the attributes of the tags read from the file; they view it.
    std::shared_ptr<CTagArena> arena;
    std::vector<CScriptBlock> tags;
    // Label -> index of the tag that follows it (may equal tags.size()).
    std::unordered_map<std::string, unsigned> labels;
    // "(line): message", in the engine charset.
    std::vector<std::string> warnings;
    // The text ended inside a tag, a quote, a comment or a lua block: a file
    // that may still be being written.
    bool endsOpen = false;
};

}  // namespace velmora
