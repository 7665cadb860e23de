// The executor's part of a slot save: the position and the call stack (each
// with a copy of the tag it stands at, so a load can tell whether the script
// changed), the macro files, the debug settings, the event and key handlers,
// the key configuration and the variables; and the repair of saved positions
// against the scripts as they are now.
#include <string>

#include "core/serializer.h"
#include "input/key_config.h"
#include "script/engine_log.h"
#include "script/script_loader.h"
#include "script/tag_table.h"
#include "script/velmora.h"
#include "script/velmora_variables.h"

namespace velmora {

namespace {

// Field keys for each part of the executor state; a load seeks each part by the same number, so
// the numbers of a save and a load must match.
enum : uint32_t {
    KEY_POSITION = 3,
    KEY_CALL_STACK = 4,
    KEY_DEBUG_MODE = 9,
    KEY_VARIABLES = 30,
    KEY_MACRO_FILES = 36,
    KEY_DEBUG_LEVEL = 39,
    KEY_KEY_HANDLERS = 56,
    KEY_KEY_CONFIG = 65,
    KEY_REPEAT_KEY_HANDLERS = 78,
};

// The stored event handlers and their keys.
constexpr struct {
    // Name the handler is stored under in m_eventHandlers.
    const char* event;
    uint32_t key;
} kEventKeys[] = {
    {"automodein", 40},    {"automodeout", 41},    {"commandskipin", 42}, {"commandskipout", 43},
    {"controlskipin", 44}, {"controlskipout", 45}, {"hidein", 46},        {"hideout", 47},
    {"backlogin", 48},     {"backlogout", 49},     {"windowbutton", 77},  {"dirchg", 33},
};

// Writes one field holding the entry count and then each index and handler in turn, in ascending
// index order as std::map iterates.
void WriteHandlerMap(CSerializer& s, uint32_t key, const std::map<int, CScriptBlock>& handlers) {
    s.BeginField(key, true);
    s.WriteU32(static_cast<uint32_t>(handlers.size()));
    for (const auto& [index, handler] : handlers) {
        s.WriteInt(index);
        s.WriteObject(0, handler);
    }
    s.EndObject();
}

// A missing field leaves handlers untouched. Read entries are merged into the existing map, and an
// entry that fails to read stops the loop but keeps the ones before it. EndObject runs even after
// such a break, so the field is still closed.
void ReadHandlerMap(CSerializer& s, uint32_t key, std::map<int, CScriptBlock>& handlers) {
    if (s.SeekField(key, true)) return;
    uint32_t count = 0;
    if (!s.ReadCount(count, 16)) {
        for (uint32_t i = 0; i < count; ++i) {
            int32_t index = 0;
            CScriptBlock handler;
            if (s.ReadInt(index) || s.ReadObject(0, handler)) break;
            handlers[index] = std::move(handler);
        }
    }
    s.EndObject();
}

// Equal as a load compares them: line, name and every attribute.
bool SameTag(const CScriptBlock& a, const CScriptBlock& b) {
    return a.GetLine() == b.GetLine() && a.GetName() == b.GetName() && a.Attributes() == b.Attributes();
}

}  // namespace

// An unknown script or an index past the end stores an empty block, which RepairPosition later
// reads as the end of the script.
void CVelmora::RefreshSavedTag(CCaret& caret) const {
    auto script = m_scripts->Find(caret.file);
    if (script && caret.index < script->tags.size())
        caret.pending = script->tags[caret.index];
    else
        caret.pending = CScriptBlock();
}

// The saved tag copies are refreshed before anything is written, so each one matches the script as
// it is at save time.
void CVelmora::SaveExecutor(CSerializer& s) {
    RefreshSavedTag(m_caret);
    for (CCaret& frame : m_callStack) RefreshSavedTag(frame);
    s.WriteStringList(KEY_MACRO_FILES, m_tagTable->MacroFiles());
    s.WriteObject(KEY_POSITION, m_caret);
    s.BeginField(KEY_CALL_STACK, true);
    s.WriteU32(static_cast<uint32_t>(m_callStack.size()));
    for (const CCaret& frame : m_callStack) s.WriteObject(0, frame);
    s.EndObject();
    s.WriteIntField(KEY_DEBUG_MODE, m_log->Mode());
    s.WriteIntField(KEY_DEBUG_LEVEL, m_log->Level());
    // Only events that have a handler are written; an unset event leaves no field.
    for (const auto& entry : kEventKeys) {
        auto it = m_eventHandlers.find(entry.event);
        if (it != m_eventHandlers.end()) s.WriteObject(entry.key, it->second);
    }
    WriteHandlerMap(s, KEY_KEY_HANDLERS, m_keyHandlers);
    WriteHandlerMap(s, KEY_REPEAT_KEY_HANDLERS, m_repeatKeyHandlers);
    s.WriteObject(KEY_KEY_CONFIG, *m_keyConfig);
    s.WriteObject(KEY_VARIABLES, *m_variables);
}

// Returns true only when the position itself cannot be read. A missing call-stack field leaves
// stack empty, and a frame that fails to read ends the stack at the frames read before it.
bool CVelmora::ReadSavedPosition(CSerializer& s, CCaret& caret, std::deque<CCaret>& stack) {
    if (s.ReadObject(KEY_POSITION, caret)) return true;
    if (!s.SeekField(KEY_CALL_STACK, true)) {
        uint32_t count = 0;
        if (!s.ReadCount(count, 8)) {
            for (uint32_t i = 0; i < count; ++i) {
                CCaret frame;
                if (s.ReadObject(0, frame)) break;
                stack.push_back(std::move(frame));
            }
        }
        s.EndObject();
    }
    return s.Failed();
}

// Position and stack are read into locals and moved in only at the end, so a failed position read
// returns before any executor state has changed. Later parts are applied one by one, so a failure
// after the position can leave some of them loaded.
bool CVelmora::LoadExecutor(CSerializer& s) {
    CCaret caret;
    std::deque<CCaret> stack;
    if (ReadSavedPosition(s, caret, stack)) return true;
    std::vector<std::string> macros;
    if (!s.ReadStringList(KEY_MACRO_FILES, macros)) m_tagTable->SetMacroFiles(std::move(macros));
    int32_t value = 0;
    if (!s.ReadIntField(KEY_DEBUG_MODE, value)) m_log->SetMode(value);
    if (!s.ReadIntField(KEY_DEBUG_LEVEL, value)) m_log->SetLevel(value);
    for (const auto& entry : kEventKeys) {
        CScriptBlock handler;
        // A handler read with an empty name is skipped, so the handler already set for that event
        // stays.
        if (!s.ReadObject(entry.key, handler) && !handler.GetName().empty())
            m_eventHandlers[entry.event] = handler;
    }
    ReadHandlerMap(s, KEY_KEY_HANDLERS, m_keyHandlers);
    ReadHandlerMap(s, KEY_REPEAT_KEY_HANDLERS, m_repeatKeyHandlers);
    s.ReadObject(KEY_KEY_CONFIG, *m_keyConfig);
    s.ReadObject(KEY_VARIABLES, *m_variables);
    m_caret = std::move(caret);
    m_callStack = std::move(stack);
    return s.Failed();
}

void CVelmora::RepairPosition(CCaret& caret) {
    if (caret.file.empty()) return;
    std::string name = caret.file;
    if (m_scripts->Load(name)) return;
    auto script = m_scripts->Find(name);
    if (!script) return;
    if (caret.index < script->tags.size() && SameTag(script->tags[caret.index], caret.pending)) return;
    // A position past the end with nothing saved there is the end of the script.
    if (caret.index >= script->tags.size() && caret.pending.GetName().empty()) return;
    for (size_t i = 0; i < script->tags.size(); ++i) {
        if (!SameTag(script->tags[i], caret.pending)) continue;
        Log(1, Text("ロードデータを自己修復しました file:") + caret.file +
                   " index:" + std::to_string(caret.index) + "->" + std::to_string(i));
        caret.index = static_cast<uint32_t>(i);
        return;
    }
    Log(1, Text("ロードデータの自己修復に失敗しました file:") + caret.file +
               " index:" + std::to_string(caret.index));
}

// Call-stack frames are repaired first, then the current position.
void CVelmora::RepairPositions() {
    for (CCaret& frame : m_callStack) RepairPosition(frame);
    RepairPosition(m_caret);
}

}  // namespace velmora
