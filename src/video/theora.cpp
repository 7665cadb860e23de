/*
 * Plays an Ogg Theora movie into a surface, with an optional mask movie of the same size whose
 * grey gives alpha. Open reads both streams' headers, creates the surface and starts a thread
 * running Decode. Decode calls DecodeOne for each frame index: it decodes both streams in step,
 * converts YCbCr to four-byte pixels, fills alpha from the mask's luma and queues the frame,
 * staying at most kQueuedFrames ahead. Update, on the engine thread, turns elapsed time into the
 * due frame index and copies the newest queued frame not past it to the surface. It publishes that
 * index through m_due so the decoder can skip converting late frames. Close must stop and join the
 * thread before the streams are freed.
 */
#include "video/theora.h"

#include <algorithm>

extern "C" {
#include <libavutil/pixfmt.h>
}

#include "files/file.h"
#include "graphics/surface.h"
#include "video/ffmpeg_library.h"
#include "video/frame_copy.h"
#include "video/theora_stream.h"
#include "video/yuv_converter.h"

namespace velmora {

namespace {

// Theora's 4:2:2 and 4:4:4 map to FFmpeg's matching planar formats; anything else maps to 4:2:0,
// the only other format CTheoraStream::Open lets through.
int PixelFormatOf(th_pixel_fmt format) {
    switch (format) {
        case TH_PF_422:
            return AV_PIX_FMT_YUV422P;
        case TH_PF_444:
            return AV_PIX_FMT_YUV444P;
        default:
            return AV_PIX_FMT_YUV420P;
    }
}

// The planes of the picture region of a decoded frame.
void PictureRegion(const th_info& info, th_ycbcr_buffer planes, const uint8_t* data[3], int strides[3]) {
    // cx and cy are the chroma planes' horizontal and vertical shifts: 4:2:0 halves both, 4:2:2
    // only the width, 4:4:4 neither. For a 4:2:0 picture at pic_x 8, pic_y 6, luma starts at
    // column 8, row 6 and chroma at column 4, row 3.
    const int cx = info.pixel_fmt == TH_PF_444 ? 0 : 1;
    const int cy = info.pixel_fmt == TH_PF_420 ? 1 : 0;
    for (int p = 0; p < 3; ++p) {
        const int x = int(info.pic_x) >> (p ? cx : 0), y = int(info.pic_y) >> (p ? cy : 0);
        strides[p] = planes[p].stride;
        data[p] = planes[p].data + ptrdiff_t(y) * planes[p].stride + x;
    }
}

// The mask movie's grey, in video range, as alpha 0..255.
uint8_t AlphaOfLuma(int y) {
    // Video-range luma runs 16..235: 16 gives 0, 235 gives 255, and 126 gives 110 * 255 / 219 =
    // 128; values outside that range clamp.
    return uint8_t(std::clamp((y - 16) * 255 / 219, 0, 255));
}

}  // namespace

CTheora::CTheora() = default;

CTheora::~CTheora() {
    // Close joins the decoding thread, which calls into this object, before any member is
    // destroyed.
    Close();
}

std::string CTheora::MaskName(const std::string& movie) {
    const size_t slash = movie.find_last_of("\\/");
    const size_t dot = movie.rfind('.');
    // No dot at all, or a dot only in a directory name as in "clips.v2/intro", gives no mask name.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::string();
    return movie.substr(0, dot) + "_m" + movie.substr(dot);
}

void CTheora::Close() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // m_stop is set under the mutex so the thread's wait predicate cannot miss it between
        // checking and sleeping; it stays true until the next Open starts a thread.
        m_stop = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable()) m_thread.join();
    // The queue, pool and streams are freed only after the join, since the thread uses all of
    // them.
    m_frames.clear();
    m_pool.Clear();
    m_movie.reset();
    m_mask.reset();
    m_playing = false;
}

