// Whole-window movies decoded with FFmpeg from a file of the file layer (a
// custom I/O context over CFile, so movies play from archives and patches).
// A thread of its own demuxes and decodes ahead: pictures into four-byte
// pixels at the movie's size, a few frames ahead, and sound into 44100 Hz
// 16-bit stereo PCM, about two seconds ahead. The engine thread takes the
// picture due at a time and reads the sound as its voice needs it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "video/frame_pool.h"

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVIOContext;
struct AVPacket;
struct SwrContext;

namespace velmora {

class CFile;
class CYuvConverter;

class CMovieDecoder {
public:
    struct SFrame {
        int64_t ms = 0;               // from the movie's start
        std::vector<uint8_t> pixels;  // Width() * Height() pixels, blue, green, red, alpha
    };
    static constexpr int kSampleRate = 44100;
    static constexpr int kBlockAlign = 4;  // 16-bit stereo

    CMovieDecoder();
    ~CMovieDecoder();
    CMovieDecoder(const CMovieDecoder&) = delete;
    CMovieDecoder& operator=(const CMovieDecoder&) = delete;

    // Opens the movie (the decoder keeps the file) and starts decoding. True,
    // with why, when it cannot be played: no container or video stream we
    // read, a codec without a decoder, a frame size past the limits.
    bool Open(std::shared_ptr<CFile> file, std::string& why);
    // Stops the thread; the decoder can be opened again.
    void Close();

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    bool HasAudio() const { return m_audio != nullptr; }
    // A movie whose sound nobody plays does not keep it.
    void DiscardAudio();
    // A description of the streams ("h264 1280 x 720, aac").
    const std::string& Description() const { return m_description; }

    // The newest picture due at ms that was not handed out before, or null;
    // valid until the next call. With wait, blocks until the decoder has gone
    // past ms (or ended), so the answer depends on ms alone.
    const SFrame* FrameAt(int64_t ms, bool wait);
    // Every picture was handed out and the last one's time is over at ms.
    bool VideoDone(int64_t ms);
    // Copies up to bytes of PCM. wait: blocks until there are that many or
    // the sound has ended; else waits at most timeoutMs for them.
    int ReadAudio(uint8_t* destination, int bytes, bool wait, int timeoutMs);
    bool AudioDone();
    // The first picture is decoded (or there is none) and so is at least
    // audioBytes of sound (or all of it).
    bool Ready(size_t audioBytes);
    // Why decoding stopped before the end (empty: it did not).
    std::string Problem();

private:
    void Run();
    // One step of the thread's work; false when it has nothing to do.
    bool Work(std::unique_lock<std::mutex>& lock);
    void DecodeVideo(AVPacket* packet);
    void DecodeAudio(AVPacket* packet);
    void ConvertFrame(AVFrame* frame);
    void AppendAudio(AVFrame* frame);
    // At the end of the file: fails when the container counted more
    // pictures than were read.
    void CheckWholeStream();
    void Fail(const std::string& why);
    void FreeAll();

    std::shared_ptr<CFile> m_file;
    AVIOContext* m_io = nullptr;
    AVFormatContext* m_format = nullptr;
    AVCodecContext* m_video = nullptr;
    AVCodecContext* m_audio = nullptr;
    SwrContext* m_resampler = nullptr;
    AVFrame* m_frame = nullptr;
    std::unique_ptr<CYuvConverter> m_converter;
    int m_videoStream = -1, m_audioStream = -1;
    int m_width = 0, m_height = 0;
    int64_t m_frameMs = 40;    // one picture's time when the stream does not say
    int64_t m_videoStart = 0;  // the first timestamp, in the stream's time base
    bool m_videoStartKnown = false;
    int64_t m_videoPacketsRead = 0;  // by the thread, to tell a file cut short
    int64_t m_lastFrameMs = -1;      // of the last picture converted (thread)
    bool m_audioPlaced = false;      // the sound's start was lined up with the pictures
    std::string m_description;

    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    // Guarded by m_mutex.
    bool m_stop = false;
    bool m_demuxEnded = false;
    bool m_videoEnded = false;
    bool m_audioEnded = false;
    bool m_blocked = false;  // the thread waits for pictures to be taken
    bool m_discardAudio = false;
    std::deque<AVPacket*> m_videoPackets;
    size_t m_videoPacketBytes = 0;
    std::deque<SFrame> m_frames;
    CFramePool m_pool;
    std::deque<uint8_t> m_pcm;
    std::string m_problem;
    // Engine thread.
    SFrame m_current;
    int64_t m_shownMs = -1;
    bool m_anyShown = false;
};

}  // namespace velmora
