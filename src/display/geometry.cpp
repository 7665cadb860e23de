/*
 * Implements the matrix operations: each multiplies a transform onto the right of the matrix and
 * then snaps near-zero entries.
 */
#include "display/geometry.h"

namespace velmora {

bool CMatrix2D::DiffersFrom(const CMatrix2D& o) const {
    return std::fabs(m11 - o.m11) >= kSnapEpsilon || std::fabs(m12 - o.m12) >= kSnapEpsilon ||
           std::fabs(tx - o.tx) >= kSnapEpsilon || std::fabs(m21 - o.m21) >= kSnapEpsilon ||
           std::fabs(m22 - o.m22) >= kSnapEpsilon || std::fabs(ty - o.ty) >= kSnapEpsilon;
}

void CMatrix2D::Translate(float x, float y) {
    tx = m11 * x + m12 * y + tx;
    ty = m21 * x + m22 * y + ty;
    Snap();
}

void CMatrix2D::RotateDegrees(float degrees) {
    // The sine and cosine are taken in double; for 90 degrees the cosine comes out near -4.4e-8,
    // below kSnapEpsilon, and Snap makes it exactly 0.
    const float theta = degrees / 180.0f * 3.1415927f;
    const double c = std::cos(static_cast<double>(theta));
    const double s = std::sin(static_cast<double>(theta));
    const float a = m11, b = m12, cc = m21, d = m22;
    m11 = static_cast<float>(a * c + b * s);
    m12 = static_cast<float>(b * c - a * s);
    m21 = static_cast<float>(cc * c + d * s);
    m22 = static_cast<float>(d * c - cc * s);
    Snap();
}

void CMatrix2D::ScaleColumns(float sx, float sy) {
    m11 *= sx;
    m21 *= sx;
    m12 *= sy;
    m22 *= sy;
    Snap();
}

void CMatrix2D::Multiply(const CMatrix2D& r) {
    // A temporary is needed because every output entry reads the old entries of this matrix.
    CMatrix2D out;
    out.m11 = m11 * r.m11 + m12 * r.m21;
    out.m12 = m11 * r.m12 + m12 * r.m22;
    out.tx = m11 * r.tx + m12 * r.ty + tx;
    out.m21 = m21 * r.m11 + m22 * r.m21;
    out.m22 = m21 * r.m12 + m22 * r.m22;
    out.ty = m21 * r.tx + m22 * r.ty + ty;
    *this = out;
    Snap();
}

bool CMatrix2D::Invert(CMatrix2D& out) const {
    const double det = static_cast<double>(m11) * m22 - static_cast<double>(m12) * m21;
    // True means singular here: a zero or non-finite determinant leaves out untouched.
    if (det == 0 || !std::isfinite(det)) return true;
    const double i11 = m22 / det, i12 = -m12 / det, i21 = -m21 / det, i22 = m11 / det;
    out.m11 = static_cast<float>(i11);
    out.m12 = static_cast<float>(i12);
    out.m21 = static_cast<float>(i21);
    out.m22 = static_cast<float>(i22);
    // The inverse translation is -(A^-1 t): scale 2 with tx 10 inverts to scale 0.5 with tx -5.
    out.tx = static_cast<float>(-(i11 * tx + i12 * ty));
    out.ty = static_cast<float>(-(i21 * tx + i22 * ty));
    return false;
}

}  // namespace velmora