bool CTheora::Open(std::shared_ptr<ISurface> target, std::shared_ptr<CFile> file, bool loop) {
    Close();
    m_problem.clear();
    // Like the other failures this returns true, but with m_problem left empty.
    if (!target || !file) return true;
    auto movie = std::make_unique<CTheoraStream>();
    if (movie->Open(file, m_problem)) return true;
    std::unique_ptr<CTheoraStream> mask;
    const std::string maskName = MaskName(file->GetPath());
    std::shared_ptr<CFile> maskFile = maskName.empty() ? nullptr : file->Clone(false);
    // A mask file that cannot be opened just means no mask; only a mask that opens but fails to
    // read, or differs in size, stops the movie.
    if (maskFile && !maskFile->Open(maskName)) {
        mask = std::make_unique<CTheoraStream>();
        std::string why;
        if (mask->Open(maskFile, why)) {
            m_problem = maskName + ": " + why;
            return true;
        }
        if (mask->Width() != movie->Width() || mask->Height() != movie->Height()) {
            m_problem = maskName + " is " + std::to_string(mask->Width()) + " x " +
                        std::to_string(mask->Height()) + ", the movie " + std::to_string(movie->Width()) +
                        " x " + std::to_string(movie->Height());
            return true;
        }
    }
    m_width = movie->Width();
    m_height = movie->Height();
    m_msNum = movie->FrameMsNum();
    m_msDen = movie->FrameMsDen();
    // A mask needs a 32-bit surface for its alpha, otherwise 24-bit; the queued pixels are four
    // bytes each either way.
    if (target->Create(m_width, m_height, mask ? ISurface::PIXEL_BITS_32 : ISurface::PIXEL_BITS_24, 0)) {
        m_problem = "no surface of " + std::to_string(m_width) + " x " + std::to_string(m_height);
        return true;
    }
    // The pictures come in YCbCr: the converter's library is needed from the first one.
    if (std::string why; LoadFfmpeg(FFMPEG_SCALER, why)) {
        m_problem = "FFmpeg cannot be loaded: " + why;
        return true;
    }
    // The streams are moved in only after every check has passed, and every member the thread
    // reads is set before it starts.
    m_movie = std::move(movie);
    m_mask = std::move(mask);
    m_converter = std::make_unique<CYuvConverter>();
    m_target = std::move(target);
    m_loop = loop;
    m_playing = true;
    m_started = false;
    m_shown = -1;
    m_stop = false;
    m_ended = false;
    m_lastFrame = -1;
    m_threadProblem.clear();
    m_due = 0;
    m_thread = std::thread([this] { Decode(); });
    return false;
}

int64_t CTheora::FrameStartMs(int64_t index) const {
    // At 25 fps num is 1000 and den 25, so frame 3 starts at 120 ms; at 30000/1001 fps frame 1
    // starts at 1001000 / 30000 = 33 ms.
    return index * m_msNum / m_msDen;
}

bool CTheora::DecodeOne(int64_t index, bool& ended) {
    const int64_t due = m_due.load();
    // A frame is late only when the engine already shows a later one and the start times differ by
    // more than the margin: at 25 fps with a 50 ms margin, frame 10 is late at due 12 (80 ms) but
    // not at 11 (40 ms).
    const bool late = index < due && FrameStartMs(due) - FrameStartMs(index) > m_delayMarginMs;
    th_ycbcr_buffer planes, maskPlanes;
    std::string why;
    int r = m_movie->Next(!late, planes, why);
    // At the end of a looping movie both streams rewind and the frame is read again; index keeps
    // counting, so frame times keep rising. At index 0 the stream gave no frame at all, so it ends
    // instead.
    if (r == 0 && m_loop && index > 0) {
        if (m_movie->Rewind(why) || (m_mask && m_mask->Rewind(why)))
            r = -1;
        else
            r = m_movie->Next(!late, planes, why);
    }
    if (r <= 0) {
        ended = true;
        if (r < 0) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_threadProblem = "frame " + std::to_string(index) + ": " + why;
        }
        return false;
    }
    // The mask advances even for a late frame so both streams stay on the same frame; its end or
    // failure only means no mask picture.
    const int maskResult = m_mask ? m_mask->Next(!late, maskPlanes, why) : 0;
    // A late frame is still decoded, as later frames depend on it, but it is neither converted nor
    // queued.
    if (late) return true;
    const size_t pitch = size_t(m_width) * 4;
    // Width x Height four-byte pixels with a row pitch of Width * 4, the pitch Update copies with.
    std::vector<uint8_t> pixels = m_pool.Take(pitch * size_t(m_height));
    const uint8_t* data[3];
    int strides[3];
    PictureRegion(m_movie->Info(), planes, data, strides);
    m_converter->Convert(PixelFormatOf(m_movie->Info().pixel_fmt), m_width, m_height, data, strides,
                         pixels.data(), int(pitch));
    if (m_mask) {
        // A mask that ends early leaves the rest of the movie opaque.
        const uint8_t* maskData[3];
        int maskStrides[3];
        if (maskResult == 1) PictureRegion(m_mask->Info(), maskPlanes, maskData, maskStrides);
        for (int y = 0; y < m_height; ++y) {
            uint8_t* row = pixels.data() + size_t(y) * pitch;
            const uint8_t* grey = maskResult == 1 ? maskData[0] + ptrdiff_t(y) * maskStrides[0] : nullptr;
            // Byte 3 of each pixel takes the alpha, overwriting what the converter wrote there;
            // only the mask's luma plane is read.
            for (int x = 0; x < m_width; ++x) row[x * 4 + 3] = grey ? AlphaOfLuma(grey[x]) : 255;
        }
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_frames.push_back(SFrame{index, std::move(pixels)});
    m_changed.notify_all();
    return true;
}

