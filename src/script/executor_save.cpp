// The executor's part of a slot save: the position and the call stack (each
// with a copy of the tag it stands at, so a load can tell whether the script
// changed), the macro files, the debug settings, the event and key handlers,
// the key configuration and the variables; and the repair of saved positions
// against the scripts as they are now.
#include <string>

#include "core/serializer.h"
#include "input/key_config.h"
#include "script/engine_log.h"
#include "script/executor.h"
#include "script/script_loader.h"
#include "script/slot_keys.h"
#include "script/tag_table.h"
#include "script/velmora.h"
#include "script/velmora_variables.h"

namespace velmora {

namespace {

// The stored event handlers and their keys.
constexpr struct {
    const char* event;
    ESlotKey key;
} kEventKeys[] = {
    {"automodein", ESlotKey::ON_AUTO_MODE_IN},
    {"automodeout", ESlotKey::ON_AUTO_MODE_OUT},
    {"commandskipin", ESlotKey::ON_COMMAND_SKIP_IN},
    {"commandskipout", ESlotKey::ON_COMMAND_SKIP_OUT},
    {"controlskipin", ESlotKey::ON_CONTROL_SKIP_IN},
    {"controlskipout", ESlotKey::ON_CONTROL_SKIP_OUT},
    {"hidein", ESlotKey::ON_HIDE_IN},
    {"hideout", ESlotKey::ON_HIDE_OUT},
    {"backlogin", ESlotKey::ON_BACKLOG_IN},
    {"backlogout", ESlotKey::ON_BACKLOG_OUT},
    {"windowbutton", ESlotKey::ON_WINDOW_BUTTON},
    {"dirchg", ESlotKey::ON_DIRCHG},
};

// Key handlers by key: a count, then per handler its key and its tag. A
// reader adds what it reads to the handlers there are.
void SyncHandlerMap(CSerializer& s, ESlotKey key, std::map<int, CScriptBlock>& handlers) {
    if (!s.BeginObject(KeyOf(key))) return;
    const bool reading = s.IsReading();
    uint32_t count = static_cast<uint32_t>(handlers.size());
    if (!s.SyncCount(count, 16)) {
        auto it = handlers.begin();
        for (uint32_t i = 0; i < count; ++i) {
            int32_t index = reading ? 0 : it->first;
            CScriptBlock read;
            CScriptBlock& handler = reading ? read : (it++)->second;
            if (s.SyncInt(0, index) || s.SyncObject(0, handler)) break;
            if (reading) handlers[index] = std::move(read);
        }
    }
    s.EndObject();
}

// Equal as a load compares them: line, name and every attribute.
bool SameTag(const CScriptBlock& a, const CScriptBlock& b) {
    return a.GetLine() == b.GetLine() && a.GetName() == b.GetName() && a.Attributes() == b.Attributes();
}

}  // namespace

void CExecutor::RefreshSavedTag(CCaret& caret) const {
    auto script = m_engine.Scripts().Find(caret.file);
    if (script && caret.index < script->tags.size())
        caret.pending = script->tags[caret.index];
    else
        caret.pending = CScriptBlock();
}

bool CExecutor::SyncSavedPosition(CSerializer& s, CCaret& caret, std::deque<CCaret>& stack) {
    if (s.IsReading() && !s.HasField(KeyOf(ESlotKey::POSITION))) return true;
    if (s.SyncObject(KeyOf(ESlotKey::POSITION), caret)) return true;
    if (s.BeginObject(KeyOf(ESlotKey::CALL_STACK))) {
        s.SyncList(stack, 8, [&s](CCaret& frame) { return s.SyncObject(0, frame); });
        s.EndObject();
    }
    return s.Failed();
}

bool CExecutor::Sync(CSerializer& s) {
    const bool reading = s.IsReading();
    if (!reading) {
        RefreshSavedTag(m_caret);
        for (CCaret& frame : m_callStack) RefreshSavedTag(frame);
    }
    std::vector<std::string> macroFiles = m_engine.Tags().MacroFiles();
    if (!s.SyncStringList(KeyOf(ESlotKey::MACRO_FILES), macroFiles) && reading)
        m_engine.Tags().SetMacroFiles(std::move(macroFiles));
    // A reader takes the position and the call stack last, once all is read.
    CCaret readCaret;
    std::deque<CCaret> readStack;
    if (SyncSavedPosition(s, reading ? readCaret : m_caret, reading ? readStack : m_callStack)) return true;
    int32_t mode = m_engine.EngineLog().Mode(), level = m_engine.EngineLog().Level();
    const bool hasMode = s.HasField(KeyOf(ESlotKey::DEBUG_MODE));
    if (!s.SyncInt(KeyOf(ESlotKey::DEBUG_MODE), mode) && reading && hasMode)
        m_engine.EngineLog().SetMode(mode);
    const bool hasLevel = s.HasField(KeyOf(ESlotKey::DEBUG_LEVEL));
    if (!s.SyncInt(KeyOf(ESlotKey::DEBUG_LEVEL), level) && reading && hasLevel)
        m_engine.EngineLog().SetLevel(level);
    for (const auto& entry : kEventKeys) {
        auto it = m_eventHandlers.find(entry.event);
        if (reading ? !s.HasField(KeyOf(entry.key)) : it == m_eventHandlers.end()) continue;
        CScriptBlock handler = reading ? CScriptBlock() : it->second;
        if (!s.SyncObject(KeyOf(entry.key), handler) && reading && !handler.GetName().empty())
            m_eventHandlers[entry.event] = std::move(handler);
    }
    SyncHandlerMap(s, ESlotKey::KEY_HANDLERS, m_keyHandlers);
    SyncHandlerMap(s, ESlotKey::REPEAT_KEY_HANDLERS, m_repeatKeyHandlers);
    s.SyncObject(KeyOf(ESlotKey::KEY_CONFIG), m_engine.KeyConfig());
    s.SyncObject(KeyOf(ESlotKey::VARIABLES), m_engine.Variables());
    if (!reading) return false;
    m_caret = std::move(readCaret);
    m_callStack = std::move(readStack);
    return s.Failed();
}

void CExecutor::RepairPosition(CCaret& caret) {
    if (caret.file.empty()) return;
    std::string name = caret.file;
    if (m_engine.Scripts().Load(name)) return;
    auto script = m_engine.Scripts().Find(name);
    if (!script) return;
    if (caret.index < script->tags.size() && SameTag(script->tags[caret.index], caret.pending)) return;
    // A position past the end with nothing saved there is the end of the script.
    if (caret.index >= script->tags.size() && caret.pending.GetName().empty()) return;
    for (size_t i = 0; i < script->tags.size(); ++i) {
        if (!SameTag(script->tags[i], caret.pending)) continue;
        m_engine.Log(1, m_engine.Text("ロードデータを自己修復しました file:") + caret.file +
                            " index:" + std::to_string(caret.index) + "->" + std::to_string(i));
        caret.index = static_cast<uint32_t>(i);
        return;
    }
    m_engine.Log(1, m_engine.Text("ロードデータの自己修復に失敗しました file:") + caret.file +
                        " index:" + std::to_string(caret.index));
}

void CExecutor::RepairPositions() {
    for (CCaret& frame : m_callStack) RepairPosition(frame);
    RepairPosition(m_caret);
}

}  // namespace velmora
