/*
 * Reads and writes the game's save files: the save, load and autosave tags go through SaveFile and
 * LoadFile. Those map a name to a path inside the save folder (PathOf, SlotPath), pack the data
 * with CSaveContainer and write it through WriteSaveFile, or read and decode it. SaveSlot builds a
 * slot from the executor, every module's slot fields and the scene modules' scenes. Restore checks
 * the position and scenes first, then Apply boots the engine and reads the records; if that fails,
 * it falls back to a copy of the running game. LoadGlobals removes stale temporary files before
 * reading the global files, which are written again when forced or when the global variables
 * changed. m_largest remembers the largest data of each kind to presize serializer buffers.
 */
#include "save/module/save_module.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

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
const char* const kEngineFile = "エンジンが使うファイルの名前です";
const char* const kLinkOutside = "リンクの先がセーブフォルダーの外です";
const char* const kNotSlot = "スロットのセーブデータではありません";
const char* const kNotRestored = "ロードに失敗したゲームを元に戻せませんでした";

// Maps a container kind to its m_largest index: slot 0, global 1, and any other kind 2.
int KindIndex(char kind) {
    return kind == CSaveContainer::KIND_SLOT ? 0 : kind == CSaveContainer::KIND_GLOBAL ? 1 : 2;
}

// The process whose write left name: NAME.tmp-PID-N, as the save writer
// names its temporary files. False when name is not one.
bool TemporaryFileOwner(const std::string& name, pid_t& pid) {
    // rfind takes the last marker, so in a.tmp-1-2.tmp-3-4 only 3-4 is parsed; a marker at
    // position 0 has no NAME before it and is not counted.
    const size_t mark = name.rfind(".tmp-");
    if (mark == std::string::npos || mark == 0) return false;
    const std::string rest = name.substr(mark + 5);
    const size_t dash = rest.find('-');
    auto digits = [](const std::string& text) {
        // At most nine digits keeps std::stol and the pid_t cast in range; an empty field, as in
        // NAME.tmp--3, is refused.
        return !text.empty() && text.size() <= 9 &&
               std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    // Example: save1.tmp-412-0 gives rest 412-0 and dash 3, and both fields are digits, so pid is
    // 412; a third dash fails because the second field then holds a non-digit.
    if (dash == std::string::npos || !digits(rest.substr(0, dash)) || !digits(rest.substr(dash + 1)))
        return false;
    pid = static_cast<pid_t>(std::stol(rest.substr(0, dash)));
    return true;
}

// The absolute path with every link that exists resolved.
std::filesystem::path RealPath(const std::string& path) {
    std::error_code ec;
    // Each failing step falls back lexically: if absolute fails, the given path is normalized; if
    // canonical fails, the absolute path is normalized with no links resolved.
    const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    if (ec) return std::filesystem::path(path).lexically_normal();
    // weakly_canonical resolves the part that exists and appends the rest, so a save file not
    // written yet still gets its folder's real path.
    const std::filesystem::path real = std::filesystem::weakly_canonical(absolute, ec);
    return ec ? absolute.lexically_normal() : real;
}

bool Inside(const std::filesystem::path& path, const std::filesystem::path& folder) {
    // True only for a strict descendant: the folder itself gives "." and paths that cannot be
    // related give empty, and both are refused; /s/a/b against /s gives a/b (inside), /t gives
    // ../t (outside).
    const std::filesystem::path relative = path.lexically_relative(folder);
    return !relative.empty() && *relative.begin() != ".." && relative != ".";
}

}  // namespace

struct CSaveModule::STags {
    using TCall = TTagCall<CSaveModule>;

    static void Save(const TCall& c) {
        std::string why;
        const std::string& file = c.Text("file");
        // Without a name no slot is written; the global files still are when dirty.
        if (file.empty()) Fail(c, kCannotWrite, c.engine.Text("file の指定が必要です"));
        // Both calls run when file is empty, so s.result can be set twice; SaveFile returns true
        // on failure, with the slot's reason or, when only the globals failed, theirs.
        if (c.state.SaveFile(file, false, why)) Fail(c, kCannotWrite, why);
    }

