// Save data as an engine module: the save, load and autosave tags, slot
// saves under any name, autosave.dat, and the global files saveg.dat (the
// read record and the "g." variables) and system.dat (the "s." variables).
//
// A slot holds the fields every module saves and the scene record; loading
// resets the engine, reads them back, moves saved positions that the edited
// scripts no longer match, and replays the scene quietly. A file that cannot
// be read whole changes nothing: the position and the scene are read before
// the reset, and a record that fails after it brings the game back from a
// copy taken in memory as a save takes it. Every file is written beside
// itself and renamed over the old one, so a failure or a crash leaves the
// old one; what a killed write leaves is removed at the next start.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "core/memory.h"
#include "save/save_writer.h"
#include "script/engine_module.h"
#include "script/save_data.h"

namespace velmora {

class CVelmora;

class CSaveModule : public IEngineModule, public ISaveData {
public:
    explicit CSaveModule(CVelmora& engine, std::shared_ptr<ISaveFileOps> ops = SystemSaveFileOps());
    ~CSaveModule() override;

    CModuleDescriptor Describe() override;
    // Offers the save files to the executor and the play modes.
    void Connect(CEngineServices& services, CEngineEvents& events) override;
    // Auto-save is off again.
    void Reset(bool reload) override;
    bool SyncSlot(CSerializer& serializer) override;

    void LoadGlobals() override;
    void SaveGlobals() override;
    void AutoSaveCheck(bool skipping) override;
    void AutoSave() override;
    void Reload() override;
    bool CheckSlotName(const std::string& name, std::string& why) override;
    bool CheckSlotFile(const std::string& bytes, std::string& why) override;

    // Writes the slot name (when not empty) and, when writeGlobals is set or
    // the "g." variables changed, the global files. True on failure, with
    // why (in the engine charset); nothing that was there is lost then.
    bool SaveFile(const std::string& name, bool writeGlobals, std::string& why);
    // Reads a slot or global file and brings it into the game. A missing
    // file or one that is not a save of ours (too short, another magic or
    // version) is ignored: true with why empty. A damaged one is refused:
    // true with why set; the game goes on unchanged.
    bool LoadFile(bool saveGlobalsFirst, const std::string& name, std::string& why);

    // The slot's data, and rebuilding the game from it; Restore returns
    // true (and leaves the game as it was) when the data cannot be read.
    CMemory SaveSlot();
    bool Restore(const CMemory& data, int layout);

    // Removes what writes of processes that no longer run left in the save
    // folder: NAME.tmp-PID-N files whose PID is not running (or is this
    // process, which has written nothing yet).
    void RemoveStaleTemporaryFiles();

    int AutoSaveMode() const { return m_autoSaveMode; }
    void SetAutoSaveMode(int mode) { m_autoSaveMode = mode; }

private:
    struct STags;
    // The modules with a scene to save, in the order they replay it.
    std::vector<IEngineModule*> SceneModules() const;
    // The file's system path in the save folder; true when the name leaves
    // it, spelled out or through a link; why says whether the file was to
    // be read or written.
    bool PathOf(const std::string& name, bool reading, std::string& path, std::string& why) const;
    // PathOf without following links.
    bool JailedPath(const std::string& name, bool reading, std::string& path, std::string& why) const;
    // PathOf for a slot, which also never takes a name of the engine's own
    // files (the global files, their kept copies, temporary files).
    bool SlotPath(const std::string& name, bool reading, std::string& path, std::string& why) const;
    // Reads what a load needs before anything is reset: the position, the
    // call stack and the scenes (kept by their modules for the replay).
    bool CheckSlot(const CMemory& data, int layout);
    // Resets the engine and reads every record of the slot; true when one
    // failed (the game is half loaded then). Otherwise repairs the saved
    // positions when asked and replays the scene.
    bool Apply(const CMemory& data, int layout, bool repair, bool commit);
    void Replay(bool commit);
    bool WriteFile(const std::string& name, char kind, const CMemory& data, std::string& why);
    bool WriteGlobals(std::string& why);
    // A global file that is there but cannot be read is kept as NAME.broken
    // (NAME.broken.1, .2 ... when that is taken), so neither the next write
    // nor a later damage replaces the player's data.
    void KeepAside(const std::string& name, const std::string& path);
    void ReadGlobalFile(const char* name, char kind);
    bool ApplyGlobal(char kind, const CMemory& data, int layout);

    CVelmora& m_engine;
    std::shared_ptr<ISaveFileOps> m_ops;
    int m_autoSaveMode = 0;
    // A load with a transition leaves the loaded scene on the back page.
    bool m_keepBackPage = false;
    // The largest file of each kind so far, to presize the next buffer.
    size_t m_largest[3] = {};
};

}  // namespace velmora
