// What the executor asks of save data: the global files read at the first
// boot and written when the game resets, the automatic saves of the frame
// cycle (at click and stop waits, at the exit, at the end of the right-click
// subroutine) and the save-and-reload that ends a debug skip. Without save
// data none of these happen.
#pragma once

#include <string>

namespace velmora {

class ISaveData {
public:
    virtual ~ISaveData() = default;
    // Reads saveg.dat and system.dat (the first boot).
    virtual void LoadGlobals() = 0;
    // Writes saveg.dat and system.dat.
    virtual void SaveGlobals() = 0;
    // The executor entered a click or stop wait: in auto-save mode 2 (and
    // when not skipping) autosave.dat is written; otherwise the global files
    // when they changed.
    virtual void AutoSaveCheck(bool skipping) = 0;
    // The automatic save: autosave.dat when auto-save is on, else only the
    // global files.
    virtual void AutoSave() = 0;
    // Saves the whole game into memory and loads it back at once, so the
    // scene is rebuilt from what the tags recorded.
    virtual void Reload() = 0;
    // What a download into the save folder (unison) asks first: whether a
    // slot may be written under that name (never a global file's name, never
    // through a link out of the save folder), and whether the bytes are a
    // slot save that loads. Each returns true when refused, with why.
    virtual bool CheckSlotName(const std::string& name, std::string& why) = 0;
    virtual bool CheckSlotFile(const std::string& bytes, std::string& why) = 0;
};

}  // namespace velmora