    static void Load(const TCall& c) {
        CSaveModule& self = c.state;
        std::string why;
        // With a transition the loaded scene waits on the back page for it.
        self.m_keepBackPage = c.Has("type");
        // saveGlobalsFirst writes the global files before the slot is read, and a failure there is
        // only logged.
        const bool failed = self.LoadFile(true, c.Text("file"), why);
        // Cleared at once, so later restores without the tag, such as Reload, commit their scene.
        self.m_keepBackPage = false;
        if (failed) {
            // A failure with why empty is not reported and leaves s.result untouched.
            if (!why.empty()) Fail(c, kCannotLoad, why);
            return;
        }
        if (c.Has("type")) {
            // The copy keeps every attribute of load, so trans reads its type, time, rule, vague
            // and input from it; it runs only after a successful load.
            CScriptBlock transition = c.tag;
            transition.SetName("trans");
            c.engine.Executor().RunTag(transition, false);
        }
    }

    static void AutoSaveTag(const TCall& c) {
        const std::string& allow = c.Text("allow");
        // Only the exact strings 0, 1 and 2 change the mode; anything else, a missing allow
        // included, leaves it as it was.
        if (allow == "0" || allow == "1" || allow == "2") c.state.m_autoSaveMode = allow[0] - '0';
    }

    // The script hears of the failure in s.result, as unison reports.
    static void Fail(const TCall& c, const char* message, const std::string& why) {
        // The message goes through Text first; the reason is then appended in parentheses,
        // untranslated.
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
    // Pairs with the Offer made in Connect.
    m_engine.Services().Withdraw<ISaveData>(this);
}

CModuleDescriptor CSaveModule::Describe() {
    return std::move(CModuleDescriptor("save").Tags(*this, TTagTable<CSaveModule>(STags::kTable)));
}

void CSaveModule::Connect(CEngineServices& services, CEngineEvents&) {
    services.Offer<ISaveData>(this);
}

void CSaveModule::Reset(bool) {
    // Only the mode is reset; m_largest keeps its sizes, being only a buffer hint.
    m_autoSaveMode = 0;
}

bool CSaveModule::SyncSlot(CSerializer& serializer) {
    // The mode travels in each slot, so a loaded game brings back its own autosave setting.
    return serializer.SyncInt(KeyOf(ESlotKey::AUTO_SAVE_MODE), m_autoSaveMode);
}

// ---- Files

bool CSaveModule::JailedPath(const std::string& name, bool reading, std::string& path,
                             std::string& why) const {
    const int charset = m_engine.Context().Charset();
    const std::string normal = NormalizeSeparators(name, charset);
    // SaveFolderPath returning false means the name stays inside the folder; otherwise the note
    // below becomes the reason.
    if (!SaveFolderPath(m_engine.Context().Config(), normal, charset, EWriteBase::SAVE_FOLDER, path))
        return false;
    // "name: why", without the note's parentheses.
    const std::string note = OutsideSaveFolderNote(normal, charset, reading);
    // substr drops the first and last character, so a note "(a: b)" becomes "a: b".
    why = note.substr(1, note.size() - 2);
    return true;
}

bool CSaveModule::PathOf(const std::string& name, bool reading, std::string& path, std::string& why) const {
    // The lexical check runs first; only a path that passes it is resolved through links.
    if (JailedPath(name, reading, path, why)) return true;
    // The jail above is lexical: a link inside the save folder could still
    // lead the file out of it.
    if (Inside(RealPath(path), RealPath(m_engine.Context().Config().saveDataPath))) return false;
    why = NormalizeSeparators(name, m_engine.Context().Charset()) + ": " + m_engine.Text(kLinkOutside);
    return true;
}

bool CSaveModule::SlotPath(const std::string& name, bool reading, std::string& path, std::string& why) const {
    if (PathOf(name, reading, path, why)) return true;
    // A slot under a name of the engine's own files would replace them.
    const std::filesystem::path real = RealPath(path);
    const std::string file = real.filename().string();
    bool engineFile = false;
    // A temporary-file name is refused in any folder, since the writer creates such names beside
    // whatever it writes.
    if (pid_t pid = 0; TemporaryFileOwner(file, pid)) engineFile = true;
    // Global names count only directly in the save folder: sub/saveg.dat is an ordinary slot,
    // while saveg.dat, saveg.dat.broken and saveg.dat.broken.2 are refused.
    if (real.parent_path() == RealPath(m_engine.Context().Config().saveDataPath))
        for (const char* global : {kGlobalFile, kSystemFile})
            if (file == global || file.starts_with(std::string(global) + ".broken")) engineFile = true;
    if (!engineFile) return false;
    why = NormalizeSeparators(name, m_engine.Context().Charset()) + ": " + m_engine.Text(kEngineFile);
    return true;
}

bool CSaveModule::CheckSlotName(const std::string& name, std::string& why) {
    std::string path;
    return SlotPath(name, false, path, why);
}

bool CSaveModule::CheckSlotFile(const std::string& bytes, std::string& why) {
    CSaveContainer::SContent content;
    // A file that fails to decode, or a slot whose position or scenes cannot be read, is reported
    // as damaged.
    if (CSaveContainer::Decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), content) ||
        (content.kind == CSaveContainer::KIND_SLOT && CheckSlot(content.data, content.layout))) {
        why = m_engine.Text(kDamaged);
        return true;
    }
    // A well-formed global or system file falls through and is refused as not a slot.
    if (content.kind == CSaveContainer::KIND_SLOT) return false;
    why = m_engine.Text(kNotSlot);
    return true;
}

