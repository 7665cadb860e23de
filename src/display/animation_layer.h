// A frame animation: one of several image frames at a time, chosen by the
// time since the animation started, ending or repeating at an end marker.
// The clock keeps running while the layer is hidden or the game stands
// still; only the frame drawn is chosen when the layer is drawn.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "display/display_object.h"

namespace velmora {

class CAnimationLayer : public CDisplayObject {
public:
    // The millisecond clock the animation runs by.
    using TClock = std::function<uint32_t()>;

    struct SFrame {
        std::shared_ptr<IDisplayObject> object;  // empty: the end marker
        std::shared_ptr<void> hold;              // kept while the frame is (its images' use)
    };
    // Frames by start time in ms from the start of a run.
    using TFrameMap = std::map<uint32_t, SFrame>;

    explicit CAnimationLayer(TClock clock);

    // A copy shares the frames and keeps the timing, so both pages show the
    // same frame at the same time.
    std::shared_ptr<IDisplayObject> Clone(bool copyProperties) const override;
    // The size of the frame shown.
    float Width() const override;
    float Height() const override;
    // Also reports content changed when a new frame is due, so that a page
    // or target that holds the animation is drawn again.
    int DirtyFlags() const override;
    void ExtendBounds(TRectF& rect, const CMatrix2D& matrix, bool skipOwnTransform) override;
    void AppendOutline(TPolygonList& polygons, const CMatrix2D& matrix, bool skipOwnTransform) override;
    void OnDraw(const CMatrix2D& world, float alpha, int dirtyBits) override;

    // Starts over with this frame alone at time 0, from now, endlessly.
    void SetFirstFrame(std::shared_ptr<IDisplayObject> frame, std::shared_ptr<void> hold = nullptr);
    // A frame from time ms on; an empty frame marks where the sequence ends
    // or repeats.
    void AddFrame(uint32_t time, std::shared_ptr<IDisplayObject> frame, std::shared_ptr<void> hold = nullptr);
    // Further runs: -1 endless, 0 none.
    void SetLoop(int count) { m_loop = count; }
    int Loop() const { return m_loop; }
    const TFrameMap& Frames() const { return m_frames; }
    TFrameMap& Frames() { return m_frames; }
    // Chooses the frame for the current time (before every draw).
    void Advance();
    uint32_t CurrentFrameKey() const { return m_current; }
    uint32_t StartTime() const { return m_start; }

private:
    struct SState {
        uint32_t start;
        uint32_t current;
        int loop;
    };
    // Where the animation stands at now, from the state s.
    SState Step(SState s, uint32_t now) const;
    IDisplayObject* Shown() const;

    TClock m_clock;
    TFrameMap m_frames;
    uint32_t m_start = 0;
    uint32_t m_current = 0;
    int m_loop = -1;
};

}  // namespace velmora
