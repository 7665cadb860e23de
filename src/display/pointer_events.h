// The pointer as the prepare pass sees it. Image layers and widgets react to
// the pointer in their OnPrepare; the stage makes its pointer current for the
// length of its prepare pass, so no display object needs to know its stage.
// Engine thread only.
#pragma once

#include "display/geometry.h"

namespace velmora {

class CInputBase;

class CPointerEvents {
public:
    explicit CPointerEvents(CInputBase& input) : m_input(input) {}

    CInputBase& Input() const { return m_input; }
    // The pointer in game coordinates (what drags move by).
    TPointF GamePoint() const;
    // The centre of the game pixel under the pointer, in the coordinates that
    // world matrices map into: the screen matrix places the game picture in
    // the window, so a scaled or letterboxed picture hits where it is drawn.
    TPointF DrawnPoint() const;
    void SetScreenMatrix(const CMatrix2D& screen) { m_screen = screen; }

    // The pointer of the prepare pass under way, or null outside one.
    static CPointerEvents* Current() { return s_current; }

    class CScope {
    public:
        explicit CScope(CPointerEvents* pointer) : m_previous(s_current) { s_current = pointer; }
        ~CScope() { s_current = m_previous; }
        CScope(const CScope&) = delete;
        CScope& operator=(const CScope&) = delete;

    private:
        CPointerEvents* m_previous;
    };

private:
    CInputBase& m_input;
    CMatrix2D m_screen;
    static CPointerEvents* s_current;
};

}  // namespace velmora
