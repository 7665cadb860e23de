// The output without a device: samples are taken at the speed of a clock, so
// play cursors move as they would with sound, and a headless run that writes
// them to a file gives the same bytes every time.
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/audio_output.h"
#include "platform/clock.h"

namespace velmora {

namespace {

// Frames per Render call; m_chunk and m_bytes are sized from it.
constexpr int kChunkFrames = 1024;
// The PCM data starts at this offset, and Close rewrites these bytes in place.
constexpr uint32_t kHeaderBytes = 44;

// Writes the low bytes of value, least significant first; 0x12345678 with bytes 2 gives 78 56.
void PutLe(uint8_t* p, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(value >> (8 * i));
}

// The canonical 44-byte header of 16-bit stereo PCM at the output rate.
std::array<uint8_t, kHeaderBytes> WaveHeader(uint32_t dataBytes) {
    std::array<uint8_t, kHeaderBytes> h{};
    const uint32_t blockAlign = IAudioOutput::kChannels * 2;
    std::memcpy(&h[0], "RIFF", 4);
    // The RIFF size counts the whole file except the 8 bytes of "RIFF" and this field: 36 +
    // dataBytes.
    PutLe(&h[4], kHeaderBytes - 8 + dataBytes, 4);
    std::memcpy(&h[8], "WAVEfmt ", 8);
    PutLe(&h[16], 16, 4);
    PutLe(&h[20], 1, 2);
    PutLe(&h[22], IAudioOutput::kChannels, 2);
    PutLe(&h[24], IAudioOutput::kSampleRate, 4);
    // Byte rate: 44100 frames × 4 bytes per frame = 176400.
    PutLe(&h[28], IAudioOutput::kSampleRate * blockAlign, 4);
    PutLe(&h[32], blockAlign, 2);
    PutLe(&h[34], 16, 2);
    std::memcpy(&h[36], "data", 4);
    PutLe(&h[40], dataBytes, 4);
    return h;
}

class CClockedAudioOutput : public IAudioOutput {
public:
    // The clock is read once here, so the first Pump renders only what is due from now on. A
    // maxCatchUpMs of 250 gives a bound of 250 × 44100 / 1000 = 11025 frames.
    CClockedAudioOutput(IClock& clock, std::shared_ptr<IAudioRenderer> renderer, uint32_t maxCatchUpMs)
        : m_clock(clock),
          m_renderer(std::move(renderer)),
          m_startMs(clock.NowMs()),
          m_maxCatchUpFrames(uint64_t(maxCatchUpMs) * kSampleRate / 1000) {}
    ~CClockedAudioOutput() override {
        std::string why;
        Close(why);
    }

    bool OpenRecord(const std::string& path, std::string& why) {
        m_file = std::fopen(path.c_str(), "wb");
        if (!m_file) {
            why = std::strerror(errno);
            return true;
        }
        // A header with zero sizes keeps the data at offset 44; the true sizes are written by
        // Close.
        const auto header = WaveHeader(0);
        if (std::fwrite(header.data(), 1, header.size(), m_file) != header.size()) {
            why = std::strerror(errno);
            return true;
        }
        return false;
    }

    void Pump() override {
        if (!m_renderer) return;
        // Unsigned difference: the millisecond clock may wrap.
        const uint32_t elapsed = m_clock.NowMs() - m_startMs;
        // Frames due since the start, rounded down: on the virtual clock, frame 1 is 16 ms after
        // frame 0, so 16 × 44100 / 1000 = 705 frames.
        const uint64_t due = uint64_t(elapsed) * kSampleRate / 1000;
        if (due <= m_rendered) return;
        // After a stall, only the newest m_maxCatchUpFrames are rendered; the older frames are
        // skipped and never recorded.
        if (m_maxCatchUpFrames && due - m_rendered > m_maxCatchUpFrames)
            m_rendered = due - m_maxCatchUpFrames;
        while (m_rendered < due) {
            // Renders in chunks of at most kChunkFrames: 2000 due frames become 1024 and then 976.
            const int frames = static_cast<int>(std::min<uint64_t>(kChunkFrames, due - m_rendered));
            m_renderer->Render(m_chunk.data(), frames);
            m_rendered += static_cast<uint64_t>(frames);
            Record(frames);
        }
    }

    bool Close(std::string& why) override {
        // Without a renderer, Pump does nothing. A second Close finds no file and returns false,
        // which makes the call from the destructor harmless.
        m_renderer.reset();
        if (!m_file) return false;
        // The RIFF sizes are 32-bit: a longer recording keeps its first 4 GiB.
        const uint32_t dataBytes =
            static_cast<uint32_t>(std::min<uint64_t>(m_written, 0xFFFFFFFFu - kHeaderBytes));
        const auto header = WaveHeader(dataBytes);
        // After a failed write, the header is not rewritten and the first failure's reason is
        // kept.
        if (!m_failed && (std::fseek(m_file, 0, SEEK_SET) != 0 ||
                          std::fwrite(header.data(), 1, header.size(), m_file) != header.size()))
            Fail();
        if (std::fclose(m_file) != 0 && !m_failed) Fail();
        m_file = nullptr;
        why = m_why;
        return m_failed;
    }

private:
    void Record(int frames) {
        if (!m_file || m_failed) return;
        const size_t bytes = size_t(frames) * kChannels * 2;
        // Once a chunk would push the data past the 32-bit limit, it and every later chunk are
        // left out of the file.
        if (m_written + bytes > 0xFFFFFFFFu - kHeaderBytes) return;
        // The file is little-endian whatever the machine is.
        uint8_t* out = m_bytes.data();
        for (int i = 0; i < frames * kChannels; ++i) {
            // Going through uint16_t keeps the two's-complement bits of negative samples for the
            // byte split.
            const auto s = static_cast<uint16_t>(m_chunk[size_t(i)]);
            out[2 * i] = static_cast<uint8_t>(s);
            out[2 * i + 1] = static_cast<uint8_t>(s >> 8);
        }
        if (std::fwrite(out, 1, bytes, m_file) != bytes) {
            Fail();
            return;
        }
        m_written += bytes;
    }
    void Fail() {
        m_failed = true;
        // errno is read at once, before later calls can change it.
        m_why = std::strerror(errno);
    }

    IClock& m_clock;
    std::shared_ptr<IAudioRenderer> m_renderer;
    const uint32_t m_startMs;
    const uint64_t m_maxCatchUpFrames;
    uint64_t m_rendered = 0;
    std::FILE* m_file = nullptr;
    uint64_t m_written = 0;
    bool m_failed = false;
    std::string m_why;
    std::array<int16_t, kChunkFrames * kChannels> m_chunk{};
    std::array<uint8_t, kChunkFrames * kChannels * 2> m_bytes{};
};

}  // namespace

std::shared_ptr<IAudioOutput> CreateClockedAudioOutput(IClock& clock,
                                                       std::shared_ptr<IAudioRenderer> renderer,
                                                       const std::string& recordPath, uint32_t maxCatchUpMs,
                                                       std::string& why) {
    auto output = std::make_shared<CClockedAudioOutput>(clock, std::move(renderer), maxCatchUpMs);
    // An empty path means no recording. When the file cannot be opened, the output is dropped and
    // its destructor closes anything already opened.
    if (!recordPath.empty() && output->OpenRecord(recordPath, why)) return nullptr;
    return output;
}

}  // namespace velmora
