#include "save/module/save_module.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <filesystem>
#include <vector>

#include "core/charset.h"
#include "core/native_path.h"
#include "core/serializer.h"
#include "display/stage.h"
#include "files/native_file.h"
#include "save/save_container.h"
#include "script/engine_events.h"
#include "script/engine_log.h"
#include "script/engine_services.h"
#include "script/play_modes.h"
#include "script/slot_keys.h"
#include "script/tag_call.h"
#include "script/velmora.h"
#include "script/velmora_variables.h"

namespace velmora {

namespace {

const char* const kAutoSaveFile = "autosave.dat";
const char* const kGlobalFile = "saveg.dat";
const char* const kSystemFile = "system.dat";
const char* const kCannotWrite = "セーブデータを書き込めませんでした。";
const char* const kCannotLoad = "セーブデータを読み込めませんでした。";
const char* const kDamaged = "壊れているか、このエンジンのセーブデータではありません";
const char* const kKeptAside = "セーブデータが壊れているため読み込まず、別名で残しました。";

int KindIndex(char kind) {
    return kind == CSaveContainer::KIND_SLOT ? 0 : kind == CSaveContainer::KIND_GLOBAL ? 1 : 2;
}

}  // namespace

struct CSaveModule::STags {
    using TCall = TTagCall<CSaveModule>;

    static void Save(const TCall& c) {
        std::string why;
        const std::string& file = c.Text("file");
        // Without a name no slot is written; the global files still are when dirty.
        if (file.empty()) Fail(c, kCannotWrite, c.engine.Text("file の指定が必要です"));
        if (c.state.SaveFile(file, false, why)) Fail(c, kCannotWrite, why);
    }

    static void Load(const TCall& c) {
        CSaveModule& self = c.state;
        std::string why;
        // With a transition the loaded scene waits on the back page for it.
        self.m_keepBackPage = c.Has("type");
        const bool failed = self.LoadFile(true, c.Text("file"), why);
        self.m_keepBackPage = false;
        if (failed) {
            if (!why.empty()) Fail(c, kCannotLoad, why);
            return;
        }
        if (c.Has("type")) {
            CScriptBlock transition = c.tag;
            transition.SetName("trans");
            c.engine.RunTag(transition, false);
        }
    }

    static void AutoSaveTag(const TCall& c) {
        const std::string& allow = c.Text("allow");
        if (allow == "0" || allow == "1" || allow == "2") c.state.m_autoSaveMode = allow[0] - '0';
    }

    // The script hears of the failure in s.result, as unison reports.
    static void Fail(const TCall& c, const char* message, const std::string& why) {
        const std::string text = c.engine.Text(message) + "(" + why + ")";
        c.LogText(1, text);
        c.engine.Variables().SetString("s.result", text);
    }

