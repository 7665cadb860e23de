// What the image caches need of a renderer: new surfaces of its kind.
#pragma once

#include <memory>

namespace velmora {

class ISurface;

class ISurfaceFactory {
public:
    virtual ~ISurfaceFactory() = default;
    // A new, empty surface of this renderer's kind.
    virtual std::shared_ptr<ISurface> CreateSurface() = 0;
};

}  // namespace velmora
