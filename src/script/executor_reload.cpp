// Scripts edited while the game runs: the executor takes the new form and
// keeps its place in it, unless the form is one an editor is still writing.
#include <string>
#include <vector>

#include "script/executor.h"
#include "script/script_loader.h"
#include "script/velmora.h"

namespace velmora {

namespace {

// The label a position stands under (the last one at or before it; empty
// before the first) and its index; labels at the same index are tried in
// name order.
struct SUnderLabel {
    std::string name;
    uint32_t start = 0;
};

SUnderLabel LabelBefore(const CParsedScript& script, uint32_t index) {
    SUnderLabel found;
    bool any = false;
    for (const auto& [name, start] : script.labels) {
        if (start > index) continue;
        if (!any || start > found.start || (start == found.start && name < found.name)) {
            found = {name, start};
            any = true;
        }
    }
    return found;
}

// Where the section of a label ends in a script: the next label's index, or the end.
uint32_t SectionEnd(const CParsedScript& script, uint32_t start) {
    uint32_t end = static_cast<uint32_t>(script.tags.size());
    for (const auto& [name, index] : script.labels)
        if (index > start && index < end) end = index;
    return end;
}

}  // namespace

bool CExecutor::ReloadScript(const std::string& name, std::string& why) {
    why.clear();
    CScriptLoader& scripts = m_engine.Scripts();
    const std::shared_ptr<const CParsedScript> old = scripts.Find(name);
    if (!old) return true;
    std::shared_ptr<CParsedScript> now = scripts.ReadAgain(name);
    if (!now) {
        why = name + m_engine.Text(": 再読み込みできません。読み込み済みのスクリプトで続けます。");
        m_engine.Log(1, why);
        return true;
    }
    // An editor may save in several writes: a form that cannot be the whole
    // file, or that would lose the game's place, waits for the next write.
    std::string refused;
    if (now->endsOpen) refused = "the file ends inside a tag, a quote, a comment or a lua block";
    // Where each position in this script goes: the same distance from the
    // label it stands under while that label's section still reaches so far,
    // else the label's start.
    std::vector<CCaret*> positions;
    if (m_caret.file == name) positions.push_back(&m_caret);
    for (CCaret& frame : m_callStack)
        if (frame.file == name) positions.push_back(&frame);
    std::vector<uint32_t> placed;
    std::vector<std::string> shortened;
    for (const CCaret* caret : positions) {
        if (!refused.empty()) break;
        const SUnderLabel label = LabelBefore(*old, caret->index);
        const uint32_t offset = caret->index - label.start;
        uint32_t start = 0;
        if (!label.name.empty()) {
            auto it = now->labels.find(label.name);
            if (it == now->labels.end()) {
                refused = "the label *" + label.name + " that the game stands under is gone";
                break;
            }
            start = it->second;
        }
        const uint32_t index = start + offset <= SectionEnd(*now, start) ? start + offset : start;
        if (index >= now->tags.size() && caret->index < old->tags.size()) {
            refused = "the game's place under " +
                      (label.name.empty() ? std::string("the start") : "*" + label.name) +
                      " is past the end of the file";
            break;
        }
        placed.push_back(index);
        if (index != start + offset) shortened.push_back(label.name);
    }
    if (!refused.empty()) {
        why = name + " was not reloaded: " + refused +
              "; the game goes on with the form it has until the file is whole";
        m_engine.Log(0, why);
        return true;
    }
    scripts.Take(name, std::move(now));
    for (size_t i = 0; i < positions.size(); ++i) positions[i]->index = placed[i];
    for (const std::string& label : shortened)
        m_engine.Log(0, name + m_engine.Text(": ラベル *") + label + m_engine.Text(" の先頭から続けます。"));
    return false;
}

void CExecutor::ReloadScripts() {
    CScriptLoader& scripts = m_engine.Scripts();
    scripts.Clear();
    std::string name = m_caret.file;
    if (!name.empty()) scripts.Load(name);
    for (const CCaret& caret : m_callStack) {
        name = caret.file;
        if (!name.empty()) scripts.Load(name);
    }
}

}  // namespace velmora
