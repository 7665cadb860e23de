// Everything drawn is a display object: a set of properties (position,
// anchor, scale, rotation, opacity, effects) with change bits that tell the
// renderer what to rebuild. Image-bearing, event-bearing nodes are layers.
#pragma once

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "display/geometry.h"

namespace velmora {

class ISurface;

enum EDirtyBits {
    DIRTY_MATRIX = 1,  // the world matrix must be recomputed
    DIRTY_ALPHA = 2,
    DIRTY_CONTENT = 4,   // whatever the renderer caches must be rebuilt
    DIRTY_COLORKEY = 8,  // the colour-key pass must run again
};

// Layer modes.
enum ELayerMode {
    LAYERMODE_NORMAL = 0,
    LAYERMODE_ADD = 1,
    LAYERMODE_MULTIPLY = 2,
    LAYERMODE_COLORKEY = 3,
    LAYERMODE_SCREEN = 4
};

using TPolygon = std::vector<TPointF>;
using TPolygonList = std::vector<TPolygon>;

class IDisplayObject {
public:
    virtual ~IDisplayObject() = default;
    // A new object of the same class; with copyProperties its properties
    // (and whatever the class shares, such as an image) are copied.
    virtual std::shared_ptr<IDisplayObject> Clone(bool copyProperties) const = 0;
    virtual void Prepare(const CMatrix2D& parentMatrix, float parentAlpha) = 0;
    virtual void Draw(const CMatrix2D& parentMatrix, float parentAlpha) = 0;
    virtual float Left() const = 0;
    virtual float Top() const = 0;
    virtual float Right() const = 0;
    virtual float Bottom() const = 0;
    virtual float Width() const = 0;
    virtual float Height() const = 0;
    virtual float Alpha() const = 0;
    virtual float AnchorX() const = 0;
    virtual float AnchorY() const = 0;
    virtual float XScale() const = 0;
    virtual float YScale() const = 0;
    virtual float Rotate() const = 0;
    virtual bool ReverseX() const = 0;
    virtual bool ReverseY() const = 0;
    virtual TRectF Clip() const = 0;
    virtual int LayerMode() const = 0;
    virtual bool Negative() const = 0;
    virtual bool Grayscale() const = 0;
    virtual int ColorMultiply() const = 0;
    virtual bool Visible() const = 0;
    virtual int DirtyFlags() const = 0;
    virtual void SetLeft(float v) = 0;
    virtual void SetTop(float v) = 0;
    virtual void SetAlpha(float v) = 0;
    virtual void SetAnchorX(float v) = 0;
    virtual void SetAnchorY(float v) = 0;
    virtual void SetXScale(float v) = 0;
    virtual void SetYScale(float v) = 0;
    virtual void SetRotate(float v) = 0;
    virtual void SetReverseX(bool v) = 0;
    virtual void SetReverseY(bool v) = 0;
    virtual void SetClip(const TRectF& v) = 0;
    virtual void SetLayerMode(int v) = 0;
    virtual void SetNegative(bool v) = 0;
    virtual void SetGrayscale(bool v) = 0;
    virtual void SetColorMultiply(int v) = 0;
    virtual void SetVisible(bool v) = 0;
    virtual void AddDirty(int bits) = 0;
    virtual void ExtendBounds(TRectF& rect, const CMatrix2D& matrix, bool skipOwnTransform) = 0;
    virtual void AppendOutline(TPolygonList& polygons, const CMatrix2D& matrix, bool skipOwnTransform) = 0;
};

class ILayer;
// What a layer does when a pointer event reaches it; dispatching is done
// by the pointer-event code, which decides what the handler receives.
using TLayerEventHandler = std::function<void(ILayer& layer, int eventType)>;

class ILayer : public virtual IDisplayObject {
public:
    enum EVENT_TYPE {
        EVENT_CLICK = 0,
        EVENT_ROLLOVER,
        EVENT_ROLLOUT,
        EVENT_DRAGIN,
        EVENT_DRAG,
        EVENT_DRAGOUT
    };
    static constexpr int kEventTypeCount = 6;

