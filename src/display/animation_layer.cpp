/*
 * Plays a frame animation: frames sit in a map keyed by milliseconds from the start of a run, and
 * Step works out from a clock reading which frame is due, folding passed runs into the start time.
 * DirtyFlags runs Step on a copy of the state only to ask whether the frame would change, while
 * Advance, called from OnDraw, commits it. Size, bounds and outline all come from the frame at the
 * current key.
 */
#include "display/animation_layer.h"

#include <algorithm>

namespace velmora {

CAnimationLayer::CAnimationLayer(TClock clock) : m_clock(std::move(clock)) {}

// Without copyProperties the copy keeps only the clock; copying the map shares the frame objects,
// since its values hold shared pointers.
std::shared_ptr<IDisplayObject> CAnimationLayer::Clone(bool copyProperties) const {
    auto copy = std::make_shared<CAnimationLayer>(m_clock);
    if (copyProperties) {
        copy->CopyPropertiesFrom(*this);
        copy->m_frames = m_frames;
        copy->m_start = m_start;
        copy->m_current = m_current;
        copy->m_loop = m_loop;
    }
    return copy;
}

IDisplayObject* CAnimationLayer::Shown() const {
    auto it = m_frames.find(m_current);
    return it == m_frames.end() ? nullptr : it->second.object.get();
}

float CAnimationLayer::Width() const {
    IDisplayObject* frame = Shown();
    return frame ? frame->Width() : 0;
}

float CAnimationLayer::Height() const {
    IDisplayObject* frame = Shown();
    return frame ? frame->Height() : 0;
}

CAnimationLayer::SState CAnimationLayer::Step(SState s, uint32_t now) const {
    for (;;) {
        // A start in the future (a clock that went back) counts as no time.
        const int32_t since = static_cast<int32_t>(now - s.start);
        const uint32_t elapsed = since < 0 ? 0 : static_cast<uint32_t>(since);
        bool restarted = false;
        // Scanning starts at the current key, so frames already passed in this run are not
        // revisited; each frame whose time has come replaces current, and the scan stops at the
        // first later one.
        for (auto it = m_frames.lower_bound(s.current); it != m_frames.end() && it->first <= elapsed; ++it) {
            if (it->second.object) {
                s.current = it->first;
                continue;
            }
            // The end marker. One at time 0 would repeat without end within
            // one draw: it ends the sequence like the last run does.
            if (s.loop == 0 || it->first == 0) return s;
            // Every whole run that has passed at once (a slow frame, a long
            // pause): the same as starting over run by run.
            const uint32_t period = it->first;
            // The marker's time is the run length and is at most elapsed here, so runs is at least
            // 1. Example: marker at 300 ms, elapsed 1000, two loops left: runs is capped to 2,
            // loop drops to 0 and start moves 600 ms on; the rescan reaches the marker at 400 ms
            // and stops on the last frame before it.
            uint32_t runs = elapsed / period;
            if (s.loop > 0) {
                runs = std::min(runs, static_cast<uint32_t>(s.loop));
                s.loop -= static_cast<int>(runs);
            }
            s.start += runs * period;
            s.current = 0;
            restarted = true;
            break;
        }
        if (!restarted) return s;
    }
}

int CAnimationLayer::DirtyFlags() const {
    int bits = CDisplayObject::DirtyFlags();
    // Works on a copy of the state, so this query never moves the animation.
    if (m_clock && Step({m_start, m_current, m_loop}, m_clock()).current != m_current) bits |= DIRTY_CONTENT;
    return bits;
}

void CAnimationLayer::Advance() {
    if (!m_clock) return;
    const SState s = Step({m_start, m_current, m_loop}, m_clock());
    if (s.current != m_current) AddDirty(DIRTY_CONTENT);
    m_start = s.start;
    m_current = s.current;
    m_loop = s.loop;
}

void CAnimationLayer::OnDraw(const CMatrix2D& world, float alpha, int /*dirtyBits*/) {
    Advance();
    // The frame's own properties apply inside the animation's coordinates.
    if (IDisplayObject* frame = Shown()) frame->Draw(world, alpha);
}

void CAnimationLayer::ExtendBounds(TRectF& rect, const CMatrix2D& matrix, bool skipOwnTransform) {
    IDisplayObject* frame = Shown();
    if (!frame) return;
    CMatrix2D m = matrix;
    if (!skipOwnTransform) ApplyTransform(m);
    frame->ExtendBounds(rect, m, false);
}

void CAnimationLayer::AppendOutline(TPolygonList& polygons, const CMatrix2D& matrix, bool skipOwnTransform) {
    IDisplayObject* frame = Shown();
    if (!frame) return;
    CMatrix2D m = matrix;
    if (!skipOwnTransform) ApplyTransform(m);
    frame->AppendOutline(polygons, m, false);
}

void CAnimationLayer::SetFirstFrame(std::shared_ptr<IDisplayObject> frame, std::shared_ptr<void> hold) {
    m_frames.clear();
    m_frames[0] = SFrame{std::move(frame), std::move(hold)};
    m_start = m_clock ? m_clock() : 0;
    m_current = 0;
    m_loop = -1;
    AddDirty(DIRTY_CONTENT);
}

void CAnimationLayer::AddFrame(uint32_t time, std::shared_ptr<IDisplayObject> frame,
                               std::shared_ptr<void> hold) {
    m_frames[time] = SFrame{std::move(frame), std::move(hold)};
}

}  // namespace velmora
