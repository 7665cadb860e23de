// The Ogg Theora video source. A thread of its own decodes the movie (and, when
// a file named like it with "_m." before the extension lies beside it, that
// mask movie in step, whose grey gives the alpha) a few frames ahead into
// four-byte pixels; the engine thread's Update shows the frame whose time has
// come. Frames that are later than the delay margin when they are decoded
// are not converted: the decoder catches up instead.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "display/video_layer.h"
#include "video/frame_pool.h"

namespace velmora {

class CTheoraStream;
class CYuvConverter;

class CTheora : public IVideoLayer {
public:
    CTheora();
    ~CTheora() override;

    bool Open(std::shared_ptr<ISurface> target, std::shared_ptr<CFile> file, bool loop) override;
    bool Update(uint32_t now) override;
    bool IsPlaying() const override { return m_playing; }
    void SetDelayMargin(int ms) override { m_delayMarginMs = ms < 0 ? 0 : ms; }
    void SetWaitForFrames(bool wait) override { m_waitForFrames = wait; }
    const std::string& Problem() const override { return m_problem; }
    // Stops the decoding thread and frees the frame buffers.
    void Close();

    bool HasMask() const { return m_mask != nullptr; }
    // The index of the frame on show (counting on through loops); -1 before the first.
    int64_t ShownFrame() const { return m_shown; }

    // The mask file's name for a movie's: "op.ogv" gives "op_m.ogv".
    static std::string MaskName(const std::string& movie);

private:
    struct SFrame {
        int64_t index = 0;
        std::vector<uint8_t> pixels;
    };
    static constexpr size_t kQueuedFrames = 4;

    void Decode();
    // Decodes frame index of both streams; converts it unless it is already
    // too late. Returns false at the end or on damage.
    bool DecodeOne(int64_t index, bool& ended);
    int64_t FrameStartMs(int64_t index) const;

    std::shared_ptr<ISurface> m_target;
    std::unique_ptr<CTheoraStream> m_movie, m_mask;
    std::unique_ptr<CYuvConverter> m_converter;
    int m_width = 0, m_height = 0;
    int64_t m_msNum = 1, m_msDen = 1;  // frame k starts at k * num / den ms
    bool m_loop = false;
    bool m_waitForFrames = false;
    std::atomic<int> m_delayMarginMs{0};  // set while the thread runs
    std::string m_problem;

    // Engine thread.
    bool m_playing = false;
    bool m_started = false;
    uint32_t m_start = 0;
    int64_t m_shown = -1;

    // Shared with the decoding thread.
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<SFrame> m_frames;
    CFramePool m_pool;
    bool m_stop = false;
    bool m_ended = false;      // no frame will follow those queued
    int64_t m_lastFrame = -1;  // the last frame's index once ended
    std::string m_threadProblem;
    std::atomic<int64_t> m_due{0};  // the frame the engine thread shows now
};

}  // namespace velmora
