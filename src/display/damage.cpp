/*
 * Builds the damage rectangle list: each added rectangle is merged with neighbours where that
 * wastes little area, and the list collapses to one rectangle past a fixed count.
 */
#include "display/damage.h"

#include <cstdint>

namespace velmora {

namespace {

// Past this many separate rectangles, one rectangle around them all is cheaper.
constexpr size_t kMaxDamageRects = 16;

TRectI Union(const TRectI& a, const TRectI& b) {
    return TRectI::FromEdges(std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                             std::max(a.bottom, b.bottom));
}

// Widened to 64 bits so the product of two large int sides cannot overflow.
int64_t Area(const TRectI& r) {
    return int64_t(r.width) * r.height;
}

}  // namespace

bool IntersectRects(const TRectI& a, const TRectI& b, TRectI& out) {
    const int l = std::max(a.left, b.left), t = std::max(a.top, b.top);
    const int r = std::min(a.right, b.right), bt = std::min(a.bottom, b.bottom);
    if (l > r || t > bt) return false;
    out = TRectI::FromEdges(l, t, r, bt);
    return true;
}

void AddDamageRect(std::vector<TRectI>& rects, const TRectI& added) {
    if (added.width <= 0 || added.height <= 0) return;
    TRectI r = added;
    for (bool joined = true; joined;) {
        joined = false;
        for (size_t i = 0; i < rects.size(); ++i) {
            const TRectI u = Union(rects[i], r);
            // Example: two 10x10 squares side by side join (union 200 <= 250), but with a 20-pixel
            // gap they stay apart (union 400). After a join the scan restarts, as the grown
            // rectangle may now meet others.
            if (Area(u) <= (Area(rects[i]) + Area(r)) * 5 / 4) {
                r = u;
                rects.erase(rects.begin() + static_cast<std::ptrdiff_t>(i));
                joined = true;
                break;
            }
        }
    }
    rects.push_back(r);
    if (rects.size() > kMaxDamageRects) {
        TRectI all = rects[0];
        for (const TRectI& each : rects) all = Union(all, each);
        rects.assign(1, all);
    }
}

}  // namespace velmora
