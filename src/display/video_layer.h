// What a video layer plays: a source that decodes a movie into the layer's
// surface. The video tag offers an opened file to each kind of source in turn
// and keeps the first that accepts it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace velmora {

class CFile;
class ISurface;

class IVideoLayer {
public:
    virtual ~IVideoLayer() = default;
    // Takes the opened file and sizes target to the movie's frames (32 bits
    // with an alpha stream, else 24); loop restarts the movie at its end.
    // True when the file is not this source's kind or cannot be played.
    virtual bool Open(std::shared_ptr<ISurface> target, std::shared_ptr<CFile> file, bool loop) = 0;
    // Shows the frame that belongs to now (milliseconds; the first call
    // starts the movie's clock). True when the target's pixels changed.
    virtual bool Update(uint32_t now) = 0;
    // False once a source that does not loop has shown its last frame.
    virtual bool IsPlaying() const = 0;
    // How late (ms) a decoded frame may still be shown; sources that decode
    // on the engine thread ignore it.
    virtual void SetDelayMargin(int ms) = 0;
    // Headless runs: wait for the frame that belongs to the time instead of
    // showing what has been decoded, so that a run gives the same pictures.
    virtual void SetWaitForFrames(bool wait) = 0;
    // Why the source stopped early or failed to open (empty: it did not).
    virtual const std::string& Problem() const = 0;
};

}  // namespace velmora
