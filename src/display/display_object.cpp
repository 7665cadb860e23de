/*
 * Implements the shared display-object behaviour: EditProperties turns a property edit into change
 * bits, Render runs one prepare or draw pass and clears the bits that pass consumed, and
 * ApplyTransform builds an object's own matrix, which Render and the bounds and outline queries
 * compose onto a parent matrix.
 */
#include "display/display_object.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <type_traits>

namespace velmora {

namespace {

// Equal, or the same bits (a NaN left as it was is no change).
template <typename T>
bool Same(const T& a, const T& b) {
    // Comparing bit patterns makes a NaN stored back unchanged count as the same, while == alone
    // still equates 0 and -0.
    if constexpr (std::is_same_v<T, float>)
        return a == b || std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b);
    else
        return a == b;
}

}  // namespace

void CDisplayObject::EditProperties(const TPropertyEdit& edit) {
    SDisplayProperties next = m_properties;
    edit(next);
    // Keeps the sign: -30 stays -30, 370 becomes 10.
    if (!Same(next.rotate, m_properties.rotate)) next.rotate -= std::trunc(next.rotate / 360.0f) * 360.0f;
    int bits = 0;
    // A property that compares equal keeps its old value (0 stays 0, not -0).
    auto change = [&](auto field, int dirty) {
        if (Same(next.*field, m_properties.*field))
            next.*field = m_properties.*field;
        else
            bits |= dirty;
    };
    using S = SDisplayProperties;
    change(&S::left, DIRTY_MATRIX);
    change(&S::top, DIRTY_MATRIX);
    change(&S::alpha, DIRTY_ALPHA);
    change(&S::anchorX, DIRTY_MATRIX);
    change(&S::anchorY, DIRTY_MATRIX);
    change(&S::xscale, DIRTY_MATRIX | DIRTY_CONTENT);
    change(&S::yscale, DIRTY_MATRIX | DIRTY_CONTENT);
    change(&S::rotate, DIRTY_MATRIX | DIRTY_CONTENT);
    change(&S::reverseX, DIRTY_MATRIX | DIRTY_CONTENT);
    change(&S::reverseY, DIRTY_MATRIX | DIRTY_CONTENT);
    change(&S::clip, DIRTY_CONTENT);
    // Only a change to colour keying needs the colour-key pass.
    change(&S::layerMode, next.layerMode == LAYERMODE_COLORKEY ? DIRTY_COLORKEY : 0);
    change(&S::negative, DIRTY_CONTENT);
    change(&S::grayscale, DIRTY_CONTENT);
    change(&S::colorMultiply, DIRTY_CONTENT);
    // Visibility changes set no bits: Render simply stops drawing while it is off.
    change(&S::visible, 0);
    m_properties = next;
    m_dirty |= bits;
}

void CDisplayObject::CopyPropertiesFrom(const CDisplayObject& o) {
    m_properties = o.m_properties;
}

void CDisplayObject::ApplyTransform(CMatrix2D& m) const {
    const SDisplayProperties& p = m_properties;
    // Points are moved by -anchor, mirrored, scaled, rotated, moved back by the anchor and then by
    // the position, so scaling, mirroring and rotation all pivot on the anchor.
    m.Translate(p.left, p.top);
    m.Translate(p.anchorX, p.anchorY);
    m.RotateDegrees(p.rotate);
    m.ScaleColumns(p.xscale, p.yscale);
    if (p.reverseX) {
        m.m11 = -m.m11;
        m.m21 = -m.m21;
    }
    if (p.reverseY) {
        m.m12 = -m.m12;
        m.m22 = -m.m22;
    }
    m.Translate(-p.anchorX, -p.anchorY);
}

void CDisplayObject::UpdateMatrix() {
    m_world = m_parent;
    ApplyTransform(m_world);
    m_dirty &= ~DIRTY_MATRIX;
}

void CDisplayObject::Render(const CMatrix2D& parentMatrix, float parentAlpha, bool drawPass) {
    // A zero or negative scale skips both passes and leaves every change bit pending.
    if (m_properties.xscale <= 0 || m_properties.yscale <= 0) return;
    if (parentMatrix.DiffersFrom(m_parent)) {
        // A parent that only moved keeps cached content; a changed rotation or scale above also
        // invalidates it.
        m_dirty |= parentMatrix.SameLinear(m_parent) ? DIRTY_MATRIX : (DIRTY_MATRIX | DIRTY_CONTENT);
        m_parent = parentMatrix;
    }
    if (m_dirty & DIRTY_MATRIX) UpdateMatrix();
    if (!m_properties.visible) return;
    const float alpha = m_properties.alpha * parentAlpha;
    if (!drawPass) {
        OnPrepare(m_world, alpha, m_dirty);
        return;
    }
    // An effectively transparent object is not drawn and keeps DIRTY_CONTENT, so its content is
    // rebuilt when it next shows; DIRTY_ALPHA is cleared either way.
    if (alpha >= kSnapEpsilon) {
        OnDraw(m_world, alpha, m_dirty);
        m_dirty &= ~DIRTY_CONTENT;
    }
    m_dirty &= ~DIRTY_ALPHA;
}

void ExtendRectByQuad(TRectF& rect, const CMatrix2D& m, float width, float height) {
    // Corners use width - 1 and height - 1 because edges are inclusive: a 10x5 object under the
    // identity, added to an all-zero rect, gives edges 0, 0, 9, 4, which is width 10 and height 5.
    const TPointF corners[4] = {m.Map(0, 0), m.Map(width - 1, 0), m.Map(width - 1, height - 1),
                                m.Map(0, height - 1)};
    float l = rect.left, t = rect.top, r = rect.right, b = rect.bottom;
    bool empty = rect.IsZero();
    for (const TPointF& p : corners) {
        if (empty) {
            l = r = p.x;
            t = b = p.y;
            empty = false;
            continue;
        }
        l = std::min(l, p.x);
        t = std::min(t, p.y);
        r = std::max(r, p.x);
        b = std::max(b, p.y);
    }
    rect = TRectF::FromEdges(l, t, r, b);
}

void CDisplayObject::ExtendBounds(TRectF& rect, const CMatrix2D& matrix, bool skipOwnTransform) {
    const float w = Width(), h = Height();
    if (w == 0 || h == 0) return;
    CMatrix2D m = matrix;
    if (!skipOwnTransform) ApplyTransform(m);
    ExtendRectByQuad(rect, m, w, h);
}

void CDisplayObject::AppendOutline(TPolygonList& polygons, const CMatrix2D& matrix, bool skipOwnTransform) {
    const float w = Width(), h = Height();
    if (w == 0 || h == 0) return;
    CMatrix2D m = matrix;
    if (!skipOwnTransform) ApplyTransform(m);
    polygons.push_back({m.Map(0, 0), m.Map(w - 1, 0), m.Map(w - 1, h - 1), m.Map(0, h - 1)});
}

}  // namespace velmora
