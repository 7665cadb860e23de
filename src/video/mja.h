// The frame-sequence video source: an .mja file whose JPEG frames (and masks)
// are decoded on the engine thread when their time comes.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "display/video_layer.h"
#include "graphics/jpg.h"
#include "graphics/surface.h"
#include "video/mja_file.h"

namespace velmora {

class CMja : public IVideoLayer {
public:
    bool Open(std::shared_ptr<ISurface> target, std::shared_ptr<CFile> file, bool loop) override;
    bool Update(uint32_t now) override;
    bool IsPlaying() const override { return m_playing; }
    void SetDelayMargin(int) override {}
    void SetWaitForFrames(bool) override {}
    const std::string& Problem() const override { return m_problem; }

    const CMjaIndex& Index() const { return m_index; }
    // The frame on show; -1 before the first.
    int ShownFrame() const { return m_shown; }

private:
    // Decodes frame i into the target; true, with the problem set, when it
    // cannot be read or decoded or its size differs from the first frame's.
    bool ShowFrame(size_t i);

    std::shared_ptr<ISurface> m_target;
    std::shared_ptr<CFile> m_file;
    CMjaIndex m_index;
    CJpg m_jpg;
    CSurface m_scratch;
    std::vector<uint8_t> m_image, m_mask;
    bool m_loop = false;
    bool m_playing = false;
    bool m_started = false;
    uint32_t m_start = 0;
    int m_shown = -1;
    int m_width = 0, m_height = 0;
    std::string m_problem;
};

}  // namespace velmora
