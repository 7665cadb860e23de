// PNG reading (every colour type and depth, delivered in blue-green-red
// order) and writing with optional text chunks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "graphics/image_loader.h"

namespace velmora {

// Where PNG output goes in memory: writing appends at size; a full buffer
// doubles its capacity (copying the content); without data only the size is
// counted.
struct SPngMemoryBuffer {
    std::unique_ptr<uint8_t[]> data;
    size_t capacity = 0;
    size_t size = 0;

    // The size the engine starts a buffer with.
    static constexpr size_t kInitialCapacity = 102400;
    explicit SPngMemoryBuffer(size_t initialCapacity = kInitialCapacity);
    // Only counts bytes.
    static SPngMemoryBuffer Counter() { return SPngMemoryBuffer(0); }
    void Append(const uint8_t* bytes, size_t count);
};

class CPng : public IImageLoader {
public:
    using TTextMap = std::map<std::string, std::string>;

    void Extensions(std::vector<std::string>& extensions) const override;
    bool Load(ISurface& surface, CFile& stream) override;
    SImageProblem Problem() const override { return m_problem; }

    // zlib level -1 is zlib's default. True on failure.
    bool SaveWithText(ISurface& surface, SPngMemoryBuffer& output, int level, const TTextMap& text);
    bool SaveWithText(ISurface& surface, const std::string& nativePath, int level, const TTextMap& text);
    bool Save(ISurface& surface, SPngMemoryBuffer& output, int level) {
        return SaveWithText(surface, output, level, {});
    }
    bool Save(ISurface& surface, const std::string& nativePath, int level) {
        return SaveWithText(surface, nativePath, level, {});
    }

private:
    SImageProblem m_problem;
};

}  // namespace velmora
