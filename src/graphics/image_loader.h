// Image decoders fill a surface from an open file; the composite loader
// picks one by extension and by content.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace velmora {

class CFile;
class ISurface;
class CVelmoraPackFileFactory;

// Why an image did not load, for the message its caller logs.
struct SImageProblem {
    enum EKind {
        NONE,
        NOT_FOUND,       // no file of that name (nor with a loader's extension)
        UNKNOWN_FORMAT,  // no loader knows the file's signature
        DAMAGED,         // a loader knows it, but its content does not decode
        TOO_LARGE,       // a picture larger than a surface may be
    };
    EKind kind = NONE;
    std::string detail;  // the decoder's own words, or the picture's size

    // A TOO_LARGE problem for a picture of that size, with the limits.
    static SImageProblem TooLarge(int64_t width, int64_t height);
    // Whether a surface may hold a picture of that size (four bytes a pixel).
    static bool Fits(int64_t width, int64_t height);
};

class IImageLoader {
public:
    virtual ~IImageLoader() = default;
    // Appends the extensions the loader claims, without the dot.
    virtual void Extensions(std::vector<std::string>& extensions) const = 0;
    // Decodes the whole stream (from its start) into surface. True on failure.
    virtual bool Load(ISurface& surface, CFile& stream) = 0;
    // Why the last Load failed: UNKNOWN_FORMAT when the stream was not of
    // the loader's format, NONE after a success.
    virtual SImageProblem Problem() const = 0;
};

class CImageLoaders : public IImageLoader {
public:
    explicit CImageLoaders(std::shared_ptr<CVelmoraPackFileFactory> files);
    // With the engine's loaders registered: PNG, JPEG, PSD.
    static std::shared_ptr<CImageLoaders> CreateDefault(std::shared_ptr<CVelmoraPackFileFactory> files);

    void Extensions(std::vector<std::string>&) const override {}
    // Tries every loader in registration order; the first success wins.
    bool Load(ISurface& surface, CFile& stream) override;
    // The problem of the loader that came nearest: one that knew the format.
    SImageProblem Problem() const override { return m_problem; }
    // True for an empty loader; a loader already registered is not added again.
    bool AddLoader(std::shared_ptr<IImageLoader> loader);
    // Opens name through the file factory: loaders claiming its extension
    // first, then all; when it does not open, name + "." + each extension.
    // Problem() then says why it failed.
    bool LoadFile(ISurface& surface, const std::string& name);

private:
    // Keeps the loader's problem when it says more than the one kept.
    void Note(const IImageLoader& loader);

    SImageProblem m_problem;
    std::shared_ptr<CVelmoraPackFileFactory> m_files;
    std::vector<std::shared_ptr<IImageLoader>> m_loaders;
};

}  // namespace velmora
