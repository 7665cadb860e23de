// The whole-window movie player: an FFmpeg movie whose pictures a layer of the
// renderer shows over the whole window (letterboxed, both renderers) and
// whose sound plays through a voice of the engine's mixer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace velmora {

class CFile;
class CMixer;
class CMovieDecoder;
class CSoundPlayer;
class ISound;
class IClock;
class IGraphicsRenderer;
class ILayer;
class ISurface;

class CVideo {
public:
    // mixer may be null: the movie plays without sound.
    CVideo(std::shared_ptr<IGraphicsRenderer> renderer, std::shared_ptr<CMixer> mixer, IClock& clock);
    ~CVideo();
    CVideo(const CVideo&) = delete;
    CVideo& operator=(const CVideo&) = delete;

    // Starts the movie; true, with why, when it cannot be played.
    // waitForFrames: headless runs wait for each picture and each piece of
    // sound when its time comes, so a run always gives the same output;
    // otherwise the movie starts once its first picture and sound are ready
    // and never holds the engine thread up.
    bool Play(std::shared_ptr<CFile> file, bool waitForFrames, std::string& why);
    // Shows the picture due at now and refills the sound; once a frame.
    void Update(uint32_t now);
    // Every picture was shown for its time and the sound was heard.
    bool Ended() const;
    void Stop();
    // 0 (silent) ... 1000 (full).
    void SetVolume(int volume);
    // What the stage draws while the movie plays, in window pixels.
    const std::shared_ptr<ILayer>& Layer() const { return m_layer; }
    // Why the movie stopped early (empty: it did not).
    std::string Problem() const;
    const std::string& Description() const;

private:
    // Scales and centres the picture in the renderer's window.
    void Place();

    std::shared_ptr<IGraphicsRenderer> m_renderer;
    std::shared_ptr<CMixer> m_mixer;
    IClock& m_clock;
    std::unique_ptr<CMovieDecoder> m_decoder;
    std::shared_ptr<CSoundPlayer> m_voice;
    std::shared_ptr<ISound> m_sound;
    std::shared_ptr<ISurface> m_surface;
    std::shared_ptr<ILayer> m_layer;
    bool m_waitForFrames = false;
    bool m_started = false;
    bool m_ended = false;
    uint32_t m_start = 0;
    int m_volume = 1000;
};

}  // namespace velmora