    static const TTagRow<CSaveModule> kTable[];
};

using T = EAttributeType;

// clang-format off
const TTagRow<CSaveModule> CSaveModule::STags::kTable[] = {
    {"save", STags::Save, "saves the game to a file of the save folder",
     {{"file", T::TEXT, "", "the save file's name"}}},
    // With type, the same tag runs as trans: its transition attributes are trans's.
    {"load", STags::Load, "loads a saved game, shown through a transition when type is given",
     {{"file", T::TEXT, "", "the save file's name"},
      {"type", T::TEXT, "", "the transition, as trans's type; missing: the loaded scene shows at once"},
      {"time", T::INT, "0", "the transition's length in milliseconds"},
      {"rule", T::FILE, "", "the rule image of type 2"},
      {"vague", T::INT, "0", "the softness of type 2's edge, 0 to 255"},
      {"input", T::TEXT, "", "0: the player cannot cut the transition short; 2: only while skipping"}}},
    {"autosave", STags::AutoSaveTag, "sets when the game saves itself to autosave.dat",
     {{"allow", T::TEXT, "",
       "0 off; 1 writes autosave.dat when the game ends; 2 also at the end of every click wait"}}},
};
// clang-format on

CSaveModule::CSaveModule(CVelmora& engine, std::shared_ptr<ISaveFileOps> ops)
    : m_engine(engine), m_ops(std::move(ops)) {}

CSaveModule::~CSaveModule() {
    m_engine.Services().Withdraw<ISaveData>(this);
}

CModuleDescriptor CSaveModule::Describe() {
    return std::move(CModuleDescriptor("save").Tags(*this, TTagTable<CSaveModule>(STags::kTable)));
}

void CSaveModule::Connect(CEngineServices& services, CEngineEvents&) {
    services.Offer<ISaveData>(this);
}

void CSaveModule::Reset(bool) {
    m_autoSaveMode = 0;
}

bool CSaveModule::SyncSlot(CSerializer& serializer) {
    return serializer.SyncInt(KeyOf(ESlotKey::AUTO_SAVE_MODE), m_autoSaveMode);
}

// ---- Files

bool CSaveModule::PathOf(const std::string& name, bool reading, std::string& path, std::string& why) const {
    const int charset = GetEngineCharset();
    const std::string normal = NormalizeSeparators(name, charset);
    if (!SaveFolderPath(m_engine.Context().Config(), normal, charset, EWriteBase::SAVE_FOLDER, path))
        return false;
    // "name: why", without the note's parentheses.
    const std::string note = OutsideSaveFolderNote(normal, charset, reading);
    why = note.substr(1, note.size() - 2);
    return true;
}

bool CSaveModule::WriteFile(const std::string& name, char kind, const CMemory& data, std::string& why) {
    std::string path;
    if (PathOf(name, false, path, why)) return true;
    std::vector<uint8_t> bytes;
    if (CSaveContainer::Encode(kind, data, bytes)) {
        why = name + ": zlib";
        return true;
    }
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    std::string reason;
    if (WriteSaveFile(*m_ops, path, bytes, reason)) {
        why = name + ": " + reason;
        return true;
    }
    size_t& largest = m_largest[KindIndex(kind)];
    while (largest < data.Size()) largest = largest ? largest * 2 : 4096;
    return false;
}

bool CSaveModule::WriteGlobals(std::string& why) {
    CVelmoraVariables& variables = m_engine.Variables();
    CSerializer global(CSerializer::LAYOUT_0, m_largest[1]);
    m_engine.PlayModes().SyncReadRecord(global);
    variables.SyncNamespace(global, "g.");
    if (WriteFile(kGlobalFile, CSaveContainer::KIND_GLOBAL, global.Finish(), why)) return true;
    variables.SetGlobalChanged(false);
    CSerializer system(CSerializer::LAYOUT_0, m_largest[2]);
    variables.SyncNamespace(system, "s.");
    return WriteFile(kSystemFile, CSaveContainer::KIND_SYSTEM, system.Finish(), why);
}

bool CSaveModule::SaveFile(const std::string& name, bool writeGlobals, std::string& why) {
    bool failed = false;
    if (!name.empty()) {
        m_engine.Events().Emit(EEngineEvent::SAVE, name);
        failed = WriteFile(name, CSaveContainer::KIND_SLOT, SaveSlot(), why);
    }
    if (writeGlobals || m_engine.Variables().IsGlobalChanged()) {
        std::string globalWhy;
        if (WriteGlobals(globalWhy)) {
            if (!failed) why = globalWhy;
            failed = true;
        }
    }
    return failed;
}

bool CSaveModule::LoadFile(bool saveGlobalsFirst, const std::string& name, std::string& why) {
    why.clear();
    if (saveGlobalsFirst) {
        std::string globalWhy;
        if (SaveFile("", true, globalWhy))
            m_engine.Log(1, m_engine.Text(kCannotWrite) + "(" + globalWhy + ")");
    }
    std::string path;
    if (PathOf(name, true, path, why)) return true;
    struct stat st;
    if (stat(path.c_str(), &st) != 0 && errno == ENOENT) return true;  // no such save: nothing happens
    std::string bytes, reason;
    if (ReadNativeFile(path, bytes, reason)) {
        why = name + ": " + reason;
        return true;
    }
    CSaveContainer::SContent content;
    if (CSaveContainer::Decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), content)) {
        why = name + ": " + m_engine.Text(kDamaged);
        return true;
    }
    const bool failed = content.kind == CSaveContainer::KIND_SLOT
                            ? Restore(content.data, content.layout)
                            : ApplyGlobal(content.kind, content.data, content.layout);
    if (failed) {
        why = name + ": " + m_engine.Text(kDamaged);
        return true;
    }
    m_engine.Events().Emit(EEngineEvent::LOAD, name);
    return false;
}

bool CSaveModule::ApplyGlobal(char kind, const CMemory& data, int layout) {
    CSerializer s(data, layout);
    if (s.Failed()) return true;
    CVelmoraVariables& variables = m_engine.Variables();
    // The read record, then the variables; each is taken whole or not at all.
    if (kind == CSaveContainer::KIND_GLOBAL)
        return m_engine.PlayModes().SyncReadRecord(s) || variables.SyncNamespace(s, "g.");
    if (kind == CSaveContainer::KIND_SYSTEM) return variables.SyncNamespace(s, "s.");
    return true;
}

