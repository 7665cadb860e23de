// Live reload for authors: while the game runs, files written in its folder
// are taken at the next frame. An edited script goes on at the same place
// (the executor's reload of one script; a form still being written waits for
// the next write), an image is read again into the
// surface that shows it and the scene redraws, a font file is opened again
// and its glyphs drawn anew; variables are never touched. The log says what
// was reloaded.
#pragma once

#include <memory>
#include <string>

#include "platform/file_watcher.h"
#include "script/engine_module.h"

namespace velmora {

class CStage;

class CLiveReloadModule : public IEngineModule {
public:
    CLiveReloadModule(CVelmora& engine, std::shared_ptr<CStage> stage);

    // Watches the game folder (a system path) and every folder under it.
    // True, with why, when the system refuses.
    bool Start(const std::string& gameFolder, std::string& why);

    CModuleDescriptor Describe() override { return CModuleDescriptor("live reload"); }
    bool Update(uint32_t frameTime) override;

    // Whether an engine name (a script, image or font as the game named it)
    // names the file at path (relative to the game folder, as on disk),
    // spelled as the loose-file lookup finds it, with or without the
    // extension the loaders add.
    static bool NamesFile(const std::string& engineName, const std::string& path, int charset);

private:
    void Reloaded(const char* what, const std::string& name);

    CVelmora& m_engine;
    std::shared_ptr<CStage> m_stage;
    std::string m_folder;
    CFileWatcher m_watcher;
};

}  // namespace velmora
