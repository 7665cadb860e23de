// Geometry shared by the layer tree and the renderers: an affine 2x3 matrix
// whose near-zero entries snap to zero, and rectangles with inclusive edges.
#pragma once

#include <cmath>
#include <initializer_list>

namespace velmora {

// Entries smaller than single-precision epsilon are noise from sine and
// cosine; snapping them keeps an unrotated layer on exact pixel positions.
constexpr float kSnapEpsilon = 1.1920929e-7f;

template <typename T>
struct TPoint {
    T x = 0;
    T y = 0;
    bool operator==(const TPoint&) const = default;
};

// right = left + width - 1 and bottom = top + height - 1 (inclusive edges).
// An all-zero rectangle means that no rectangle is set.
template <typename T>
struct TRect {
    T left = 0;
    T top = 0;
    T width = 0;
    T height = 0;
    T right = 0;
    T bottom = 0;

    TRect() = default;
    TRect(T l, T t, T w, T h) : left(l), top(t), width(w), height(h), right(l + w - 1), bottom(t + h - 1) {}
    static TRect FromEdges(T l, T t, T r, T b) { return TRect(l, t, r - l + 1, b - t + 1); }
    bool IsZero() const {
        return left == 0 && top == 0 && width == 0 && height == 0 && right == 0 && bottom == 0;
    }
    bool operator==(const TRect&) const = default;
};

using TPointF = TPoint<float>;
using TPointI = TPoint<int>;
using TRectF = TRect<float>;
using TRectI = TRect<int>;

// Maps (x, y) to (m11*x + m12*y + tx, m21*x + m22*y + ty).
struct CMatrix2D {
    float m11 = 1, m12 = 0, tx = 0;
    float m21 = 0, m22 = 1, ty = 0;

    bool operator==(const CMatrix2D&) const = default;

    void Snap() {
        for (float* v : {&m11, &m12, &tx, &m21, &m22, &ty})
            if (std::fabs(*v) < kSnapEpsilon) *v = 0;
    }
    bool IsIdentityLinear() const { return m11 == 1 && m12 == 0 && m21 == 0 && m22 == 1; }
    bool SameLinear(const CMatrix2D& o) const {
        return m11 == o.m11 && m12 == o.m12 && m21 == o.m21 && m22 == o.m22;
    }
    // True when any entry differs from the other's by epsilon or more.
    bool DiffersFrom(const CMatrix2D& o) const;

    // Each composes on the right (the operation applies to points first) and snaps.
    void Translate(float x, float y);
    void RotateDegrees(float degrees);
    void ScaleColumns(float sx, float sy);
    void Multiply(const CMatrix2D& right);

    TPointF Map(float x, float y) const { return {m11 * x + m12 * y + tx, m21 * x + m22 * y + ty}; }
    // True when the matrix is singular (out is left unchanged).
    bool Invert(CMatrix2D& out) const;
};

}  // namespace velmora
