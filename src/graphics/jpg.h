// JPEG decoding with libjpeg, optionally with a second greyscale JPEG that
// supplies the alpha channel (used by frame-sequence movies).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "graphics/image_loader.h"

namespace velmora {

class CJpg : public IImageLoader {
public:
    void Extensions(std::vector<std::string>& extensions) const override;
    // Reads the whole stream and decodes it without alpha.
    bool Load(ISurface& surface, CFile& stream) override;
    SImageProblem Problem() const override { return m_problem; }
    // alpha may be null. The alpha image must have the colour image's size.
    // True on failure.
    bool Decode(ISurface& surface, const uint8_t* data, size_t size, const uint8_t* alpha, size_t alphaSize);

private:
    // Kept between calls and only grown: movies decode at frame rate.
    std::vector<uint8_t> m_alpha;
    SImageProblem m_problem;
};

}  // namespace velmora
