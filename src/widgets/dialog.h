// The engine's modal dialog, drawn over the game picture so that it works in
// full screen and without a display: a title bar with a close box that does
// nothing, the message, an optional single-line edit box and the buttons
// "OK" and "Cancel" (only "OK", centred, without the box), each 100 x 30
// pixels, 40 pixels above the bottom edge. Tab moves the focus from the box
// to "OK", to "Cancel" and back; "OK" or Enter closes it with 1, "Cancel" or
// Escape with 0, Space presses the focused button. Every key, button and
// text that comes in the first 500 ms after it opened is ignored, so a press
// meant for the game cannot answer it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "display/display_object.h"
#include "display/geometry.h"

namespace velmora {

class ILayer;
class CTextField;
class CWidgetPainter;
struct SWindowEvent;

class CDialog : public CDisplayObject {
public:
    static constexpr uint32_t kDeafTime = 500;
    enum EFocus { FOCUS_FIELD, FOCUS_OK, FOCUS_CANCEL };

    // Texts in UTF-8; centred on a game screen of gameWidth x gameHeight.
    // openTime: the clock when it opened.
    CDialog(std::shared_ptr<CWidgetPainter> painter, int charset, const std::string& title,
            const std::string& message, bool textField, int gameWidth, int gameHeight, uint32_t openTime);

    std::shared_ptr<IDisplayObject> Clone(bool copyProperties) const override;
    float Width() const override { return float(m_width); }
    float Height() const override { return float(m_height); }
    void OnDraw(const CMatrix2D& world, float alpha, int dirty) override;

    // One window event at time now; pointer positions in game coordinates.
    void OnEvent(const SWindowEvent& event, TPointF game, uint32_t now);
    bool Closed() const { return m_result >= 0; }
    // 1 OK, 0 Cancel; -1 while open.
    int Result() const { return m_result; }
    void Close(int result) { m_result = result; }
    // The box's text (UTF-8); empty without a box.
    std::string Text() const;
    EFocus Focus() const { return m_focus; }
    bool HasField() const { return m_field != nullptr; }
    // The box's rectangle in game coordinates (zero without a box).
    TRectF FieldRect() const;

private:
    struct SButton {
        std::string label;
        TRectF rect;
    };
    void Layout(const std::string& title, const std::string& message, bool textField, int gameWidth,
                int gameHeight);
    void Paint();
    void SetFocus(EFocus focus);
    void OnKey(int key);
    // The button under a point of the dialog, or -1.
    int ButtonAt(TPointF local) const;

    std::shared_ptr<CWidgetPainter> m_painter;
    int m_charset;
    int m_gameWidth, m_gameHeight;
    int m_width = 0, m_height = 0;
    uint32_t m_openTime;
    std::string m_message;
    int m_result = -1;
    EFocus m_focus = FOCUS_OK;
    int m_pressed = -1;  // the button the left button went down on
    bool m_pressedInside = false;
    std::vector<SButton> m_buttons;  // OK first
    std::shared_ptr<CTextField> m_field;
    std::shared_ptr<ILayer> m_panel;
    std::vector<std::shared_ptr<ILayer>> m_texts;
    bool m_stale = true;
    std::string m_title;
    std::vector<std::string> m_lines;
};

}  // namespace velmora
