// What every renderer's image layer shares: the image and its mask, the
// colour key and mask transition, the pointer-event settings, the inverse
// world matrix that hit tests map through, and where an image lands under a
// matrix. Each renderer derives its own layer and draws it.
#pragma once

#include <array>
#include <memory>

#include "display/display_object.h"
#include "display/pointer_events.h"

namespace velmora {

class CImageLayer : public ILayer, public CDisplayObject {
public:
    float Width() const override;
    float Height() const override;

    std::shared_ptr<ISurface> Surface() const override { return m_surface; }
    std::shared_ptr<ISurface> MaskSurface() const override { return m_mask; }
    int ColorKey() const override { return m_colorKey; }
    std::pair<int, int> MaskTransition() const override { return {m_vague, m_step}; }
    int ClickableThreshold() const override { return m_clickableThreshold; }
    bool Draggable() const override { return m_draggable; }
    TRectF DragArea() const override { return m_dragArea; }
    TLayerEventHandler EventHandler(int type) const override;
    bool EventFlag(int type) const override;
    // A new image drops the mask.
    void SetSurface(std::shared_ptr<ISurface> surface) override;
    // Accepted only for a four-byte image and a mask of the same size whose
    // pixel format the renderer can use; a refused mask leaves the old one.
    // None removes the mask.
    void SetMaskSurface(std::shared_ptr<ISurface> mask) override;
    void SetColorKey(int rgb) override;
    void SetMaskTransition(int vague, int step) override;
    void SetClickableThreshold(int threshold) override { m_clickableThreshold = threshold; }
    void SetDraggable(bool draggable) override { m_draggable = draggable; }
    void SetDragArea(const TRectF& area) override { m_dragArea = area; }
    // Installing a rollout handler on a layer without handlers takes whether
    // the pointer is inside now, so that its first frame reports no rollout.
    void SetEventHandler(int type, TLayerEventHandler handler) override;
    void SetEventFlag(int type, bool flag) override;
    // A draggable layer starts following the current pointer (see
    // CPointerEvents::Current); nothing happens without one.
    void BeginDrag() override;
    // Whether the current pointer is on a pixel of this layer, as drawn by
    // the last prepare pass, whose alpha reaches the clickable threshold.
    bool HitTest(const CPointerEvents& pointer);

    void UpdateMatrix() override;
    // The pointer events of the frame: click, rollover, rollout and drags.
    void OnPrepare(const CMatrix2D& world, float alpha, int dirtyBits) override;
    // Maps world coordinates back into the layer's own pixels.
    const CMatrix2D& InverseMatrix() const { return m_inverse; }

protected:
    // Where an image lands under a matrix: the source rectangle (the clip, or
    // the whole image) and the box of target pixels around the centres of its
    // corner pixels, floored. Not valid for non-finite or huge coordinates (a
    // degenerate matrix), which place nothing.
    struct SPlacementBox {
        TRectI src;
        bool hasClip = false;
        float minX = 0, minY = 0;  // the box's unrounded top-left corner
        int left = 0, top = 0, right = 0, bottom = 0;
        bool valid = false;
        TRectI Rect() const { return TRectI::FromEdges(left, top, right, bottom); }
    };
    static SPlacementBox PlacementBox(const CMatrix2D& M, const TRectF& clip, int imageWidth,
                                      int imageHeight);
    // Cuts the box to a W x H target; true when none of it is on the target.
    // clipped is set when the box had to be cut (or lies off the target).
    static bool CutToTarget(SPlacementBox& box, int W, int H, bool& clipped);

    // The mask pixel formats this renderer draws with.
    virtual bool AcceptsMaskBits(int pixelBits) const = 0;
    // The mask was set or removed: whatever was made from it is stale.
    virtual void OnMaskChanged() {}

    std::shared_ptr<ISurface> m_surface;
    std::shared_ptr<ISurface> m_mask;
    int m_colorKey = 0;
    int m_vague = -1;  // below 0: a plain mask
    int m_step = 0;
    int m_clickableThreshold = 0;
    bool m_draggable = false;
    TRectF m_dragArea;
    std::array<TLayerEventHandler, kEventTypeCount> m_handlers;
    std::array<bool, kEventTypeCount> m_eventFlags{true, true, true, true, true, true};
    CMatrix2D m_inverse;

private:
    bool HasEnabledHandler(int type) const { return m_handlers[type] && m_eventFlags[type]; }
    void RunHandler(int type);

    bool m_inside = false;  // the hit of the last frame
    bool m_dragging = false;
    TPointF m_dragStartPointer;
    TPointF m_dragStartPosition;
};

}  // namespace velmora
