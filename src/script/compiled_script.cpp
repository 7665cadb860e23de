/*
 * Converts a parsed script to and from its compiled binary form. CReader walks the data with a
 * cursor that never passes its end, so counts larger than the data just stop the reading.
 * ReadCompiledScript interns names, copies values into the script's arena and keeps attributes
 * sorted by key. WriteCompiledScript emits each label just before the tag it points at.
 */
#include "script/compiled_script.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

namespace velmora {

namespace {

enum : uint32_t { RECORD_TAG = 0, RECORD_LABEL = 1 };

class CReader {
public:
    explicit CReader(std::string_view data) : m_data(data) {}

    bool AtEnd() const { return m_pos >= m_data.size(); }

    uint32_t U32() {
        // With fewer than four bytes left, the cursor jumps to the end, so AtEnd turns true and
        // this number and every later one read as 0.
        if (m_data.size() - m_pos < 4) {
            m_pos = m_data.size();
            return 0;
        }
        const auto* p = reinterpret_cast<const unsigned char*>(m_data.data() + m_pos);
        m_pos += 4;
        // Least significant byte first: bytes 01 02 00 00 give 0x0201, which is 513.
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }

    // A length-prefixed string and its terminating NUL; a view of the data.
    std::string_view String() {
        const size_t length = U32();
        // A length past the remaining data is cut to what remains.
        const size_t take = std::min(length, m_data.size() - m_pos);
        std::string_view out = m_data.substr(m_pos, take);
        m_pos += take;
        // The byte after the string is taken as its terminator and skipped, unless the data ends
        // first.
        if (m_pos < m_data.size()) ++m_pos;
        return out;
    }

private:
    std::string_view m_data;
    size_t m_pos = 0;
};

void PutU32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

void PutString(std::string& out, std::string_view s) {
    PutU32(out, static_cast<uint32_t>(s.size()));
    out += s;
    out += '\0';
}

}  // namespace

bool IsCompiledScript(std::string_view data) {
    // The loader appends a NUL to the file, so a four-byte file counts too.
    return data.size() >= 4 && data.substr(0, 3) == "KZT" && (data.size() == 4 || data[4] == '\0');
}

CParsedScript ReadCompiledScript(std::string_view data) {
    CParsedScript script;
    script.arena = std::make_shared<CTagArena>(ArenaChunkSize(data.size()));
    CTagArena& arena = *script.arena;
    // Names repeat: each is looked up in the shared table once per script.
    std::unordered_map<std::string, const std::string*, SNameHash, std::equal_to<>> names;
    // Caches InternName per script, so a name repeated on many tags is interned only once.
    auto intern = [&names](std::string_view name) {
        auto it = names.find(name);
        if (it == names.end()) it = names.emplace(std::string(name), InternName(name)).first;
        return it->second;
    };
    std::vector<STagAttribute> items;
    // Skips the five-byte header; shorter data gives an empty reader, a count of 0 and an empty
    // script.
    CReader in(data.size() >= 5 ? data.substr(5) : std::string_view());
    const uint32_t count = in.U32();
    for (uint32_t i = 0; i < count && !in.AtEnd(); ++i) {
        // Every record starts with a kind and a string; kinds other than tag and label are read
        // and dropped.
        const uint32_t kind = in.U32();
        const std::string_view name = in.String();
        if (kind == RECORD_TAG) {
            CScriptBlock block;
            block.SetInternedName(intern(name));
            block.SetLine(static_cast<int>(in.U32()));
            const uint32_t attrs = in.U32();
            items.clear();
            for (uint32_t a = 0; a < attrs && !in.AtEnd(); ++a) {
                const std::string_view key = in.String();
                const std::string_view value = in.String();
                // A binary search keeps items sorted by key as they are inserted.
                auto at = std::lower_bound(items.begin(), items.end(), key,
                                           [](const STagAttribute& item, std::string_view k) {
                                               return std::string_view(item.first) < k;
                                           });
                if (at != items.end() && std::string_view(at->first) == key) continue;  // first value wins
                // The key points at the interned name and the value is copied into the arena, so
                // the tag keeps no view of data.
                items.insert(at, STagAttribute{std::string_view(*intern(key)), arena.Copy(value)});
            }
            block.Attributes() = CTagAttributes::InArena(arena, items);
            script.tags.push_back(std::move(block));
        } else if (kind == RECORD_LABEL) {
            // The label takes the index the next tag will get, so a label after the last tag
            // equals tags.size(); a repeated name keeps the last index.
            script.labels[std::string(name)] = static_cast<unsigned>(script.tags.size());
        }
    }
    return script;
}

std::string WriteCompiledScript(const CParsedScript& script) {
    std::multimap<unsigned, const std::string*> labels;
    // Copying into an ordered map sorts by name, so labels that share an index come out in name
    // order; the multimap's pointers point into sorted, which lives until the function returns.
    std::map<std::string, unsigned> sorted(script.labels.begin(), script.labels.end());
    for (const auto& [name, index] : sorted) labels.emplace(index, &name);

    // These four header bytes plus the NUL below make up the five bytes the reader skips.
    std::string out("KZT\x01", 4);
    out += '\0';
    PutU32(out, static_cast<uint32_t>(script.tags.size() + labels.size()));
    auto putLabels = [&](unsigned index) {
        auto [first, last] = labels.equal_range(index);
        for (auto it = first; it != last; ++it) {
            PutU32(out, RECORD_LABEL);
            PutString(out, *it->second);
        }
    };
    for (size_t i = 0; i < script.tags.size(); ++i) {
        putLabels(static_cast<unsigned>(i));
        const CScriptBlock& tag = script.tags[i];
        PutU32(out, RECORD_TAG);
        PutString(out, tag.GetName());
        PutU32(out, static_cast<uint32_t>(tag.GetLine()));
        PutU32(out, static_cast<uint32_t>(tag.Attributes().size()));
        for (const auto& [key, value] : tag.Attributes()) {
            PutString(out, key);
            PutString(out, value);
        }
    }
    // Labels at (or, in a malformed table, past) the end of the list.
    for (auto it = labels.lower_bound(static_cast<unsigned>(script.tags.size())); it != labels.end(); ++it) {
        PutU32(out, RECORD_LABEL);
        PutString(out, *it->second);
    }
    return out;
}

}  // namespace velmora
