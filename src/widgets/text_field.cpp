/*
 * Puts a CTextEdit behind a drawn edit box. The edit's fits callback measures text with the
 * painter, so the edit never holds more than the inner width. A change only marks the field stale.
 * OnDraw then rebuilds the box, glyph, underline and caret layers from the edit's characters,
 * caret and composition before drawing them, so callers must call Changed after editing through
 * Edit.
 */
#include "widgets/text_field.h"

#include <algorithm>

#include "display/renderer.h"
#include "widgets/widget_painter.h"

namespace velmora {

namespace {

constexpr int kPadding = 4;
constexpr int kLargestTextSize = 20;
constexpr int kSmallestTextSize = 8;
constexpr uint32_t kBoxColor = 0xFFFFFFFF;
constexpr uint32_t kFrameColor = 0xFF7A7A7A;
constexpr uint32_t kFocusColor = 0xFF0078D7;

}  // namespace

// Members initialise in declaration order, so m_textSize can use the already clamped m_height:
// height 24 gives 24 - 8 = 16, 40 gives 20 and 10 gives 8.
CTextField::CTextField(std::shared_ptr<CWidgetPainter> painter, int charset, int width, int height,
                       bool framed)
    : m_painter(std::move(painter)),
      m_width(std::max(width, 1)),
      m_height(std::max(height, 1)),
      m_framed(framed),
      m_charset(charset),
      m_textSize(std::clamp(m_height - 2 * kPadding, kSmallestTextSize, kLargestTextSize)),
      m_edit(charset, kMaxChars, [this](std::string_view text) {
          // The limit is the inner width less one pixel: a width of 200 allows text up to 191
          // wide.
          return m_painter->Width(text, m_textSize) <= float(m_width - 2 * kPadding - 1);
      }) {}

// The copy gets its text through SetText, so the caret is at the end, focus is off and the
// composition is empty.
std::shared_ptr<IDisplayObject> CTextField::Clone(bool copyProperties) const {
    auto field = std::make_shared<CTextField>(m_painter, m_charset, m_width, m_height, m_framed);
    if (copyProperties) field->CopyPropertiesFrom(*this);
    field->m_edit.SetText(m_edit.Text());
    return field;
}

void CTextField::SetFocus(bool focus) {
    if (focus == m_focus) return;
    m_focus = focus;
    m_stale = true;
}

void CTextField::Rebuild() {
    m_stale = false;
    if (m_framed) {
        if (!m_box) m_box = m_painter->NewLayer(m_width, m_height);
        if (m_box) {
            CWidgetPainter::Fill(*m_box, 0, 0, m_width, m_height, kBoxColor);
            CWidgetPainter::Frame(*m_box, 0, 0, m_width, m_height, m_focus ? 2 : 1,
                                  m_focus ? kFocusColor : kFrameColor);
            CWidgetPainter::Done(*m_box);
        }
    }
    const uint32_t color = m_framed ? 0xFF000000 : 0xFFFFFFFF;
    const bool shadow = !m_framed;
    // Centres the text vertically: height 24 with text size 16 puts its top at 4.
    const float y = float(m_height - m_textSize) / 2;
    const float right = float(m_width - kPadding);
    m_glyphs.clear();
    std::string before, after, composition;
    const auto& chars = m_edit.Chars();
    // Committed text is split at the caret so the composition can be drawn between the two halves.
    for (size_t i = 0; i < chars.size(); ++i) (i < m_edit.Caret() ? before : after) += chars[i];
    std::string compositionHead;
    for (size_t i = 0; i < m_edit.Composition().size(); ++i) {
        composition += m_edit.Composition()[i];
        if (i < m_edit.CompositionCursor()) compositionHead += m_edit.Composition()[i];
    }
    // Each Place continues from the x the previous one returned, so all three pieces share right
    // as their limit.
    float x = m_painter->Place(before, m_textSize, color, shadow, float(kPadding), y, right, m_glyphs);
    const float compositionLeft = x;
    x = m_painter->Place(composition, m_textSize, color, shadow, x, y, right, m_glyphs);
    const float compositionRight = x;
    m_painter->Place(after, m_textSize, color, shadow, x, y, right, m_glyphs);

    // The caret sits after the composition characters that come before its cursor; with no
    // composition that is the end of before.
    const float caretX = std::min(compositionLeft + m_painter->Width(compositionHead, m_textSize), right);
    if (!m_caret) {
        // The caret layer is made once; its height spans one pixel above and one below the text,
        // which matches SetTop(y - 1).
        if ((m_caret = m_painter->NewLayer(1, m_textSize + 2))) {
            CWidgetPainter::Fill(*m_caret, 0, 0, 1, m_textSize + 2, color);
            CWidgetPainter::Done(*m_caret);
        }
    }
    if (m_caret) {
        m_caret->SetLeft(caretX);
        m_caret->SetTop(y - 1);
    }
    m_underline.reset();
    // This is zero when nothing of the composition was placed, and then no underline is made.
    const int underlineWidth = int(compositionRight - compositionLeft);
    if (underlineWidth > 0 && (m_underline = m_painter->NewLayer(underlineWidth, 1))) {
        CWidgetPainter::Fill(*m_underline, 0, 0, underlineWidth, 1, color);
        CWidgetPainter::Done(*m_underline);
        m_underline->SetLeft(compositionLeft);
        m_underline->SetTop(y + float(m_textSize) + 1);
    }
}

void CTextField::OnDraw(const CMatrix2D& world, float alpha, int) {
    if (m_stale) Rebuild();
    if (m_box) m_box->Draw(world, alpha);
    for (const auto& glyph : m_glyphs) glyph->Draw(world, alpha);
    if (m_underline) m_underline->Draw(world, alpha);
    if (m_focus && m_caret) m_caret->Draw(world, alpha);
}

}  // namespace velmora
