// Image decoders fill a surface from an open file; the composite loader
// picks one by extension and by content.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace velmora {

class CFile;
class ISurface;
class CVelmoraPackFileFactory;

class IImageLoader {
public:
    virtual ~IImageLoader() = default;
    // Appends the extensions the loader claims, without the dot.
    virtual void Extensions(std::vector<std::string>& extensions) const = 0;
    // Decodes the whole stream (from its start) into surface. True on failure.
    virtual bool Load(ISurface& surface, CFile& stream) = 0;
};

class CImageLoaders : public IImageLoader {
public:
    explicit CImageLoaders(std::shared_ptr<CVelmoraPackFileFactory> files);
    // With the engine's loaders registered: PNG, JPEG, PSD.
    static std::shared_ptr<CImageLoaders> CreateDefault(std::shared_ptr<CVelmoraPackFileFactory> files);

    void Extensions(std::vector<std::string>&) const override {}
    // Tries every loader in registration order; the first success wins.
    bool Load(ISurface& surface, CFile& stream) override;
    // True for an empty loader; a loader already registered is not added again.
    bool AddLoader(std::shared_ptr<IImageLoader> loader);
    // Opens name through the file factory: loaders claiming its extension
    // first, then all; when it does not open, name + "." + each extension.
    bool LoadFile(ISurface& surface, const std::string& name);

private:
    std::shared_ptr<CVelmoraPackFileFactory> m_files;
    std::vector<std::shared_ptr<IImageLoader>> m_loaders;
};

}  // namespace velmora
