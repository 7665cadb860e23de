/*
 * Moves a knob layer along a track layer and turns the knob's place into an integer value. Create
 * checks the images and the range before the private constructor runs. Each frame, OnPrepare
 * prepares both layers and maps the pointer into the slider's space; while button 1 stays down
 * after a press inside the slider, it moves the knob and calls the action. OnDraw only draws the
 * two layers.
 */
#include "display/ui_slider.h"

#include <algorithm>
#include <cmath>

#include "display/pointer_events.h"
#include "input/input.h"

namespace velmora {

std::shared_ptr<CUISlider> CUISlider::Create(const SDesc& desc, TSlideAction action) {
    // The range must be nonzero because the constructor divides by it. A maximum below the minimum
    // is allowed and makes the value fall as the knob moves on.
    if (!desc.background || !desc.knob || desc.maximum == desc.minimum) return nullptr;
    const float track = desc.horizontal ? desc.background->Width() - desc.knob->Width()
                                        : desc.background->Height() - desc.knob->Height();
    // Written as !(track > 0) so that a NaN length is refused as well as a zero or negative one.
    if (!(track > 0)) return nullptr;
    return std::shared_ptr<CUISlider>(new CUISlider(desc, std::move(action), track));
}

CUISlider::CUISlider(const SDesc& desc, TSlideAction action, float trackLength)
    : m_horizontal(desc.horizontal),
      m_background(desc.background),
      m_knob(desc.knob),
      m_keepAlive(desc.keepAlive),
      m_minimum(desc.minimum),
      m_range(desc.maximum - desc.minimum),
      m_trackLength(trackLength),
      m_action(std::move(action)) {
    m_background->SetLeft(0);
    m_background->SetTop(0);
    m_knob->SetLeft(0);
    m_knob->SetTop(0);
    // A value outside the range puts the knob at the nearer end.
    const double offset = double(desc.value - desc.minimum) * trackLength / m_range;
    PlaceKnob(float(std::clamp(offset, 0.0, double(trackLength))));
}

std::shared_ptr<IDisplayObject> CUISlider::Clone(bool copyProperties) const {
    auto background = std::dynamic_pointer_cast<ILayer>(m_background->Clone(true));
    auto knob = std::dynamic_pointer_cast<ILayer>(m_knob->Clone(true));
    if (!background || !knob) return nullptr;
    SDesc desc;
    desc.horizontal = m_horizontal;
    desc.background = std::move(background);
    desc.knob = std::move(knob);
    desc.minimum = m_minimum;
    desc.maximum = m_minimum + m_range;
    // The constructor places the knob at the minimum, so the knob is moved to the source's offset
    // afterwards.
    desc.value = m_minimum;
    desc.keepAlive = m_keepAlive;
    std::shared_ptr<CUISlider> copy(new CUISlider(desc, m_action, m_trackLength));
    copy->PlaceKnob(KnobOffset());
    if (copyProperties) copy->CopyPropertiesFrom(*this);
    return copy;
}

float CUISlider::Width() const {
    return m_background->Width();
}
float CUISlider::Height() const {
    return m_background->Height();
}

float CUISlider::Along(const std::shared_ptr<ILayer>& layer) const {
    return m_horizontal ? layer->Width() : layer->Height();
}

float CUISlider::KnobOffset() const {
    return m_horizontal ? m_knob->Left() : m_knob->Top();
}

void CUISlider::PlaceKnob(float offset) {
    if (m_horizontal)
        m_knob->SetLeft(offset);
    else
        m_knob->SetTop(offset);
}

void CUISlider::OnPrepare(const CMatrix2D& world, float alpha, int) {
    m_background->Prepare(world, alpha);
    m_knob->Prepare(world, alpha);
    CPointerEvents* pointer = CPointerEvents::Current();
    if (!pointer) return;
    CInputBase& input = pointer->Input();
    if (!input.IsDown(1)) {
        m_dragging = false;
        return;
    }
    CMatrix2D inverse;
    if (world.Invert(inverse)) return;
    const TPointF drawn = pointer->DrawnPoint();
    TPointF p = inverse.Map(drawn.x, drawn.y);
    // The knob centres on the pointer.
    float& along = m_horizontal ? p.x : p.y;
    along -= Along(m_knob) * 0.5f;
    if (!m_dragging) {
        // A drag begins only on the frame of the press, inside the slider's bounds. That frame
        // only arms the drag; the knob first moves on the next frame.
        if (input.IsDownEdge(1) && p.x >= 0 && p.y >= 0 && p.x <= Width() - 1 && p.y <= Height() - 1) {
            m_dragging = true;
            m_hasLast = false;
        }
        return;
    }
    // The knob moves and the action runs only when the pointer has moved along the track since the
    // last frame.
    if (m_hasLast && along == m_last) return;
    m_hasLast = true;
    m_last = along;
    float knob;
    if (along >= 0 && along < m_trackLength)
        knob = along;
    else if (along < 0)
        knob = 0;
    else
        knob = Along(m_background) - 1 - Along(m_knob) + 1;
    PlaceKnob(knob);
    // The knob is prepared again so this frame draws it at its new place.
    m_knob->Prepare(world, alpha);
    // Example: minimum 0, range 100, track 200 and knob 150 give 0 + trunc(75) = 75. With minimum
    // 10 and maximum 0, knob 110 of 200 gives 10 + trunc(-5.5) = 5.
    const int value = m_minimum + int(std::trunc(double(knob) * m_range / m_trackLength));
    if (m_action) m_action(value);
}

void CUISlider::OnDraw(const CMatrix2D& world, float alpha, int) {
    m_background->Draw(world, alpha);
    m_knob->Draw(world, alpha);
}

}  // namespace velmora
