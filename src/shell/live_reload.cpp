/*
 * Turns file-watcher changes in the game folder into reloads once per frame. Update drains the
 * watcher and refreshes the case-insensitive folder listing for every change. It matches written
 * files against loaded script names, in-use and cached image names and open font faces, then
 * reloads each matched name once and logs it. Pre-rendered .rft fonts are only reported.
 */
#include "shell/live_reload.h"

#include <sys/stat.h>

#include <cstdio>
#include <set>
#include <vector>

#include "core/charset.h"
#include "core/encoding.h"
#include "core/native_path.h"
#include "display/stage.h"
#include "files/file_system.h"
#include "files/loose_file_resolver.h"
#include "graphics/surface_manager.h"
#include "script/engine_log.h"
#include "script/engine_services.h"
#include "script/script_loader.h"
#include "script/velmora.h"
#include "text/face_cache.h"
#include "text/font_renderer.h"

namespace velmora {

namespace {

std::string WithoutDotSlash(std::string path) {
    while (path.size() > 2 && path[0] == '.' && path[1] == '/') path.erase(0, 2);
    return path;
}

}  // namespace

CLiveReloadModule::CLiveReloadModule(CVelmora& engine, std::shared_ptr<CStage> stage)
    : m_engine(engine), m_stage(std::move(stage)) {}

bool CLiveReloadModule::Start(const std::string& gameFolder, std::string& why) {
    m_folder = gameFolder;
    return m_watcher.Start(gameFolder, why);
}

bool CLiveReloadModule::NamesFile(const std::string& engineName, const std::string& path, int charset) {
    if (engineName.empty() || path.empty()) return false;
    const std::string name =
        CLooseFileResolver::FoldedCharacters(WithoutDotSlash(ToNativePath(engineName, charset)));
    const std::string file = CLooseFileResolver::FoldedCharacters(path);
    if (name == file) return true;
    // Images and sounds are named without their extension.
    const size_t dot = file.rfind('.');
    return dot != std::string::npos && file.find('/', dot) == std::string::npos &&
           name == file.substr(0, dot);
}

void CLiveReloadModule::Reloaded(const char* what, const std::string& name) {
    const std::string utf8 = EngineToUtf8(name, m_engine.Context().Charset());
    // The engine log takes the message when level 0 is enabled; otherwise stderr gets the name
    // converted to UTF-8.
    if (m_engine.EngineLog().Enabled(0))
        m_engine.Log(0, m_engine.Text(what) + name);
    else
        std::fprintf(stderr, "velmora: reloaded %s\n", utf8.c_str());
}

bool CLiveReloadModule::Update(uint32_t frameTime) {
    (void)frameTime;
    // Each name once a frame, however many steps an editor took to save it.
    std::set<std::string> scripts, images, faces, rendered;
    CSurfaceManager* surfaces = m_stage ? m_stage->Surfaces().get() : nullptr;
    const int charset = m_engine.Context().Charset();
    for (const CFileWatcher::SChange& change : m_watcher.Poll()) {
        // The folder's names changed: the lookup that ignores case reads it again.
        const size_t slash = change.path.rfind('/');
        m_engine.Context().Files()->LooseFiles().Invalidate(
            slash == std::string::npos ? m_folder : m_folder + "/" + change.path.substr(0, slash));
        // Deletions and renames still refresh the listing above, but only writes lead to reloads.
        if (change.kind != CFileWatcher::SChange::WRITTEN) continue;
        // A copy an editor wrote and renamed away in the meantime.
        struct stat st;
        if (stat((m_folder + "/" + change.path).c_str(), &st) != 0) continue;
        // Scripts, images and faces are matched independently, so one written file can trigger
        // reloads in more than one of them.
        for (const std::string& name : m_engine.Scripts().Names())
            if (NamesFile(name, change.path, charset)) scripts.insert(name);
        if (surfaces)
            for (const auto* map : {&surfaces->InUseMap(), &surfaces->CacheMap()})
                for (const auto& [name, surface] : *map)
                    if (NamesFile(name, change.path, charset)) images.insert(name);
        for (const std::string& face : CFaceCache::Keys())
            if (NamesFile(face, change.path, charset)) faces.insert(face);
        if (const size_t n = change.path.size();
            n > 4 && CLooseFileResolver::FoldedCharacters(change.path.substr(n - 4)) == ".rft")
            rendered.insert(change.path);
    }
    for (const std::string& name : scripts) {
        std::string why;
        // ReloadScript returns false on success. On failure, why, when set, goes to stderr unless
        // the log already writes there.
        if (!m_engine.Executor().ReloadScript(name, why)) {
            Reloaded("スクリプトを再読み込みしました: ", name);
            continue;
        }
        // The terminal too: a half-written script is the author's to finish.
        if (!why.empty() && !m_engine.EngineLog().WritesToStandardError(0))
            std::fprintf(stderr, "velmora: %s\n", EngineToUtf8(why, m_engine.Context().Charset()).c_str());
    }
    for (const std::string& name : images) {
        // surfaces and m_stage are non-null here, since images is filled only when the stage
        // supplied a surface manager.
        if (surfaces->Reload(name)) {
            m_engine.Log(1, m_engine.Text("画像を再読み込みできません: ") + name);
            continue;
        }
        Reloaded("画像を再読み込みしました: ", name);
    }
    // One redraw mark covers all the images reloaded in this frame.
    if (!images.empty()) m_stage->MarkContentChanged();
    for (const std::string& face : faces) {
        CFaceCache::Forget(face);
        // The glyph cache service is optional; when present, its glyphs of the face are dropped so
        // they are drawn anew.
        if (auto* glyphs = m_engine.Services().Find<std::shared_ptr<CFontRenderer::CGlyphCache>>())
            (*glyphs)->ForgetFace(face);
        Reloaded("フォントを再読み込みしました: ", face);
    }
    // Pre-rendered fonts keep their files open and their glyphs drawn: not yet taken live.
    for (const std::string& path : rendered)
        m_engine.Log(
            1, m_engine.Text("プリレンダフォントは再読み込みされません。ゲームを起動し直すと反映されます: ") +
                   Utf8ToEngine(CLooseFileResolver::Characters(path), m_engine.Context().Charset()));
    return true;
}

}  // namespace velmora
