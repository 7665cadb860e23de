/*
 * Runs a tag's handler under a CWatch that checks each attribute read against the tag's table
 * entry, its extensions and, for a var tag, the operation named by its system attribute. Run saves
 * the outer watch and puts it back afterwards, so each nested tag is checked against its own
 * entries. One set shared by all watches keeps each report to a single log line.
 */
#include "script/attribute_check.h"

#include <utility>

#include "core/script_block.h"
#include "script/tag_table.h"
#include "script/velmora.h"

namespace velmora {

class CWatch : public IAttributeWatch {
public:
    CWatch(CVelmora& engine, const CScriptBlock& tag, std::vector<const STagEntry*> entries,
           std::set<std::string>& reported)
        : m_engine(engine), m_tag(tag), m_entries(std::move(entries)), m_reported(reported) {}

    void OnRead(std::string_view key) override {
        // Internal names are the engine's own marks, never a script's.
        if (key.empty() || key[0] == '\x0B') return;
        // An open entry accepts any attribute, so one open entry lets every read pass.
        for (const STagEntry* entry : m_entries)
            if (entry->open || entry->Attribute(key)) return;
        // The set key is the tag name, a space and the key; insert fails on a repeat, so each pair
        // is logged only once.
        if (!m_reported.insert(m_tag.GetName() + " " + std::string(key)).second) return;
        m_engine.LogTag(1, m_tag,
                        "the handler reads the attribute \"" + std::string(key) +
                            "\", which the tag's table does not declare");
    }

private:
    CVelmora& m_engine;
    const CScriptBlock& m_tag;
    std::vector<const STagEntry*> m_entries;
    std::set<std::string>& m_reported;
};

void CAttributeCheck::Run(const CScriptBlock& tag, const STagEntry& entry,
                          const std::vector<const STagEntry*>* extensions, const std::function<void()>& run) {
    std::vector<const STagEntry*> entries{&entry};
    if (extensions) entries.insert(entries.end(), extensions->begin(), extensions->end());
    if (tag.GetName() == "var") {
        // Read unwatched: the operation's name is the var tag's own attribute.
        if (const STagEntry* operation = m_tags.FindVarOperation(std::string_view(tag.Get("system"))))
            entries.push_back(operation);
    }
    CWatch watch(m_engine, tag, std::move(entries), m_reported);
    // The outer tag and watch are saved here and restored after run, so a tag run from this
    // handler does not leave its watch installed.
    const CScriptBlock* outerTag = std::exchange(m_watchedTag, &tag);
    CWatch* outerWatch = std::exchange(m_watch, &watch);
    CScriptBlock::Watch(&tag, &watch);
    run();
    m_watchedTag = outerTag;
    m_watch = outerWatch;
    CScriptBlock::Watch(m_watchedTag, m_watch);
}

}  // namespace velmora
