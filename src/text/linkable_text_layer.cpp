/*
 * Makes message text clickable in parts. Each character made while a link is open gets a white
 * highlight layer, reused per cell size, that is prepared and drawn with it. Pointer handlers on
 * that layer only set flags on the character. In OnPrepare, before the base text prepares, each
 * link reads and clears those flags: a click calls the link's callback, and a change in hover
 * starts or winds down a looping alpha tween in the shared tween registry. Tweens reach characters
 * only through weak pointers, and OnTextRemoved stops every pulse before the links and cached
 * cells are dropped.
 */
#include "text/linkable_text_layer.h"

#include <algorithm>
#include <cmath>

#include "display/renderer.h"
#include "graphics/surface.h"
#include "motion/tween.h"

namespace velmora {

// The highlight takes the character's world matrix and alpha, so it moves and fades with the
// glyph.
void CLinkableTextLayer::CLinkableOneChar::OnPrepare(const CMatrix2D& world, float alpha, int dirty) {
    COneChar::OnPrepare(world, alpha, dirty);
    if (highlight) highlight->Prepare(world, alpha);
}

// Drawn after the glyph, so the additive highlight lightens the glyph beneath it.
void CLinkableTextLayer::CLinkableOneChar::OnDraw(const CMatrix2D& world, float alpha, int dirty) {
    COneChar::OnDraw(world, alpha, dirty);
    if (highlight) highlight->Draw(world, alpha);
}

// A character's running tween is aborted first, so two tweens never drive one highlight. The raw
// pointer is kept next to the id so that EndPulse can change its repeat later.
void CLinkableTextLayer::COneLink::StartPulse() {
    auto& registry = *m_tweens;
    for (auto& c : m_chars) {
        if (!c->highlight) continue;
        if (c->tweenId) registry.Abort(c->tweenId);
        // The setter holds only a weak pointer, so a running tween never keeps a removed character
        // alive and skips it once it is gone.
        std::weak_ptr<CLinkableOneChar> weak = c;
        auto tween = std::make_unique<TTween<float>>(
            [weak](float v) {
                if (auto ch = weak.lock())
                    if (ch->highlight) ch->highlight->SetAlpha(v);
            },
            0.0, kPulseAlpha, kPulseTime);
        tween->SetRepeat(0, -1, 0);
        c->tween = tween.get();
        c->tweenId = registry.Register(std::move(tween));
    }
}

// Touches only tweens the registry still holds, because the raw pointer is valid only then. The
// ids stay set, so a later StartPulse or StopPulse can still abort them.
void CLinkableTextLayer::COneLink::EndPulse() {
    auto& registry = *m_tweens;
    for (auto& c : m_chars) {
        if (!c->tweenId || !registry.Has(c->tweenId)) continue;
        // Let the pulse run out at alpha 0: once more down while rising.
        c->tween->SetRepeat(0, c->tween->Reversed() ? 0 : 1, 0);
    }
}

// Unlike EndPulse, the highlight goes dark at once. Clearing m_hovered lets the next hover start a
// new pulse.
void CLinkableTextLayer::COneLink::StopPulse() {
    auto& registry = *m_tweens;
    for (auto& c : m_chars) {
        if (c->tweenId) registry.Abort(c->tweenId);
        c->tweenId = 0;
        c->tween = nullptr;
        if (c->highlight) c->highlight->SetAlpha(0);
    }
    m_hovered = false;
}

// The flags of all characters are OR-ed together, so hovering any character counts as hovering the
// whole link. Only clicked is reset, because hovered follows rollover and rollout. A click returns
// before hover handling, so m_hovered stays unchanged for that frame.
void CLinkableTextLayer::COneLink::Update() {
    bool clicked = false, hovered = false;
    for (auto& c : m_chars) {
        clicked |= c->clicked;
        hovered |= c->hovered;
        c->clicked = false;
    }
    if (clicked) {
        if (m_callback) m_callback();
        return;
    }
    if (hovered && !m_hovered)
        StartPulse();
    else if (!hovered && m_hovered)
        EndPulse();
    m_hovered = hovered;
}

// Characters with no highlight have no layer to receive events. With enable false, the handler
// stays empty and the event flag is cleared. A rollout sets hovered to false.
void CLinkableTextLayer::COneLink::EnableHandlers(bool enable) {
    for (auto& c : m_chars) {
        if (!c->highlight) continue;
        std::weak_ptr<CLinkableOneChar> weak = c;
        for (int type : {ILayer::EVENT_CLICK, ILayer::EVENT_ROLLOVER, ILayer::EVENT_ROLLOUT}) {
            TLayerEventHandler handler;
            if (enable)
                handler = [weak](ILayer&, int event) {
                    auto ch = weak.lock();
                    if (!ch) return;
                    if (event == ILayer::EVENT_CLICK)
                        ch->clicked = true;
                    else
                        ch->hovered = event == ILayer::EVENT_ROLLOVER;
                };
            c->highlight->SetEventHandler(type, handler);
            c->highlight->SetEventFlag(type, enable);
        }
    }
}

// Pulses run in a registry that outlives this layer, so they are aborted here.
CLinkableTextLayer::~CLinkableTextLayer() {
    for (auto& link : m_links) link->StopPulse();
}

// The copy shares the renderer, font renderer and tween registry, but it starts with no links.
std::shared_ptr<IDisplayObject> CLinkableTextLayer::Clone(bool copyProperties) const {
    auto t = std::make_shared<CLinkableTextLayer>(Renderer(), FontRenderer(), Tweens());
    if (copyProperties) t->CopySettingsFrom(*this);
    return t;
}

// An open link is replaced without being closed, and it keeps the characters it already has. Links
// stay in m_links until the text is removed.
void CLinkableTextLayer::BeginLink(std::function<void()> callback) {
    m_open = std::make_shared<COneLink>(std::move(callback), Tweens());
    m_links.push_back(m_open);
}

void CLinkableTextLayer::EndLink() {
    m_open.reset();
}

// Also makes characters created later get handlers; see NewChar.
void CLinkableTextLayer::EnableLinks() {
    m_enabled = true;
    for (auto& link : m_links) link->EnableHandlers(true);
}

// Pulses stop at once rather than running out.
void CLinkableTextLayer::DisableLinks() {
    m_enabled = false;
    for (auto& link : m_links) {
        link->StopPulse();
        link->EnableHandlers(false);
    }
}

// Outside a link, the character stays a plain one with no highlight.
std::shared_ptr<CTextLayer::COneChar> CLinkableTextLayer::NewChar(int code, bool isRuby) {
    if (!m_open) return CTextLayer::NewChar(code, isRuby);
    // Made as a plain character, then moved into the linked class.
    auto plain = CTextLayer::NewChar(code, isRuby);
    auto c = std::make_shared<CLinkableOneChar>();
    // Copies the base-class part of the plain character into the linked one.
    static_cast<COneChar&>(*c) = *plain;
    const CFontProperty p = Scaled(Property(), TextScale());
    // Ruby cells span the ruby size and the space above it; other cells span the size and the
    // middle and bottom spacing. The top offset below matches this.
    const float h = isRuby ? float(p.rubySize) + p.spaceTop : float(p.size) + p.spaceMiddle + p.spaceBottom;
    // Scripts set kerning and spacing freely: the size stays in what a
    // surface can hold (NaN and negatives make none).
    auto pixels = [](float v) { return v > 0 ? int(std::ceil(std::min(v, 16384.0f))) : 0; };
    // For example, an advance of 12.3 gives 13, 20000 gives 16384, and NaN gives 0.
    const int w = pixels(c->advance), hh = pixels(h);
    if (Renderer() && w > 0 && hh > 0) {
        // A failed surface leaves an empty entry, so the next character of that size tries again.
        std::shared_ptr<ISurface>& surface = m_highlightCells[{w, hh}];
        if (!surface) {
            surface = Renderer()->CreateSurface();
            // A true result from Create is treated as failure.
            if (surface && surface->Create(w, hh, ISurface::PIXEL_BITS_32, 0)) surface.reset();
            if (surface) surface->Fill(0xFFFFFFFF);
        }
        if (surface) {
            if ((c->highlight = Renderer()->CreateLayer())) {
                c->highlight->SetSurface(surface);
                // Raises the cell by the spacing above the glyph, so it covers that spacing too.
                c->highlight->SetTop(isRuby ? -p.spaceTop : -p.spaceMiddle);
                c->highlight->SetAlpha(0);
                c->highlight->SetLayerMode(LAYERMODE_ADD);
            }
        }
    }
    m_open->m_chars.push_back(c);
    // A temporary link with no callback only attaches this character's handlers. The open link
    // then reads the flags those handlers set.
    if (m_enabled) {
        COneLink one(nullptr, Tweens());
        one.m_chars.push_back(c);
        one.EnableHandlers(true);
    }
    return c;
}

// Links read the flags first, so callbacks and alpha changes happen before this frame is prepared.
void CLinkableTextLayer::OnPrepare(const CMatrix2D& world, float alpha, int dirty) {
    for (auto& link : m_links) link->Update();
    CTextLayer::OnPrepare(world, alpha, dirty);
}

// Pulses are stopped before the links are dropped, so no tween keeps running on a removed
// highlight.
void CLinkableTextLayer::OnTextRemoved() {
    for (auto& link : m_links) link->StopPulse();
    m_links.clear();
    m_open.reset();
    m_highlightCells.clear();
}

}  // namespace velmora
