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

// The properties scripts set on every display object.
struct SDisplayProperties {
    float left = 0, top = 0;
    float alpha = 1.0f;
    float anchorX = 0, anchorY = 0;
    float xscale = 1.0f, yscale = 1.0f;
    float rotate = 0;  // degrees, its sign kept: -360 < rotate < 360
    bool reverseX = false, reverseY = false;
    TRectF clip;
    int layerMode = LAYERMODE_NORMAL;
    bool negative = false, grayscale = false;
    int colorMultiply = 0;
    bool visible = true;
};

// Changes properties in place.
using TPropertyEdit = std::function<void(SDisplayProperties& properties)>;

class IDisplayObject {
public:
    virtual ~IDisplayObject() = default;
    // A new object of the same class; with copyProperties its properties
    // (and whatever the class shares, such as an image) are copied.
    virtual std::shared_ptr<IDisplayObject> Clone(bool copyProperties) const = 0;
    virtual void Prepare(const CMatrix2D& parentMatrix, float parentAlpha) = 0;
    virtual void Draw(const CMatrix2D& parentMatrix, float parentAlpha) = 0;
    virtual float Width() const = 0;
    virtual float Height() const = 0;
    virtual const SDisplayProperties& Properties() const = 0;
    // Runs edit on the properties; the change bits follow from what it changed.
    virtual void EditProperties(const TPropertyEdit& edit) = 0;
    virtual int DirtyFlags() const = 0;
    virtual void AddDirty(int bits) = 0;
    virtual void ExtendBounds(TRectF& rect, const CMatrix2D& matrix, bool skipOwnTransform) = 0;
    virtual void AppendOutline(TPolygonList& polygons, const CMatrix2D& matrix, bool skipOwnTransform) = 0;

    // One property at a time.
    float Left() const { return Properties().left; }
    float Top() const { return Properties().top; }
    float Right() const { return Left() + Width() - 1; }
    float Bottom() const { return Top() + Height() - 1; }
    float Alpha() const { return Properties().alpha; }
    float AnchorX() const { return Properties().anchorX; }
    float AnchorY() const { return Properties().anchorY; }
    float XScale() const { return Properties().xscale; }
    float YScale() const { return Properties().yscale; }
    float Rotate() const { return Properties().rotate; }
    bool ReverseX() const { return Properties().reverseX; }
    bool ReverseY() const { return Properties().reverseY; }
    TRectF Clip() const { return Properties().clip; }
    int LayerMode() const { return Properties().layerMode; }
    bool Negative() const { return Properties().negative; }
    bool Grayscale() const { return Properties().grayscale; }
    int ColorMultiply() const { return Properties().colorMultiply; }
    bool Visible() const { return Properties().visible; }
    void SetLeft(float v) { Set(&SDisplayProperties::left, v); }
    void SetTop(float v) { Set(&SDisplayProperties::top, v); }
    void SetAlpha(float v) { Set(&SDisplayProperties::alpha, v); }
    void SetAnchorX(float v) { Set(&SDisplayProperties::anchorX, v); }
    void SetAnchorY(float v) { Set(&SDisplayProperties::anchorY, v); }
    void SetXScale(float v) { Set(&SDisplayProperties::xscale, v); }
    void SetYScale(float v) { Set(&SDisplayProperties::yscale, v); }
    // Any angle: the remainder of a turn is kept.
    void SetRotate(float v) { Set(&SDisplayProperties::rotate, v); }
    void SetReverseX(bool v) { Set(&SDisplayProperties::reverseX, v); }
    void SetReverseY(bool v) { Set(&SDisplayProperties::reverseY, v); }
    void SetClip(const TRectF& v) { Set(&SDisplayProperties::clip, v); }
    void SetLayerMode(int v) { Set(&SDisplayProperties::layerMode, v); }
    void SetNegative(bool v) { Set(&SDisplayProperties::negative, v); }
    void SetGrayscale(bool v) { Set(&SDisplayProperties::grayscale, v); }
    void SetColorMultiply(int v) { Set(&SDisplayProperties::colorMultiply, v); }
    void SetVisible(bool v) { Set(&SDisplayProperties::visible, v); }
    void SetProperties(const SDisplayProperties& properties) {
        EditProperties([&properties](SDisplayProperties& p) { p = properties; });
    }

private:
    template <typename T>
    void Set(T SDisplayProperties::*field, const T& value) {
        EditProperties([field, &value](SDisplayProperties& p) { p.*field = value; });
    }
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
    float Width() const override { return 0; }
    float Height() const override { return 0; }
    const SDisplayProperties& Properties() const override { return m_properties; }
    void EditProperties(const TPropertyEdit& edit) override;
    int DirtyFlags() const override { return m_dirty; }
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
    SDisplayProperties m_properties;
    int m_dirty = DIRTY_MATRIX | DIRTY_CONTENT;
};

// Widens rect to hold the quadrilateral of a width x height object mapped by
// matrix; an all-zero rect starts empty.
void ExtendRectByQuad(TRectF& rect, const CMatrix2D& matrix, float width, float height);

}  // namespace velmora
