// A slider drawn by the engine above the layer tree: a track image and a knob
// image that the player drags along it. The knob's place along the track
// maps linearly to an integer range, and every move reports the new value.
#pragma once

#include <functional>
#include <memory>

#include "display/display_object.h"

namespace velmora {

class CUISlider : public CDisplayObject {
public:
    using TSlideAction = std::function<void(int value)>;

    // Horizontal sliders run along x, vertical ones along y. The slider's own
    // left and top place the track's top-left corner.
    struct SDesc {
        bool horizontal = true;
        std::shared_ptr<ILayer> background;  // holds the track image
        std::shared_ptr<ILayer> knob;        // holds the knob image
        int minimum = 0, maximum = 0;
        int value = 0;  // places the knob at first
        std::shared_ptr<void> keepAlive;  // held while the slider lives (its images' cache entries)
    };

    // Null when the images or the range cannot make a slider: no track to
    // slide along (a knob as long as the track) or an empty range.
    static std::shared_ptr<CUISlider> Create(const SDesc& desc, TSlideAction action);

    // The same slider on copies of its images, at the same place along its track.
    std::shared_ptr<IDisplayObject> Clone(bool copyProperties) const override;
    float Width() const override;
    float Height() const override;
    // Where the knob is along the track, from the track's start.
    float KnobOffset() const;

protected:
    void OnPrepare(const CMatrix2D& world, float alpha, int dirtyBits) override;
    void OnDraw(const CMatrix2D& world, float alpha, int dirtyBits) override;

private:
    CUISlider(const SDesc& desc, TSlideAction action, float trackLength);
    float Along(const std::shared_ptr<ILayer>& layer) const;
    void PlaceKnob(float offset);

    bool m_horizontal;
    std::shared_ptr<ILayer> m_background;
    std::shared_ptr<ILayer> m_knob;
    std::shared_ptr<void> m_keepAlive;
    int m_minimum;
    int m_range;
    float m_trackLength;
    TSlideAction m_action;
    bool m_dragging = false;
    bool m_hasLast = false;
    float m_last = 0;  // the pointer's last coordinate along the track
};

}  // namespace velmora
