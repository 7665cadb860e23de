// A single-line edit box: a white box with a frame (or, unframed, bare text
// with a shadow over the game picture), the text, the composition of the
// input method underlined at the caret, and the caret while it has focus.
// It takes the editing keys and committed and composed text; it never holds
// more than fits its width.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "display/display_object.h"
#include "widgets/text_edit.h"

namespace velmora {

class ILayer;
class CWidgetPainter;

class CTextField : public CDisplayObject {
public:
    // Characters a field holds at most, however narrow they are.
    static constexpr size_t kMaxChars = 1000;

    // A box of width x height; the text size follows the height (at most
    // 20, the size of the dialog's box).
    CTextField(std::shared_ptr<CWidgetPainter> painter, int charset, int width, int height, bool framed);

    std::shared_ptr<IDisplayObject> Clone(bool copyProperties) const override;
    float Width() const override { return float(m_width); }
    float Height() const override { return float(m_height); }
    void OnDraw(const CMatrix2D& world, float alpha, int dirty) override;

    void SetFocus(bool focus);
    bool Focus() const { return m_focus; }
    CTextEdit& Edit() { return m_edit; }
    // Call after changing the text through Edit.
    void Changed() { m_stale = true; }
    int TextSize() const { return m_textSize; }

private:
    void Rebuild();

    std::shared_ptr<CWidgetPainter> m_painter;
    int m_width, m_height;
    bool m_framed;
    int m_charset;
    int m_textSize;
    CTextEdit m_edit;
    bool m_focus = false;
    bool m_stale = true;
    std::shared_ptr<ILayer> m_box;
    std::shared_ptr<ILayer> m_caret;
    std::shared_ptr<ILayer> m_underline;
    std::vector<std::shared_ptr<ILayer>> m_glyphs;
};

}  // namespace velmora
