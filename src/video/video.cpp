/*
 * Plays a whole-window movie through CMovieDecoder. Play opens the decoder and creates a surface
 * and layer sized to the picture. When the movie has sound and there is a mixer, it also creates a
 * voice that reads the sound through CMovieSound. Update starts the clock once the decoder is
 * ready, copies the frame due at the elapsed time to the surface, refills the voice, and ends the
 * movie only when both its pictures and its sound are done. CMovieSound holds a reference to the
 * decoder, so Stop releases the voice and sound before the decoder.
 */
#include "video/video.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "display/display_object.h"
#include "display/renderer.h"
#include "graphics/surface.h"
#include "sound/sound.h"
#include "sound/sound_player.h"
#include "video/frame_copy.h"
#include "video/movie_decoder.h"

namespace velmora {

namespace {

// The voice takes the sound a quarter of a second at a time.
constexpr int kHalfMs = 250;
// The bytes of a quarter second of decoded sound: sample rate times block size times 250 / 1000.
constexpr int kHalfBytes = CMovieDecoder::kSampleRate * CMovieDecoder::kBlockAlign * kHalfMs / 1000;

// The movie's sound as a source of the engine's voices.
class CMovieSound : public ISound {
public:
    CMovieSound(CMovieDecoder& decoder, bool wait) : m_decoder(decoder), m_wait(wait) {}
    // Open does nothing and reports success; the data comes straight from the decoder given at
    // construction.
    bool Open(std::shared_ptr<CFile>) override { return false; }
    void LoadToMemory() override {}
    int Read(void* destination, int bytes) override {
        auto* out = static_cast<uint8_t*>(destination);
        int got = m_decoder.ReadAudio(out, bytes, m_wait, 0);
        // Sound that is late is silence, never the end of the sound.
        if (got < bytes && !m_decoder.AudioDone()) {
            std::memset(out + got, 0, size_t(bytes - got));
            got = bytes;
        }
        // Padding is counted too, so DeliveredMs measures everything the voice was given, silence
        // included.
        m_delivered += uint64_t(got);
        return got;
    }
    // How long the sound handed to the voice lasts.
    int64_t DeliveredMs() const {
        // Delivered bytes over bytes per second, times 1000: kHalfBytes delivered gives 250.
        return int64_t(m_delivered * 1000 / (CMovieDecoder::kSampleRate * CMovieDecoder::kBlockAlign));
    }
    void Rewind() override {}
    int GetSampleRate() const override { return CMovieDecoder::kSampleRate; }
    int GetBitsPerSample() const override { return 16; }
    int GetChannels() const override { return 2; }
    // The length is unknown while decoding, so INT_MAX is reported.
    int GetDataBytes() const override { return INT_MAX; }
    int GetLoopPartBytes() const override { return 0; }
    const std::string& GetProblem() const override { return m_problem; }

private:
    CMovieDecoder& m_decoder;
    const bool m_wait;
    uint64_t m_delivered = 0;
    std::string m_problem;
};

}  // namespace

CVideo::CVideo(std::shared_ptr<IGraphicsRenderer> renderer, std::shared_ptr<CMixer> mixer, IClock& clock)
    : m_renderer(std::move(renderer)), m_mixer(std::move(mixer)), m_clock(clock) {}

CVideo::~CVideo() {
    Stop();
}

bool CVideo::Play(std::shared_ptr<CFile> file, bool waitForFrames, std::string& why) {
    Stop();
    m_decoder = std::make_unique<CMovieDecoder>();
    // Open returns true on failure; dropping the decoder makes Ended and Problem treat the player
    // as empty.
    if (m_decoder->Open(std::move(file), why)) {
        m_decoder.reset();
        return true;
    }
    m_surface = m_renderer->CreateSurface();
    m_layer = m_renderer->CreateLayer();
    if (!m_surface || !m_layer ||
        m_surface->Create(m_decoder->Width(), m_decoder->Height(), ISurface::PIXEL_BITS_24, 0)) {
        why = "no surface of " + std::to_string(m_decoder->Width()) + " x " +
              std::to_string(m_decoder->Height());
        // Stop drops the decoder and whatever surface or layer was already made.
        Stop();
        return true;
    }
    // Black until the first picture.
    m_surface->Lock();
    m_surface->Fill(0);
    m_surface->OnPixelsWritten();
    m_surface->Unlock();
    m_layer->SetSurface(m_surface);
    if (m_decoder->HasAudio() && m_mixer) {
        m_voice = std::make_shared<CSoundPlayer>(m_mixer, m_clock);
        auto sound = std::make_shared<CMovieSound>(*m_decoder, waitForFrames);
        m_sound = sound;
        // The voice buffers kHalfMs of sound at a time; if it cannot open, the movie plays silent.
        if (m_voice->OpenWithBuffer(sound, false, kHalfMs))
            m_voice.reset();
        else
            m_voice->SetVolume(m_volume);
    }
    // Without a voice nothing reads the sound, so the decoder is told to discard it.
    if (!m_voice) m_decoder->DiscardAudio();
    m_waitForFrames = waitForFrames;
    m_started = m_ended = false;
    Place();
    return false;
}

void CVideo::Stop() {
    // Voice and sound go before the decoder, because CMovieSound keeps a reference to it.
    if (m_voice) m_voice->Close();
    m_voice.reset();
    m_sound.reset();
    m_decoder.reset();
    m_layer.reset();
    m_surface.reset();
    m_started = false;
    // m_ended true makes Update return at once until the next Play.
    m_ended = true;
}

void CVideo::SetVolume(int volume) {
    if (volume == m_volume) return;
    m_volume = volume;
    if (m_voice) m_voice->SetVolume(volume);
}

void CVideo::Place() {
    if (!m_layer || !m_surface) return;
    const float w = float(m_surface->Width()), h = float(m_surface->Height());
    const float windowW = float(m_renderer->Width()), windowH = float(m_renderer->Height());
    // The smaller ratio fits the whole picture: a 640 x 480 movie in a 1920 x 1080 window scales
    // by min(3, 2.25) = 2.25 to 1440 x 1080, at left 240, top 0.
    const float scale = std::min(windowW / w, windowH / h);
    m_layer->SetXScale(scale);
    m_layer->SetYScale(scale);
    m_layer->SetLeft(std::floor((windowW - w * scale) / 2));
    m_layer->SetTop(std::floor((windowH - h * scale) / 2));
}

void CVideo::Update(uint32_t now) {
    if (!m_decoder || m_ended) return;
    if (!m_started) {
        // A window waits until the first picture and enough sound are there,
        // so the clock starts with both.
        if (!m_waitForFrames && !m_decoder->Ready(m_voice ? 2 * kHalfBytes : 0)) return;
        m_started = true;
        m_start = now;
        // When the voice's Play returns true the voice is dropped and the movie goes on silent.
        if (m_voice && m_voice->Play(false)) m_voice.reset();
    }
    const int64_t t = int64_t(now - m_start);
    // Only when FrameAt returns a frame is the surface rewritten and the layer marked dirty.
    if (const CMovieDecoder::SFrame* frame = m_decoder->FrameAt(t, m_waitForFrames)) {
        CopyFrameToSurface(*m_surface, frame->pixels.data(), m_surface->Width() * 4);
        m_layer->AddDirty(DIRTY_CONTENT);
    }
    Place();
    if (m_voice) m_voice->Update();
    // The voice plays on a little after the sound's end; the movie does not.
    const bool heard = !m_voice || m_voice->GetState() == 0 ||
                       (m_decoder->AudioDone() && t >= static_cast<CMovieSound&>(*m_sound).DeliveredMs());
    m_ended = m_decoder->VideoDone(t) && heard;
}

bool CVideo::Ended() const {
    return !m_decoder || m_ended;
}

std::string CVideo::Problem() const {
    return m_decoder ? m_decoder->Problem() : std::string();
}

const std::string& CVideo::Description() const {
    // A reference return needs a string that outlives the call, hence the static empty one when
    // there is no decoder.
    static const std::string none;
    return m_decoder ? m_decoder->Description() : none;
}

}  // namespace velmora
