// Scripts edited while the game runs: the executor takes the new form and
// keeps its place in it.
#include <algorithm>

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

bool CVelmora::ReloadScript(const std::string& name) {
    const std::shared_ptr<const CParsedScript> old = m_scripts->Find(name);
    if (!old) return true;
    if (m_scripts->Reload(name)) {
        Log(1, name + Text(": 再読み込みできません。読み込み済みのスクリプトで続けます。"));
        return true;
    }
    const std::shared_ptr<const CParsedScript> now = m_scripts->Find(name);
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
                Log(0, name + Text(": ラベル *") + label.name + Text(" の先頭から続けます。"));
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
        Log(0, name + Text(": ラベル *") + label.name + Text(" がなくなりました。") +
                   (bestName.empty() ? Text("スクリプトの先頭から続けます。")
                                     : Text("ラベル *") + bestName + Text(" の先頭から続けます。")));
    };
    place(m_caret);
    for (CCaret& frame : m_callStack) place(frame);
    return false;
}

}  // namespace velmora
