// Sound loaders build a decoded source on an open file; the composite loader
// also resolves the names scripts write (with or without extension).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace velmora {

class CFile;
class CFileFactory;
class ISound;

class ISoundLoader {
public:
    virtual ~ISoundLoader() = default;
    // Appends the extensions the loader claims, without the dot.
    virtual void GetExtensions(std::vector<std::string>& extensions) const = 0;
    // A source open on file; true on failure, with out left empty and why
    // in problem.
    virtual bool LoadFromFile(std::shared_ptr<ISound>& out, std::shared_ptr<CFile> file,
                              std::string& problem) = 0;
};

class CSoundLoaders : public ISoundLoader {
public:
    // Takes one line for each sound that cannot be loaded, naming the file.
    using CLog = std::function<void(const std::string& line)>;

    CSoundLoaders(std::shared_ptr<CFileFactory> files, CLog log = {});
    // With the engine's loaders: Ogg Vorbis, then RIFF WAVE.
    static std::shared_ptr<CSoundLoaders> CreateDefault(std::shared_ptr<CFileFactory> files, CLog log = {});

    void GetExtensions(std::vector<std::string>&) const override {}
    // The first of the loaders, in order, that succeeds.
    bool LoadFromFile(std::shared_ptr<ISound>& out, std::shared_ptr<CFile> file,
                      std::string& problem) override;
    void AddLoader(std::shared_ptr<ISoundLoader> loader);
    // Opens name as given (the loaders claiming its extension first, then
    // all); then name + "." + each extension of each loader. True on failure,
    // after a log line.
    bool LoadByName(std::shared_ptr<ISound>& out, const std::string& name);

private:
    std::shared_ptr<CFileFactory> m_files;
    CLog m_log;
    std::vector<std::shared_ptr<ISoundLoader>> m_loaders;
};

}  // namespace velmora