void CTheora::Decode() {
    for (int64_t index = 0;; ++index) {
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            // At most kQueuedFrames (4) frames wait in the queue; Update's notify after taking
            // frames wakes this wait.
            m_changed.wait(lock, [this] { return m_stop || m_frames.size() < kQueuedFrames; });
            if (m_stop) return;
        }
        bool ended = false;
        if (!DecodeOne(index, ended)) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_ended = true;
            // index is the frame that failed, so index - 1 is the last one decoded, even if it was
            // late and never queued.
            m_lastFrame = index - 1;
            m_changed.notify_all();
            return;
        }
    }
}

bool CTheora::Update(uint32_t now) {
    if (!m_target || !m_playing) return false;
    if (!m_started) {
        m_started = true;
        // The clock starts at the first Update, not at Open.
        m_start = now;
    }
    // Elapsed ms times den over num gives the frame index: at 25 fps, 130 ms gives 130 * 25 / 1000
    // = 3. The unsigned subtraction stays correct across a wrap of now.
    const int64_t due = int64_t(now - m_start) * m_msDen / m_msNum;
    m_due = due;
    SFrame chosen;
    bool have = false, ended = false;
    int64_t lastFrame = -1;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            // Every frame already due is taken, keeping only the newest; the skipped ones give
            // their buffers back to the pool.
            while (!m_frames.empty() && m_frames.front().index <= due) {
                if (have) m_pool.Give(std::move(chosen.pixels));
                chosen = std::move(m_frames.front());
                m_frames.pop_front();
                have = true;
            }
            // Headless runs wait until the frame due now is known, so the
            // picture depends on the time alone.
            if (!m_waitForFrames || m_ended || !m_frames.empty() || (have && chosen.index == due)) break;
            // The decoder is woken before waiting, since taking frames may have freed the queue
            // room it waits for.
            m_changed.notify_all();
            m_changed.wait(lock);
        }
        // The movie counts as ended only when the thread is done and every queued frame has been
        // taken.
        ended = m_ended && m_frames.empty();
        lastFrame = m_lastFrame;
        // A decoding error is copied here on the engine thread, and never over an earlier problem.
        if (!m_threadProblem.empty() && m_problem.empty()) m_problem = m_threadProblem;
    }
    // Notified again outside the lock so the decoder refills the slots just freed.
    m_changed.notify_all();
    if (have) {
        // The copy runs outside the lock, so the decoder is not held up meanwhile.
        CopyFrameToSurface(*m_target, chosen.pixels.data(), m_width * 4);
        m_shown = chosen.index;
        m_pool.Give(std::move(chosen.pixels));
    }
    // The last frame shows for its time, then the movie is over.
    if (ended && due > lastFrame) m_playing = false;
    return have;
}

}  // namespace velmora
