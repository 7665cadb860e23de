#include "display/display_object.h"

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {
template <typename T>
bool Change(T& field, const T& value) {
    if (field == value) return false;
    field = value;
    return true;
}
}  // namespace

void CDisplayObject::SetLeft(float v) {
    if (Change(m_left, v)) m_dirty |= DIRTY_MATRIX;
}
void CDisplayObject::SetTop(float v) {
    if (Change(m_top, v)) m_dirty |= DIRTY_MATRIX;
}
void CDisplayObject::SetAlpha(float v) {
    if (Change(m_alpha, v)) m_dirty |= DIRTY_ALPHA;
}
void CDisplayObject::SetAnchorX(float v) {
    if (Change(m_anchorX, v)) m_dirty |= DIRTY_MATRIX;
}
void CDisplayObject::SetAnchorY(float v) {
    if (Change(m_anchorY, v)) m_dirty |= DIRTY_MATRIX;
}
void CDisplayObject::SetXScale(float v) {
    if (Change(m_xscale, v)) m_dirty |= DIRTY_MATRIX | DIRTY_CONTENT;
}
void CDisplayObject::SetYScale(float v) {
    if (Change(m_yscale, v)) m_dirty |= DIRTY_MATRIX | DIRTY_CONTENT;
}
void CDisplayObject::SetRotate(float v) {
    // Keeps the sign: -30 stays -30, 370 becomes 10.
    const float stored = v - std::trunc(v / 360.0f) * 360.0f;
    if (Change(m_rotate, stored)) m_dirty |= DIRTY_MATRIX | DIRTY_CONTENT;
}
void CDisplayObject::SetReverseX(bool v) {
    if (Change(m_reverseX, v)) m_dirty |= DIRTY_MATRIX | DIRTY_CONTENT;
}
void CDisplayObject::SetReverseY(bool v) {
    if (Change(m_reverseY, v)) m_dirty |= DIRTY_MATRIX | DIRTY_CONTENT;
}
void CDisplayObject::SetClip(const TRectF& v) {
    if (Change(m_clip, v)) m_dirty |= DIRTY_CONTENT;
}
void CDisplayObject::SetLayerMode(int v) {
    if (Change(m_layerMode, v) && v == LAYERMODE_COLORKEY) m_dirty |= DIRTY_COLORKEY;
}
void CDisplayObject::SetNegative(bool v) {
    if (Change(m_negative, v)) m_dirty |= DIRTY_CONTENT;
}
void CDisplayObject::SetGrayscale(bool v) {
    if (Change(m_grayscale, v)) m_dirty |= DIRTY_CONTENT;
}
void CDisplayObject::SetColorMultiply(int v) {
    if (Change(m_colorMultiply, v)) m_dirty |= DIRTY_CONTENT;
}

void CDisplayObject::CopyPropertiesFrom(const CDisplayObject& o) {
    m_left = o.m_left;
    m_top = o.m_top;
    m_alpha = o.m_alpha;
    m_anchorX = o.m_anchorX;
    m_anchorY = o.m_anchorY;
    m_xscale = o.m_xscale;
    m_yscale = o.m_yscale;
    m_rotate = o.m_rotate;
    m_reverseX = o.m_reverseX;
    m_reverseY = o.m_reverseY;
    m_clip = o.m_clip;
    m_layerMode = o.m_layerMode;
    m_negative = o.m_negative;
    m_grayscale = o.m_grayscale;
    m_colorMultiply = o.m_colorMultiply;
    m_visible = o.m_visible;
}

void CDisplayObject::ApplyTransform(CMatrix2D& m) const {
    m.Translate(m_left, m_top);
    m.Translate(m_anchorX, m_anchorY);
    m.RotateDegrees(m_rotate);
    m.ScaleColumns(m_xscale, m_yscale);
    if (m_reverseX) {
        m.m11 = -m.m11;
        m.m21 = -m.m21;
    }
    if (m_reverseY) {
        m.m12 = -m.m12;
        m.m22 = -m.m22;
    }
    m.Translate(-m_anchorX, -m_anchorY);
}

void CDisplayObject::UpdateMatrix() {
    m_world = m_parent;
    ApplyTransform(m_world);
    m_dirty &= ~DIRTY_MATRIX;
}

void CDisplayObject::Render(const CMatrix2D& parentMatrix, float parentAlpha, bool drawPass) {
    if (m_xscale <= 0 || m_yscale <= 0) return;
    if (parentMatrix.DiffersFrom(m_parent)) {
        m_dirty |= parentMatrix.SameLinear(m_parent) ? DIRTY_MATRIX : (DIRTY_MATRIX | DIRTY_CONTENT);
        m_parent = parentMatrix;
    }
    if (m_dirty & DIRTY_MATRIX) UpdateMatrix();
    if (!m_visible) return;
    const float alpha = m_alpha * parentAlpha;
    if (!drawPass) {
        OnPrepare(m_world, alpha, m_dirty);
        return;
    }
    if (alpha >= kSnapEpsilon) {
        OnDraw(m_world, alpha, m_dirty);
        m_dirty &= ~DIRTY_CONTENT;
    }
    m_dirty &= ~DIRTY_ALPHA;
}

void ExtendRectByQuad(TRectF& rect, const CMatrix2D& m, float width, float height) {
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
