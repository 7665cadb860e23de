// Scripts edited while the game runs: the executor takes the new form and
// keeps its place in it.
#include <algorithm>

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

bool CExecutor::ReloadScript(const std::string& name) {
    const std::shared_ptr<const CParsedScript> old = m_engine.Scripts().Find(name);
    if (!old) return true;
    if (m_engine.Scripts().Reload(name)) {
        m_engine.Log(1, name + m_engine.Text(": 再読み込みできません。読み込み済みのスクリプトで続けます。"));
        return true;
    }
    const std::shared_ptr<const CParsedScript> now = m_engine.Scripts().Find(name);
    auto place = [&](CCaret& caret) {
        if (caret.file != name) return;
        const SUnderLabel label = LabelBefore(*old, caret.index);
        const uint32_t offset = caret.index - label.start;
        uint32_t start = 0;
        bool labelKept = label.name.empty();
        if (!labelKept) {
            auto it = now->labels.find(label.name);
            labelKept = it != now->labels.end();
            if (labelKept) start = it->second;
        }
        if (labelKept) {
            // Kept under its label while the label's section still reaches it.
            caret.index = start + offset <= SectionEnd(*now, start) ? start + offset : start;
            if (caret.index != start + offset)
                m_engine.Log(0, name + m_engine.Text(": ラベル *") + label.name +
                                    m_engine.Text(" の先頭から続けます。"));
            return;
        }
        // The label is gone: the start of the nearest earlier label that is still there.
        uint32_t best = 0, bestOld = 0;
        std::string bestName;
        for (const auto& [oldName, oldStart] : old->labels) {
            auto it = now->labels.find(oldName);
            if (oldStart > caret.index || it == now->labels.end()) continue;
            if (bestName.empty() || oldStart > bestOld || (oldStart == bestOld && oldName < bestName)) {
                best = it->second;
                bestOld = oldStart;
                bestName = oldName;
            }
        }
        caret.index = best;
        m_engine.Log(
            0, name + m_engine.Text(": ラベル *") + label.name + m_engine.Text(" がなくなりました。") +
                   (bestName.empty()
                        ? m_engine.Text("スクリプトの先頭から続けます。")
                        : m_engine.Text("ラベル *") + bestName + m_engine.Text(" の先頭から続けます。")));
    };
    place(m_caret);
    for (CCaret& frame : m_callStack) place(frame);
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
