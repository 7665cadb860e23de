// The check that every attribute a tag's handler reads is declared in the
// tag's table (or the table of the var operation or tag extension that runs
// with it), so that the reference and lint built from the tables miss
// nothing. Each undeclared read is logged once per tag and attribute.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace velmora {

class CScriptBlock;
class CTagTable;
class CVelmora;
struct STagEntry;

class CAttributeCheck {
public:
    CAttributeCheck(CVelmora& engine, const CTagTable& tags) : m_engine(engine), m_tags(tags) {}
    // Runs run while watching what is read of tag.
    void Run(const CScriptBlock& tag, const STagEntry& entry, const std::vector<const STagEntry*>* extensions,
             const std::function<void()>& run);
    // "tag attribute" of every undeclared read so far.
    const std::set<std::string>& Reported() const { return m_reported; }

private:
    CVelmora& m_engine;
    const CTagTable& m_tags;
    std::set<std::string> m_reported;
    // The watch of the tag being run, to restore after a tag it runs.
    const CScriptBlock* m_watchedTag = nullptr;
    class CWatch* m_watch = nullptr;
};

}  // namespace velmora