bool CSaveModule::WriteFile(const std::string& name, char kind, const CMemory& data, std::string& why) {
    std::string path;
    // Only slots refuse the engine's own names; the global files are written under those names
    // through PathOf.
    if (kind == CSaveContainer::KIND_SLOT ? SlotPath(name, false, path, why) : PathOf(name, false, path, why))
        return true;
    std::vector<uint8_t> bytes;
    if (CSaveContainer::Encode(kind, data, bytes)) {
        // Encode also fails for data over UINT32_MAX bytes; both cases are reported as zlib.
        why = name + ": zlib";
        return true;
    }
    std::error_code ec;
    // Errors here are ignored; a folder that is still missing then shows up as the create failure
    // inside WriteSaveFile.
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
    // If saveg.dat fails, system.dat is not tried and the changed flag stays set, so a later
    // SaveFile tries again.
    if (WriteFile(kGlobalFile, CSaveContainer::KIND_GLOBAL, global.Finish(), why)) return true;
    // Cleared once saveg.dat is in place, even if system.dat then fails.
    variables.SetGlobalChanged(false);
    CSerializer system(CSerializer::LAYOUT_0, m_largest[2]);
    variables.SyncNamespace(system, "s.");
    return WriteFile(kSystemFile, CSaveContainer::KIND_SYSTEM, system.Finish(), why);
}

