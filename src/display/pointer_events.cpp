/*
 * Reads the pointer position from the input and maps it through the screen matrix.
 */
#include "display/pointer_events.h"

#include "input/input.h"

namespace velmora {

CPointerEvents* CPointerEvents::s_current = nullptr;

TPointF CPointerEvents::GamePoint() const {
    TPointF p;
    m_input.GamePoint(p.x, p.y);
    return p;
}

TPointF CPointerEvents::DrawnPoint() const {
    const TPointF p = GamePoint();
    return m_screen.Map(p.x + 0.5f, p.y + 0.5f);
}

}  // namespace velmora