void CSaveModule::KeepAside(const std::string& name, const std::string& path) {
    const std::string aside = path + ".broken";
    if (std::rename(path.c_str(), aside.c_str()) == 0)
        m_engine.Log(1, m_engine.Text(kKeptAside) + "(" + name + " -> " + name + ".broken)");
    else
        m_engine.Log(1, m_engine.Text(kKeptAside) + "(" + name + ": " + std::strerror(errno) + ")");
}

void CSaveModule::ReadGlobalFile(const char* name, char kind) {
    std::string path, why;
    if (PathOf(name, true, path, why)) return;
    struct stat st;
    if (stat(path.c_str(), &st) != 0 && errno == ENOENT) return;
    std::string bytes, reason;
    if (ReadNativeFile(path, bytes, reason)) {
        // Unreadable now is not damaged: the file stays for the next start.
        m_engine.Log(1, m_engine.Text(kCannotLoad) + "(" + std::string(name) + ": " + reason + ")");
        return;
    }
    CSaveContainer::SContent content;
    if (CSaveContainer::Decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), content) ||
        content.kind != kind || ApplyGlobal(kind, content.data, content.layout)) {
        KeepAside(name, path);
    }
}

void CSaveModule::LoadGlobals() {
    ReadGlobalFile(kGlobalFile, CSaveContainer::KIND_GLOBAL);
    ReadGlobalFile(kSystemFile, CSaveContainer::KIND_SYSTEM);
    // What was just read is what the files hold.
    m_engine.Variables().SetGlobalChanged(false);
}

void CSaveModule::SaveGlobals() {
    std::string why;
    if (SaveFile("", true, why)) m_engine.Log(1, m_engine.Text(kCannotWrite) + "(" + why + ")");
}

void CSaveModule::AutoSave() {
    std::string why;
    if (SaveFile(m_autoSaveMode != 0 ? kAutoSaveFile : "", true, why))
        m_engine.Log(1, m_engine.Text(kCannotWrite) + "(" + why + ")");
}

void CSaveModule::AutoSaveCheck(bool skipping) {
    std::string why;
    if (SaveFile(m_autoSaveMode == 2 && !skipping ? kAutoSaveFile : "", false, why))
        m_engine.Log(1, m_engine.Text(kCannotWrite) + "(" + why + ")");
}

void CSaveModule::Reload() {
    const CMemory data = SaveSlot();
    if (Restore(data, CSerializer::LAYOUT_0))
        m_engine.Log(1, m_engine.Text(kCannotLoad) + "(" + m_engine.Text(kDamaged) + ")");
}

// ---- The slot

std::vector<IEngineModule*> CSaveModule::SceneModules() const {
    std::vector<IEngineModule*> modules;
    for (const auto& module : m_engine.Modules())
        if (module->ReplayOrder() != IEngineModule::kNoScene) modules.push_back(module.get());
    std::stable_sort(modules.begin(), modules.end(), [](const IEngineModule* a, const IEngineModule* b) {
        return a->ReplayOrder() < b->ReplayOrder();
    });
    return modules;
}

CMemory CSaveModule::SaveSlot() {
    CSerializer s(CSerializer::LAYOUT_0, m_largest[0]);
    m_engine.SyncExecutor(s);
    for (const auto& module : m_engine.Modules()) module->SyncSlot(s);
    // The scenes after every module's fields, in their replay order.
    for (IEngineModule* module : SceneModules()) module->SyncScene(s);
    return s.Finish();
}

bool CSaveModule::Restore(const CMemory& data, int layout) {
    const std::vector<IEngineModule*> scenes = SceneModules();
    // What the load cannot do without is read first: a damaged file leaves
    // the game as it is. The scene modules keep what they read for the replay.
    {
        CSerializer check(data, layout);
        CVelmora::CCaret caret;
        std::deque<CVelmora::CCaret> stack;
        if (check.Failed() || CVelmora::SyncSavedPosition(check, caret, stack)) return true;
        for (IEngineModule* module : scenes)
            if (module->SyncScene(check)) return true;
    }
    CSerializer s(data, layout);
    m_engine.Boot(true);
    for (const auto& module : m_engine.Modules()) module->SyncSlot(s);
    m_engine.SyncExecutor(s);
    m_engine.RepairPositions();
    CVelmora::CCaret caret = m_engine.Caret();
    // The replayed tags rebuild the scene; none of them moves the executor.
    m_engine.Caret() = CVelmora::CCaret();
    m_engine.Caret().reason = CVelmora::WAIT_LOCK;
    for (IEngineModule* module : scenes) module->ReplayScene();
    m_engine.Caret() = std::move(caret);
    m_engine.EndStep();
    if (!m_keepBackPage)
        if (CStage* stage = m_engine.Stage()) stage->Commit();
    return false;
}

}  // namespace velmora
