/*
 * Lays out, paints and drives the modal dialog. The constructor runs Layout once, which fixes the
 * size, wraps the message, creates the optional box, places the buttons, centres the dialog and
 * builds the text layers. Paint redraws the panel only when m_stale is set, and OnDraw calls it
 * lazily before drawing panel, texts and box. OnEvent and OnKey change the focus and press state,
 * mark the panel stale and end the dialog through Close.
 */
#include "widgets/dialog.h"

#include <algorithm>
#include <cmath>

#include "display/renderer.h"
#include "platform/platform.h"
#include "widgets/text_field.h"
#include "widgets/widget_painter.h"

namespace velmora {

namespace {

constexpr int kTitleHeight = 28;
constexpr int kTitleSize = 16;
constexpr int kMessageSize = 18;
constexpr int kLineHeight = 24;
constexpr int kLabelSize = 16;
constexpr int kMargin = 20;
constexpr int kFieldHeight = 30;
constexpr int kButtonWidth = 100;
constexpr int kButtonHeight = 30;
constexpr int kButtonsFromBottom = 40;
constexpr int kNarrowest = 240;
constexpr int kUsualWidth = 360;
constexpr int kCloseBox = 18;

constexpr uint32_t kPanelColor = 0xFFF0F0F0;
constexpr uint32_t kBorderColor = 0xFF5A5A5A;
constexpr uint32_t kTitleColor = 0xFF2B4C7E;
constexpr uint32_t kCloseColor = 0xFFD8DEE9;
constexpr uint32_t kButtonColor = 0xFFE1E1E1;
constexpr uint32_t kPressedColor = 0xFFCCE4F7;
constexpr uint32_t kButtonFrameColor = 0xFFADADAD;
constexpr uint32_t kFocusColor = 0xFF0078D7;

constexpr int kTab = 9, kEnter = 13, kEscape = 27, kSpace = 32;

// Half-open test: with left 10 and width 100, x 10 is inside and x 110 is not, so adjacent
// rectangles never both hit.
bool Inside(const TRectF& r, TPointF p) {
    return p.x >= r.left && p.y >= r.top && p.x < r.left + r.width && p.y < r.top + r.height;
}

}  // namespace

CDialog::CDialog(std::shared_ptr<CWidgetPainter> painter, int charset, const std::string& title,
                 const std::string& message, bool textField, int gameWidth, int gameHeight, uint32_t openTime)
    : m_painter(std::move(painter)),
      m_charset(charset),
      m_gameWidth(gameWidth),
      m_gameHeight(gameHeight),
      m_openTime(openTime),
      m_message(message) {
    // Layout creates m_field, so it must run before SetFocus reads it; the focus starts in the box
    // when there is one.
    Layout(title, message, textField, gameWidth, gameHeight);
    SetFocus(m_field ? FOCUS_FIELD : FOCUS_OK);
}

// The copy keeps the original openTime, so its ignored first moments count from the original
// opening.
std::shared_ptr<IDisplayObject> CDialog::Clone(bool copyProperties) const {
    // A dialog is one modal moment; a copy starts over with the same texts.
    auto copy = std::make_shared<CDialog>(m_painter, m_charset, m_title, m_message, m_field != nullptr,
                                          m_gameWidth, m_gameHeight, m_openTime);
    if (copyProperties) copy->CopyPropertiesFrom(*this);
    return copy;
}

void CDialog::Layout(const std::string& title, const std::string& message, bool textField, int gameWidth,
                     int gameHeight) {
    m_title = title;
    // The width cap is the screen width less 20, but never below 240: a 200-pixel screen still
    // gets a 240-pixel cap.
    const int widest = std::max(kNarrowest, gameWidth - 20);
    // Starts with one empty paragraph, so an empty message gives one blank line, and text ending
    // in a newline gives a last paragraph that is empty.
    std::vector<std::string> paragraphs(1);
    for (char c : message) {
        if (c == '\n')
            paragraphs.emplace_back();
        else
            paragraphs.back() += c;
    }
    float natural = m_painter->Width(title, kTitleSize) + kCloseBox + 10;
    for (const auto& p : paragraphs) natural = std::max(natural, m_painter->Width(p, kMessageSize));
    // Example: widest 780 and natural 500 give 540; natural 100 gives 360; with widest 280 the
    // clamp gives 360 and the next line cuts it to 280.
    m_width = std::clamp(int(std::ceil(natural)) + 2 * kMargin, kUsualWidth, std::max(kUsualWidth, widest));
    m_width = std::min(m_width, widest);

    // Lines wrap at the dialog's width; those that do not fit the screen go.
    const float lineWidth = float(m_width - 2 * kMargin);
    m_lines.clear();
    for (const auto& p : paragraphs) {
        std::string line;
        float width = 0;
        // Breaks before a piece that would overflow but never on an empty line, so an over-wide
        // piece gets a line of its own; words are not kept together.
        for (std::string_view ch : SplitUtf8(p)) {
            const float advance = m_painter->Width(ch, kMessageSize);
            if (width + advance > lineWidth && !line.empty()) {
                m_lines.push_back(line);
                line.clear();
                width = 0;
            }
            line += ch;
            width += advance;
        }
        // The last line is pushed even when empty, so blank paragraphs keep their height.
        m_lines.push_back(line);
    }
    const int messageTop = kTitleHeight + 16;
    // Without a box 44 + 20 + 40 = 104, so a 600-pixel screen fits (600 - 104) / 24 = 20 lines;
    // any screen fits at least one.
    const int fixed = messageTop + (textField ? 12 + kFieldHeight : 0) + 20 + kButtonsFromBottom;
    const size_t fitting = size_t(std::max(1, (gameHeight - fixed) / kLineHeight));
    if (m_lines.size() > fitting) m_lines.resize(fitting);
    const int messageBottom = messageTop + int(m_lines.size()) * kLineHeight;
    int contentBottom = messageBottom;
    if (textField) {
        m_field =
            std::make_shared<CTextField>(m_painter, m_charset, m_width - 2 * kMargin, kFieldHeight, true);
        m_field->SetLeft(float(kMargin));
        m_field->SetTop(float(messageBottom + 12));
        contentBottom = messageBottom + 12 + kFieldHeight;
    }
    // Example: three lines and no box end the message at 44 + 72 = 116, giving height 176 and
    // buttons at top 136.
    m_height = contentBottom + 20 + kButtonsFromBottom;
    const float buttonTop = float(m_height - kButtonsFromBottom);
    m_buttons.clear();
    if (m_field) {
        // Two buttons 10 pixels apart about the centre, OK on the left: at width 360 OK starts at
        // 80 and Cancel at 185.
        m_buttons.push_back(
            {"OK", TRectF(float(m_width / 2 - kButtonWidth - 5), buttonTop, kButtonWidth, kButtonHeight)});
        m_buttons.push_back(
            {"Cancel", TRectF(float(m_width / 2 + 5), buttonTop, kButtonWidth, kButtonHeight)});
    } else {
        m_buttons.push_back(
            {"OK", TRectF(float((m_width - kButtonWidth) / 2), buttonTop, kButtonWidth, kButtonHeight)});
    }
    // Centred on the game screen and floored to whole pixels; a dialog larger than the screen gets
    // a negative position.
    SetLeft(std::floor(float(gameWidth - m_width) / 2));
    SetTop(std::floor(float(gameHeight - m_height) / 2));

    m_texts.clear();
    // Place appends to m_texts: the title, clipped before the close box, then each line, then each
    // label centred by its measured width.
    m_painter->Place(title, kTitleSize, 0xFFFFFFFF, false, 10, float(kTitleHeight - kTitleSize) / 2,
                     float(m_width - kCloseBox - 12), m_texts);
    for (size_t i = 0; i < m_lines.size(); ++i)
        m_painter->Place(m_lines[i], kMessageSize, 0xFF000000, false, float(kMargin),
                         float(messageTop + int(i) * kLineHeight + (kLineHeight - kMessageSize) / 2),
                         float(m_width - kMargin), m_texts);
    for (const auto& b : m_buttons) {
        const float w = m_painter->Width(b.label, kLabelSize);
        m_painter->Place(
            b.label, kLabelSize, 0xFF000000, false, b.rect.left + std::floor((b.rect.width - w) / 2),
            b.rect.top + float((kButtonHeight - kLabelSize) / 2), b.rect.left + b.rect.width, m_texts);
    }
}

void CDialog::Paint() {
    // Cleared first: when no layer can be made the method returns with m_panel null and is not
    // tried again until m_stale is set.
    m_stale = false;
    if (!m_panel && !(m_panel = m_painter->NewLayer(m_width, m_height))) return;
    ILayer& p = *m_panel;
    CWidgetPainter::Fill(p, 0, 0, m_width, m_height, kPanelColor);
    CWidgetPainter::Frame(p, 0, 0, m_width, m_height, 1, kBorderColor);
    CWidgetPainter::Fill(p, 1, 1, m_width - 2, kTitleHeight - 1, kTitleColor);
    // The close box: a frame with a cross, which does nothing.
    const int cx = m_width - kCloseBox - 6, cy = (kTitleHeight - kCloseBox) / 2;
    CWidgetPainter::Frame(p, cx, cy, kCloseBox, kCloseBox, 1, kCloseColor);
    for (int i = 4; i < kCloseBox - 4; ++i) {
        CWidgetPainter::Fill(p, cx + i, cy + i, 1, 1, kCloseColor);
        CWidgetPainter::Fill(p, cx + kCloseBox - 1 - i, cy + i, 1, 1, kCloseColor);
    }
    for (size_t i = 0; i < m_buttons.size(); ++i) {
        const TRectF& r = m_buttons[i].rect;
        // The pressed colour shows only while the pointer stays over the button it went down on;
        // index 0 is OK, 1 Cancel.
        const bool pressed = m_pressed == int(i) && m_pressedInside;
        const bool focused = (i == 0 && m_focus == FOCUS_OK) || (i == 1 && m_focus == FOCUS_CANCEL);
        const int x = int(r.left), y = int(r.top), w = int(r.width), h = int(r.height);
        CWidgetPainter::Fill(p, x, y, w, h, pressed ? kPressedColor : kButtonColor);
        CWidgetPainter::Frame(p, x, y, w, h, focused ? 2 : 1, focused ? kFocusColor : kButtonFrameColor);
    }
    CWidgetPainter::Done(p);
}

void CDialog::OnDraw(const CMatrix2D& world, float alpha, int) {
    if (m_stale) Paint();
    if (m_panel) m_panel->Draw(world, alpha);
    for (const auto& text : m_texts) text->Draw(world, alpha);
    if (m_field) m_field->Draw(world, alpha);
}

void CDialog::SetFocus(EFocus focus) {
    m_focus = focus;
    if (m_field) m_field->SetFocus(focus == FOCUS_FIELD);
    m_stale = true;
}

int CDialog::ButtonAt(TPointF local) const {
    for (size_t i = 0; i < m_buttons.size(); ++i)
        if (Inside(m_buttons[i].rect, local)) return int(i);
    return -1;
}

std::string CDialog::Text() const {
    return m_field ? m_field->Edit().Text() : std::string();
}

TRectF CDialog::FieldRect() const {
    if (!m_field) return {};
    return TRectF(Left() + m_field->Left(), Top() + m_field->Top(), m_field->Width(), m_field->Height());
}

void CDialog::OnKey(int key) {
    // Keys that end a composition belong to the input method.
    const bool composing = m_field && m_focus == FOCUS_FIELD && m_field->Edit().Composing();
    switch (key) {
        case kTab:
            // Without a box Tab does nothing and the focus stays on OK.
            if (m_field)
                SetFocus(m_focus == FOCUS_FIELD ? FOCUS_OK
                         : m_focus == FOCUS_OK  ? FOCUS_CANCEL
                                                : FOCUS_FIELD);
            return;
        case kEnter:
            if (!composing) Close(1);
            return;
        case kEscape:
            if (!composing) Close(0);
            return;
        case kSpace:
            if (m_focus == FOCUS_OK) Close(1);
            if (m_focus == FOCUS_CANCEL) Close(0);
            return;
        default:
            // Other keys reach the editor only while the box has the focus and nothing is
            // composing.
            if (m_focus == FOCUS_FIELD && !composing && m_field->Edit().Key(key)) m_field->Changed();
            return;
    }
}

void CDialog::OnEvent(const SWindowEvent& e, TPointF game, uint32_t now) {
    if (Closed()) return;
    const TPointF local{game.x - Left(), game.y - Top()};
    // Key downs, text and composition within kDeafTime of opening are dropped; key ups and pointer
    // moves still pass.
    const bool deaf = now < m_openTime + kDeafTime;
    switch (e.type) {
        case SWindowEvent::KeyDown:
            if (deaf) return;
            // Key 1 is the left button here: it presses a button or focuses the box; codes up to 6
            // are ignored and higher ones go to OnKey.
            if (e.key == 1) {
                const int button = ButtonAt(local);
                if (button >= 0) {
                    m_pressed = button;
                    m_pressedInside = true;
                    SetFocus(button == 0 ? FOCUS_OK : FOCUS_CANCEL);
                } else if (m_field && Inside(FieldRect(), game)) {
                    SetFocus(FOCUS_FIELD);
                }
            } else if (e.key > 6) {
                OnKey(e.key);
            }
            return;
        case SWindowEvent::KeyUp:
            // Only a left-button release after a press on a button counts.
            if (e.key != 1 || m_pressed < 0) return;
            // A button acts when the left button comes up over it.
            if (ButtonAt(local) == m_pressed) Close(m_pressed == 0 ? 1 : 0);
            // The press ends and the panel repaints whether or not a button acted.
            m_pressed = -1;
            m_stale = true;
            return;
        case SWindowEvent::PointerMove:
            // Flips the pressed look as the pointer crosses the pressed button's edge, repainting
            // only on a change.
            if (m_pressed >= 0 && m_pressedInside != (ButtonAt(local) == m_pressed)) {
                m_pressedInside = !m_pressedInside;
                m_stale = true;
            }
            return;
        case SWindowEvent::TextInput:
            if (deaf || !m_field || m_focus != FOCUS_FIELD) return;
            m_field->Edit().Insert(e.text);
            m_field->Changed();
            return;
        case SWindowEvent::TextEditing:
            if (deaf || !m_field || m_focus != FOCUS_FIELD) return;
            m_field->Edit().SetComposition(e.text, e.cursor);
            m_field->Changed();
            return;
        default:
            return;
    }
}

}  // namespace velmora