    virtual std::shared_ptr<ISurface> Surface() const = 0;
    virtual std::shared_ptr<ISurface> MaskSurface() const = 0;
    virtual int ColorKey() const = 0;
    virtual std::pair<int, int> MaskTransition() const = 0;  // (vague, step)
    virtual int ClickableThreshold() const = 0;
    virtual bool Draggable() const = 0;
    virtual TRectF DragArea() const = 0;
    virtual TLayerEventHandler EventHandler(int type) const = 0;
    virtual bool EventFlag(int type) const = 0;
    virtual void SetSurface(std::shared_ptr<ISurface> surface) = 0;
    virtual void SetMaskSurface(std::shared_ptr<ISurface> surface) = 0;
    virtual void SetColorKey(int rgb) = 0;
    virtual void SetMaskTransition(int vague, int step) = 0;
    virtual void SetClickableThreshold(int threshold) = 0;
    virtual void SetDraggable(bool draggable) = 0;
    virtual void SetDragArea(const TRectF& area) = 0;
    virtual void SetEventHandler(int type, TLayerEventHandler handler) = 0;
    virtual void SetEventFlag(int type, bool flag) = 0;
    virtual void BeginDrag() = 0;
};

// Stores the properties shared by all concrete display objects and computes
// the world transform; subclasses draw in OnPrepare and OnDraw.
class CDisplayObject : public virtual IDisplayObject {
public:
    CDisplayObject() = default;
    CDisplayObject(const CDisplayObject&) = default;
    CDisplayObject& operator=(const CDisplayObject&) = default;

    void Prepare(const CMatrix2D& parentMatrix, float parentAlpha) override {
        Render(parentMatrix, parentAlpha, false);
    }
    void Draw(const CMatrix2D& parentMatrix, float parentAlpha) override {
        Render(parentMatrix, parentAlpha, true);
    }
    float Left() const override { return m_left; }
    float Top() const override { return m_top; }
    float Right() const override { return m_left + Width() - 1; }
    float Bottom() const override { return m_top + Height() - 1; }
    float Width() const override { return 0; }
    float Height() const override { return 0; }
    float Alpha() const override { return m_alpha; }
    float AnchorX() const override { return m_anchorX; }
    float AnchorY() const override { return m_anchorY; }
    float XScale() const override { return m_xscale; }
    float YScale() const override { return m_yscale; }
    float Rotate() const override { return m_rotate; }
    bool ReverseX() const override { return m_reverseX; }
    bool ReverseY() const override { return m_reverseY; }
    TRectF Clip() const override { return m_clip; }
    int LayerMode() const override { return m_layerMode; }
    bool Negative() const override { return m_negative; }
    bool Grayscale() const override { return m_grayscale; }
    int ColorMultiply() const override { return m_colorMultiply; }
    bool Visible() const override { return m_visible; }
    int DirtyFlags() const override { return m_dirty; }
    void SetLeft(float v) override;
    void SetTop(float v) override;
    void SetAlpha(float v) override;
    void SetAnchorX(float v) override;
    void SetAnchorY(float v) override;
    void SetXScale(float v) override;
    void SetYScale(float v) override;
    void SetRotate(float v) override;
    void SetReverseX(bool v) override;
    void SetReverseY(bool v) override;
    void SetClip(const TRectF& v) override;
    void SetLayerMode(int v) override;
    void SetNegative(bool v) override;
    void SetGrayscale(bool v) override;
    void SetColorMultiply(int v) override;
    void SetVisible(bool v) override { m_visible = v; }
    void AddDirty(int bits) override { m_dirty |= bits; }
    void ExtendBounds(TRectF& rect, const CMatrix2D& matrix, bool skipOwnTransform) override;
    void AppendOutline(TPolygonList& polygons, const CMatrix2D& matrix, bool skipOwnTransform) override;

    // Composes this object's own transform onto matrix.
    void ApplyTransform(CMatrix2D& matrix) const;
    // The shared body of Prepare (drawPass false) and Draw (drawPass true).
    void Render(const CMatrix2D& parentMatrix, float parentAlpha, bool drawPass);
    // Recomputes the world matrix from the stored parent matrix.
    virtual void UpdateMatrix();
    virtual void OnPrepare(const CMatrix2D& /*world*/, float /*alpha*/, int /*dirtyBits*/) {}
    virtual void OnDraw(const CMatrix2D& /*world*/, float /*alpha*/, int /*dirtyBits*/) {}

    const CMatrix2D& WorldMatrix() const { return m_world; }

protected:
    void ClearDirty(int bits) { m_dirty &= ~bits; }
    // Copies the stored properties (not the matrices or change bits).
    void CopyPropertiesFrom(const CDisplayObject& other);

    CMatrix2D m_world;
    CMatrix2D m_parent;

private:
    float m_left = 0, m_top = 0, m_alpha = 1.0f, m_anchorX = 0, m_anchorY = 0;
    float m_xscale = 1.0f, m_yscale = 1.0f, m_rotate = 0;
    bool m_reverseX = false, m_reverseY = false;
    TRectF m_clip;
    int m_layerMode = 0;
    bool m_negative = false, m_grayscale = false;
    int m_colorMultiply = 0;
    bool m_visible = true;
    int m_dirty = DIRTY_MATRIX | DIRTY_CONTENT;
};

// Widens rect to hold the quadrilateral of a width x height object mapped by
// matrix; an all-zero rect starts empty.
void ExtendRectByQuad(TRectF& rect, const CMatrix2D& matrix, float width, float height);

}  // namespace velmora
