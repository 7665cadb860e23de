/*
 * CSoundLoaders turns a file or a script name into a decoded ISound by trying its loaders in the
 * order they were added, and the first one that returns false (success) wins. LoadFromFile just
 * walks that list. LoadByName first opens the name as written, trying the loaders that claim its
 * extension and then all of them. After that it tries name plus each extension of each loader.
 * Only when all of these fail does it write one log line.
 */
#include "sound/sound_loader.h"

#include <algorithm>

#include "files/file.h"
#include "files/file_name.h"
#include "sound/vorbis.h"
#include "sound/wave.h"

namespace velmora {

CSoundLoaders::CSoundLoaders(std::shared_ptr<CFileFactory> files, CLog log)
    : m_files(std::move(files)), m_log(std::move(log)) {}

std::shared_ptr<CSoundLoaders> CSoundLoaders::CreateDefault(std::shared_ptr<CFileFactory> files, CLog log) {
    auto loaders = std::make_shared<CSoundLoaders>(std::move(files), std::move(log));
    // Order matters, because the first loader that succeeds claims the file.
    loaders->AddLoader(std::make_shared<CVorbisLoader>());
    loaders->AddLoader(std::make_shared<CWaveLoader>());
    return loaders;
}

void CSoundLoaders::AddLoader(std::shared_ptr<ISoundLoader> loader) {
    if (loader) m_loaders.push_back(std::move(loader));
}

bool CSoundLoaders::LoadFromFile(std::shared_ptr<ISound>& out, std::shared_ptr<CFile> file,
                                 std::string& problem) {
    out.reset();
    for (const auto& loader : m_loaders)
        if (!loader->LoadFromFile(out, file, problem)) return false;
    return true;
}

bool CSoundLoaders::LoadByName(std::shared_ptr<ISound>& out, const std::string& name) {
    out.reset();
    // The reason logged is the one of the loader that claimed the file, else
    // of the last one tried.
    std::string problem, claimedProblem;
    if (m_files) {
        std::shared_ptr<CFile> file = m_files->Create();
        // Open returns false on success. The else branch records the missing file and falls
        // through to the extension attempts.
        if (file && !file->Open(name)) {
            std::string path = name;
            std::replace(path.begin(), path.end(), '/', '\\');
            const std::string extension = CFileName(path, '\\', file->GetCharset()).GetExtension();
            if (!extension.empty()) {
                for (const auto& loader : m_loaders) {
                    std::vector<std::string> extensions;
                    loader->GetExtensions(extensions);
                    // Bytewise: "Ogg" is neither "ogg" nor "OGG".
                    if (std::find(extensions.begin(), extensions.end(), extension) == extensions.end())
                        continue;
                    // A claiming loader that fails writes its reason into claimedProblem, and that
                    // reason takes precedence in the log.
                    if (!loader->LoadFromFile(out, file, claimedProblem)) return false;
                }
            }
            // Every loader gets a turn, including the claiming ones again, so content wins over a
            // misleading extension.
            for (const auto& loader : m_loaders)
                if (!loader->LoadFromFile(out, file, problem)) return false;
        } else {
            problem = "no such file";
        }
        // This also runs when the name opened but no loader took it. For example, "bgm01" leads to
        // tries of "bgm01.<ext>" for each extension, loader by loader.
        for (const auto& loader : m_loaders) {
            std::vector<std::string> extensions;
            loader->GetExtensions(extensions);
            for (const std::string& extension : extensions) {
                std::shared_ptr<CFile> candidate = m_files->Create();
                if (!candidate || candidate->Open(name + "." + extension)) continue;
                if (!loader->LoadFromFile(out, candidate, problem)) return false;
            }
        }
    } else {
        problem = "no file factory";
    }
    // On failure out is always left empty, whatever a loader may have written into it.
    out.reset();
    if (m_log) m_log("sound \"" + name + "\": " + (claimedProblem.empty() ? problem : claimedProblem));
    return true;
}

}  // namespace velmora