bool CSaveModule::SaveFile(const std::string& name, bool writeGlobals, std::string& why) {
    bool failed = false;
    if (!name.empty()) {
        // Listeners run before the slot is taken.
        m_engine.Events().Emit(EEngineEvent::SAVE, name);
        failed = WriteFile(name, CSaveContainer::KIND_SLOT, SaveSlot(), why);
    }
    if (writeGlobals || m_engine.Variables().IsGlobalChanged()) {
        std::string globalWhy;
        // The globals are written even when the slot failed; why keeps the slot's reason and takes
        // the global one only when the slot succeeded.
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
    // Only ENOENT counts as missing; other stat errors go on to the read, which reports its own
    // reason.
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
    // The kind byte chooses the path: a slot restores the whole game, and any other kind goes to
    // ApplyGlobal, which refuses kinds other than global and system.
    const bool failed = content.kind == CSaveContainer::KIND_SLOT
                            ? Restore(content.data, content.layout)
                            : ApplyGlobal(content.kind, content.data, content.layout);
    if (failed) {
        why = name + ": " + m_engine.Text(kDamaged);
        return true;
    }
    // Emitted only after a successful restore or global apply.
    m_engine.Events().Emit(EEngineEvent::LOAD, name);
    return false;
}

bool CSaveModule::ApplyGlobal(char kind, const CMemory& data, int layout) {
    CSerializer s(data, layout);
    // A serializer that fails on construction refuses the data before any variable changes.
    if (s.Failed()) return true;
    CVelmoraVariables& variables = m_engine.Variables();
    // The read record, then the variables; each is taken whole or not at all.
    if (kind == CSaveContainer::KIND_GLOBAL)
        return m_engine.PlayModes().SyncReadRecord(s) || variables.SyncNamespace(s, "g.");
    if (kind == CSaveContainer::KIND_SYSTEM) return variables.SyncNamespace(s, "s.");
    return true;
}

void CSaveModule::KeepAside(const std::string& name, const std::string& path) {
    // The first free name: a copy kept from an earlier damage stays.
    std::string suffix = ".broken";
    struct stat st;
    // lstat counts a dangling link as taken. Example: with x.broken and x.broken.1 present, the
    // loop ends on .broken.2.
    for (int n = 1; lstat((path + suffix).c_str(), &st) == 0; ++n) suffix = ".broken." + std::to_string(n);
    const std::string aside = path + suffix;
    // When rename fails, the file stays under its own name and only errno's text is logged.
    if (std::rename(path.c_str(), aside.c_str()) == 0)
        m_engine.Log(1, m_engine.Text(kKeptAside) + "(" + name + " -> " + name + suffix + ")");
    else
        m_engine.Log(1, m_engine.Text(kKeptAside) + "(" + name + ": " + std::strerror(errno) + ")");
}

void CSaveModule::ReadGlobalFile(const char* name, char kind) {
    std::string path, why;
    if (PathOf(name, true, path, why)) {
        // A link out of the save folder: the file is left where it is.
        m_engine.Log(1, m_engine.Text(kCannotLoad) + "(" + why + ")");
        return;
    }
    struct stat st;
    // A missing global file is the normal first start and logs nothing.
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

void CSaveModule::RemoveStaleTemporaryFiles() {
    std::error_code ec;
    // An error opening or stepping the folder ends the scan silently.
    std::filesystem::directory_iterator it(m_engine.Context().Config().saveDataPath, ec);
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        pid_t pid = 0;
        if (!TemporaryFileOwner(it->path().filename().string(), pid)) continue;
        std::error_code typeError;
        // Links and entries that are not regular files are skipped, so only a file of that name is
        // removed, never a link's target.
        if (!it->is_regular_file(typeError) || it->is_symlink(typeError)) continue;
        // A running process may be writing it still (EPERM: running, not ours).
        if (pid != getpid() && (kill(pid, 0) == 0 || errno != ESRCH)) continue;
        std::error_code removeError;
        std::filesystem::remove(it->path(), removeError);
    }
}

void CSaveModule::LoadGlobals() {
    // The first boot: no write of this process has begun yet.
    RemoveStaleTemporaryFiles();
    // Each file is read on its own, so a damaged saveg.dat does not stop system.dat from loading.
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
    // autosave.dat is written only when the mode is not 0; the global files are always written.
    if (SaveFile(m_autoSaveMode != 0 ? kAutoSaveFile : "", true, why))
        m_engine.Log(1, m_engine.Text(kCannotWrite) + "(" + why + ")");
}

void CSaveModule::AutoSaveCheck(bool skipping) {
    std::string why;
    // The slot is written only in mode 2 and not while skipping; the global files only when
    // changed.
    if (SaveFile(m_autoSaveMode == 2 && !skipping ? kAutoSaveFile : "", false, why))
        m_engine.Log(1, m_engine.Text(kCannotWrite) + "(" + why + ")");
}

void CSaveModule::Reload() {
    // Round-trips the running game through a slot, rebuilding the scene and repairing positions as
    // a load does.
    const CMemory data = SaveSlot();
    if (Restore(data, CSerializer::LAYOUT_0))
        m_engine.Log(1, m_engine.Text(kCannotLoad) + "(" + m_engine.Text(kDamaged) + ")");
}

// ---- The slot

std::vector<IEngineModule*> CSaveModule::SceneModules() const {
    std::vector<IEngineModule*> modules;
    for (const auto& module : m_engine.Modules())
        if (module->ReplayOrder() != IEngineModule::kNoScene) modules.push_back(module.get());
    // stable_sort keeps the module order for equal ReplayOrder values, so SaveSlot, CheckSlot and
    // Replay agree on the order of scenes.
    std::stable_sort(modules.begin(), modules.end(), [](const IEngineModule* a, const IEngineModule* b) {
        return a->ReplayOrder() < b->ReplayOrder();
    });
    return modules;
}

CMemory CSaveModule::SaveSlot() {
    // Presized with the largest slot so far; 0 before the first slot is written.
    CSerializer s(CSerializer::LAYOUT_0, m_largest[0]);
    m_engine.Executor().Sync(s);
    for (const auto& module : m_engine.Modules()) module->SyncSlot(s);
    // The scenes after every module's fields, in their replay order.
    for (IEngineModule* module : SceneModules()) module->SyncScene(s);
    return s.Finish();
}

bool CSaveModule::CheckSlot(const CMemory& data, int layout) {
    CSerializer check(data, layout);
    CCaret caret;
    std::deque<CCaret> stack;
    // The position goes into a local caret and stack only, so the executor is not touched.
    if (check.Failed() || CExecutor::SyncSavedPosition(check, caret, stack)) return true;
    for (IEngineModule* module : SceneModules())
        if (module->SyncScene(check)) return true;
    return false;
}

bool CSaveModule::Apply(const CMemory& data, int layout, bool repair, bool commit) {
    CSerializer s(data, layout);
    // The reset comes before any read, which is why a later failure leaves a half-loaded game.
    m_engine.Boot(true);
    bool failed = s.Failed();
    // failed sits on the right of ||, so every module reads its fields even after an earlier
    // failure.
    for (const auto& module : m_engine.Modules()) failed = module->SyncSlot(s) || failed;
    failed = m_engine.Executor().Sync(s) || s.Failed() || failed;
    if (failed) return true;
    // Only a loaded file is repaired; the fallback copy comes from the running game and is applied
    // as it is.
    if (repair) m_engine.Executor().RepairPositions();
    Replay(commit);
    return false;
}

void CSaveModule::Replay(bool commit) {
    CCaret caret = m_engine.Executor().Caret();
    // The replayed tags rebuild the scene; none of them moves the executor.
    m_engine.Executor().Caret() = CCaret();
    // WAIT_LOCK on a blank caret is what the replayed tags see; the real caret comes back right
    // after.
    m_engine.Executor().Caret().reason = CVelmora::WAIT_LOCK;
    for (IEngineModule* module : SceneModules()) module->ReplayScene();
    m_engine.Executor().Caret() = std::move(caret);
    m_engine.Executor().EndStep();
    // commit is false only for a load with a transition, so the loaded scene is not committed
    // before trans runs.
    if (commit)
        if (CStage* stage = m_engine.Stage()) stage->Commit();
}

bool CSaveModule::Restore(const CMemory& data, int layout) {
    // What can be read without touching the game is read first: a damaged
    // position or scene leaves the game as it is.
    if (CheckSlot(data, layout)) return true;
    // The other records are read after the reset. Should one of them fail,
    // the game comes back from this copy of it, taken as a save takes it.
    const CCaret caret = m_engine.Executor().Caret();
    const CVariables::CMap variables = m_engine.Variables().Variables();
    // The caret, the typed variables and a slot are taken before Apply resets anything.
    const CMemory running = SaveSlot();
    // Apply returns false on success, which ends the load; on failure the game is half loaded and
    // the copy is put back.
    if (!Apply(data, layout, true, !m_keepBackPage)) return false;
    // The copy goes through CheckSlot as well, so the scenes the modules keep for the replay are
    // the copy's and not the refused file's.
    if (CheckSlot(running, CSerializer::LAYOUT_0) || Apply(running, CSerializer::LAYOUT_0, false, true))
        m_engine.Log(1, m_engine.Text(kNotRestored));
    // Exactly where it stood, with what it was waiting for.
    m_engine.Executor().Caret() = caret;
    // A slot keeps variables as text and leaves out the "t." ones: the
    // store's own values go back, each with its type.
    CVelmoraVariables& store = m_engine.Variables();
    auto slotOwned = [](const std::string& name) {
        // Names starting g. or s. stay as the failed load left them; every other name is taken
        // back from the copy.
        return !name.starts_with("g.") && !name.starts_with("s.");
    };
    std::vector<std::string> names;
    for (const auto& [name, value] : store.Variables())
        if (slotOwned(name)) names.push_back(name);
    // Names are collected first so the map is not changed while it is walked; the CVariables::
    // qualification calls the base class's functions directly, not any override in
    // CVelmoraVariables.
    for (const std::string& name : names) store.CVariables::Delete(name);
    for (const auto& [name, value] : variables) {
        if (!slotOwned(name)) continue;
        if (value.IsString())
            store.CVariables::SetString(name, value.ToString());
        else
            store.CVariables::SetInt(name, value.ToInt());
    }
    // True even after the rollback: the load failed, and LoadFile reports the file as damaged.
    return true;
}

}  // namespace velmora
