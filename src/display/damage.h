// Where a frame differs from the last one, from the lists of what each drew
// in order: both renderers redraw only these rectangles.
#pragma once

#include <algorithm>
#include <vector>

#include "display/geometry.h"

namespace velmora {

// Adds r to the list, joining rectangles where the join covers little more
// than the two do; past a handful the list becomes one rectangle around all.
void AddDamageRect(std::vector<TRectI>& rects, const TRectI& r);
// The part of a and b both cover; false when they do not meet.
bool IntersectRects(const TRectI& a, const TRectI& b, TRectI& out);

// Where both lists run the same items over a pixel, the pixel is as it was:
// only items outside the lists' common start and end, or differing in place
// when the lists are as long, can change pixels. same(a, b) compares two
// items, bounds(item) gives the rectangle an item draws into.
template <typename T, typename TSame, typename TBounds>
void CollectDamage(const std::vector<T>& before, const std::vector<T>& after, const TRectI& screen,
                   TSame same, TBounds bounds, std::vector<TRectI>& damage) {
    damage.clear();
    auto add = [&](const T& item) {
        TRectI r;
        if (IntersectRects(bounds(item), screen, r)) AddDamageRect(damage, r);
    };
    if (before.size() == after.size()) {
        for (size_t i = 0; i < before.size(); ++i)
            if (!same(before[i], after[i])) {
                add(before[i]);
                add(after[i]);
            }
        return;
    }
    const size_t shorter = std::min(before.size(), after.size());
    size_t head = 0;
    while (head < shorter && same(before[head], after[head])) ++head;
    size_t tail = 0;
    while (tail < shorter - head && same(before[before.size() - 1 - tail], after[after.size() - 1 - tail]))
        ++tail;
    for (size_t i = head; i < before.size() - tail; ++i) add(before[i]);
    for (size_t i = head; i < after.size() - tail; ++i) add(after[i]);
}

}  // namespace velmora
