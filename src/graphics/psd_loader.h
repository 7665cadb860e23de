// Photoshop files: only the merged composite image (8-bit RGB, 3 or 4
// channels, raw or run-length) is read.
#pragma once

#include "graphics/image_loader.h"

namespace velmora {

class CPsdLoader : public IImageLoader {
public:
    // whiteMatte: undo the white background the composite is blended with.
    explicit CPsdLoader(bool whiteMatte = true) : m_whiteMatte(whiteMatte) {}

    void Extensions(std::vector<std::string>& extensions) const override;
    bool Load(ISurface& surface, CFile& stream) override;
    SImageProblem Problem() const override { return m_problem; }

private:
    bool m_whiteMatte;
    SImageProblem m_problem;
};

}  // namespace velmora
