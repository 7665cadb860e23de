/*
 * Plays an .mja movie by decoding each frame's JPEG image (and mask) into a scratch surface when
 * the clock reaches it, then copying it into the target. Open reads the index and shows frame 0,
 * which fixes the movie's size. Update maps the time since its first call onto a frame number and
 * shows that frame. Every bool method here returns true on failure and leaves the reason in
 * m_problem.
 */
#include "video/mja.h"

#include "files/file.h"
#include "video/frame_copy.h"

namespace velmora {

bool CMja::Open(std::shared_ptr<ISurface> target, std::shared_ptr<CFile> file, bool loop) {
    m_problem.clear();
    // A missing target, a missing file and a missing signature all give the same problem text.
    if (!target || !file || !CMjaIndex::HasSignature(*file)) {
        m_problem = "no MJA signature";
        return true;
    }
    // Read writes its own reason into m_problem.
    if (m_index.Read(*file, m_problem)) return true;
    m_file = std::move(file);
    m_target = std::move(target);
    m_loop = loop;
    // The first frame gives the movie's size and shows until the clock runs.
    m_shown = -1;
    // On failure the target is dropped, so Update returns false at once and nothing plays.
    if (ShowFrame(0)) {
        m_target.reset();
        m_file.reset();
        return true;
    }
    m_playing = true;
    // The clock starts at the first Update, not at Open, so frame 0 stays on show until then.
    m_started = false;
    return false;
}

bool CMja::ShowFrame(size_t i) {
    const std::string frame = "frame " + std::to_string(i);
    if (m_index.ReadFrame(*m_file, i, m_image, m_mask)) {
        m_problem = frame + " cannot be read";
        return true;
    }
    const CMjaIndex::SFrame& f = m_index.Frames()[i];
    // Frames decode apart from the target, so a frame of another size or a
    // broken one leaves the picture on show as it was.
    if (m_jpg.Decode(m_scratch, m_image.data(), f.imageSize, m_index.HasMask() ? m_mask.data() : nullptr,
                     f.maskSize)) {
        m_problem = frame + " is no JPEG image of the movie's kind" +
                    std::string(m_index.HasMask() ? ", or its mask is none of its size" : "");
        return true;
    }
    // A masked frame decodes to 32 bits and a plain one to 24; a greyscale image decodes to
    // another depth.
    if (m_scratch.PixelBits() != (m_index.HasMask() ? ISurface::PIXEL_BITS_32 : ISurface::PIXEL_BITS_24)) {
        m_problem = frame + " is a greyscale JPEG image; movie frames are in colour";
        return true;
    }
    // The size is taken only from a frame decoded while nothing has been shown and no size is
    // known; later frames must match it.
    if (m_shown < 0 && m_width == 0) {
        const std::string size = MovieFrameSizeProblem(m_scratch.Width(), m_scratch.Height());
        if (!size.empty()) {
            m_problem = size;
            return true;
        }
        m_width = m_scratch.Width();
        m_height = m_scratch.Height();
        if (m_target->Create(m_width, m_height, m_scratch.PixelBits(), 0)) {
            m_problem = "no surface of " + std::to_string(m_width) + " x " + std::to_string(m_height);
            return true;
        }
    } else if (m_scratch.Width() != m_width || m_scratch.Height() != m_height) {
        m_problem = frame + " is " + std::to_string(m_scratch.Width()) + " x " +
                    std::to_string(m_scratch.Height()) + ", the movie " + std::to_string(m_width) + " x " +
                    std::to_string(m_height);
        return true;
    }
    m_scratch.Lock();
    CopyFrameToSurface(*m_target, m_scratch.Line(0), m_scratch.Pitch());
    m_scratch.Unlock();
    m_shown = int(i);
    return false;
}

bool CMja::Update(uint32_t now) {
    if (!m_target || !m_playing) return false;
    if (!m_started) {
        m_started = true;
        m_start = now;
    }
    const size_t count = m_index.Frames().size();
    // The product is formed in 64 bits, so a long play time times the rate cannot overflow.
    // Example: 2500 ms at 24 frames a second gives frame 60.
    uint64_t index = uint64_t(now - m_start) * m_index.FrameRate() / 1000;
    if (index >= count) {
        if (m_loop) {
            // With 50 frames, frame 60 wraps to frame 10.
            index %= count;
        } else {
            // The last frame stays on show.
            index = count - 1;
            m_playing = false;
        }
    }
    if (int(index) == m_shown) return false;
    // A frame that cannot be shown is skipped; the problem stays for the log.
    const int before = m_shown;
    ShowFrame(size_t(index));
    m_shown = int(index);
    // True only when the number of the frame on show changed.
    return m_shown != before;
}

}  // namespace velmora
