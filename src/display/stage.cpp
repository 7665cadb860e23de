/*
 * Runs the layer tree's frame passes and fits the game picture to the window. FitToWindow builds
 * the screen matrix and the input mapping, and every prepare and draw pass uses that matrix.
 * Transitions render the back page into a render target that the transition layer shows over the
 * front page. m_backPageStale tracks when that target must be redrawn. Commit and
 * MarkContentChanged set the flag, and Draw also sets it from the tree's change bits.
 */
#include "display/stage.h"

#include <algorithm>

#include "display/renderer.h"
#include "graphics/surface.h"
#include "graphics/surface_manager.h"

namespace velmora {

CStage::CStage(std::shared_ptr<IGraphicsRenderer> renderer, std::shared_ptr<CSurfaceManager> surfaces,
               int gameWidth, int gameHeight, bool sideCut, const std::string& sidePicture)
    : m_renderer(std::move(renderer)),
      m_surfaces(std::move(surfaces)),
      m_root(std::make_shared<CVelmoraLayer>(m_renderer)),
      m_gameWidth(gameWidth > 0 ? gameWidth : m_renderer->Width()),
      m_gameHeight(gameHeight > 0 ? gameHeight : m_renderer->Height()),
      m_sideCut(sideCut) {
    // The side layers start hidden, and only FitToWindow shows them. The side picture acquired
    // here is released in the destructor.
    m_transitionLayer = m_renderer->CreateLayer();
    if (!sidePicture.empty() && m_surfaces) m_sidePicture = m_surfaces->Acquire(sidePicture);
    for (auto& side : m_sideLayers) {
        side = m_renderer->CreateLayer();
        side->SetVisible(false);
        if (m_sidePicture) side->SetSurface(m_sidePicture);
    }
    FitToWindow(m_renderer->Width(), m_renderer->Height());
}

CStage::~CStage() {
    if (m_sidePicture && m_surfaces) m_surfaces->Release(m_sidePicture);
}

void CStage::DeleteLayer(const std::string& path, std::vector<std::string>& deletedPaths) {
    CVelmoraLayer::TLayerMap found;
    m_root->CollectLayers(path, found);
    if (found.empty()) return;
    // The paths are collected before SetChild removes the node. A path that matches nothing
    // changes nothing and reports nothing.
    for (const auto& [name, node] : found) deletedPaths.push_back(name);
    m_root->SetChild(path, nullptr);
}

void CStage::Commit() {
    if (m_transition == TRANSITION_RULE) {
        // The rule mask is dropped so that a later cross-fade does not show through it.
        m_transitionLayer->SetMaskSurface(nullptr);
        m_transitionLayer->SetMaskTransition(-1, 0);
    }
    m_transition = TRANSITION_NONE;
    // The next transition must draw its back page anew.
    m_backPageStale = true;
    m_root->Commit();
}

void CStage::EndTransition() {
    if (m_transition != TRANSITION_NONE) Commit();
}

void CStage::FitToWindow(int windowWidth, int windowHeight) {
    // The matrix is reset to identity and the side layers are hidden first, so each early return
    // leaves an unscaled picture without bars.
    m_screen = CMatrix2D();
    m_inputScale = 1.0f;
    m_inputOffset = TPointF();
    for (auto& side : m_sideLayers) side->SetVisible(false);
    if (windowWidth <= 0 || windowHeight <= 0 || m_gameWidth <= 0 || m_gameHeight <= 0) return;
    const float sx = static_cast<float>(windowWidth) / static_cast<float>(m_gameWidth);
    const float sy = static_cast<float>(windowHeight) / static_cast<float>(m_gameHeight);
    if (sx == 1.0f && sy == 1.0f) return;
    // Side cut fills the window and crops, otherwise the picture is letterboxed. For a game of
    // 800x600 in a 1600x900 window: sx = 2 and sy = 1.5. Letterboxing uses s = 1.5 and gives
    // offsetX = 200, offsetY = 0. Side cut uses s = 2 and gives offsetY = -150.
    const float s = m_sideCut ? std::max(sx, sy) : std::min(sx, sy);
    const float offsetX = (static_cast<float>(windowWidth) - static_cast<float>(m_gameWidth) * s) / 2;
    const float offsetY = (static_cast<float>(windowHeight) - static_cast<float>(m_gameHeight) * s) / 2;
    m_screen.Translate(offsetX, offsetY);
    m_screen.ScaleColumns(s, s);
    m_inputScale = s;
    m_inputOffset = TPointF{offsetX, offsetY};
    if (m_sideCut || !m_sidePicture) return;
    // The side picture fills the bars at the picture's scale, touching the game area.
    const bool barsLeftRight = offsetX > 0;
    // With neither offset positive there are no bars, for example a picture scaled at the same
    // aspect ratio.
    if (!barsLeftRight && offsetY <= 0) return;
    const float w = static_cast<float>(m_sidePicture->Width()),
                h = static_cast<float>(m_sidePicture->Height());
    // The bars are placed in game coordinates, just outside the game area, and the screen matrix
    // scales them with the picture.
    m_sideLayers[0]->SetLeft(barsLeftRight ? -w : 0);
    m_sideLayers[0]->SetTop(barsLeftRight ? 0 : -h);
    m_sideLayers[1]->SetLeft(barsLeftRight ? static_cast<float>(m_gameWidth) : 0);
    m_sideLayers[1]->SetTop(barsLeftRight ? 0 : static_cast<float>(m_gameHeight));
    for (auto& side : m_sideLayers) side->SetVisible(true);
}

bool CStage::PrepareTransitionTarget() {
    if (!m_transitionTarget) {
        // The target is made once, at the game size and 24-bit, and then reused for every
        // transition.
        std::shared_ptr<ISurface> target = m_renderer->CreateSurface();
        if (!target ||
            target->Create(m_gameWidth, m_gameHeight, ISurface::PIXEL_BITS_24, ISurface::FLAG_RENDER_TARGET))
            return true;
        m_transitionTarget = std::move(target);
    }
    // A new surface also drops a mask left from an earlier rule transition.
    m_transitionLayer->SetSurface(m_transitionTarget);
    m_transitionLayer->SetMaskTransition(-1, 0);
    m_backPageStale = true;
    return false;
}

bool CStage::BeginCrossFade() {
    if (PrepareTransitionTarget()) return true;
    m_transition = TRANSITION_CROSSFADE;
    return false;
}

bool CStage::BeginRuleTransition(ISurface& rule, int vague) {
    if (!m_rule || m_rule->Width() != m_gameWidth || m_rule->Height() != m_gameHeight) {
        std::shared_ptr<ISurface> surface = m_renderer->CreateSurface();
        // The rule surface is remade only when it is missing or the game size differs from its
        // own. Create returns nonzero on failure.
        if (!surface || surface->Create(m_gameWidth, m_gameHeight, ISurface::PIXEL_BITS_8, 0)) return true;
        m_rule = std::move(surface);
    }
    if (PrepareTransitionTarget()) return true;
    // A rule of another size is repeated, not stretched.
    TileSurface(*m_rule, rule);
    m_rule->Lock();
    // Locking and calling OnPixelsWritten publishes the tiled pixels to the renderer.
    m_rule->OnPixelsWritten();
    m_rule->Unlock();
    // Opacity is full, so only the mask threshold decides what shows.
    m_transitionLayer->SetAlpha(1.0f);
    m_transition = TRANSITION_RULE;
    m_vague = vague;
    // Starting below every grey level shows none of the back page at first.
    m_step = -vague;
    return false;
}

void CStage::TakeSnapshot() {
    if (!m_snapshot) m_snapshot = std::make_shared<CSurface>();
    m_renderer->Capture(*m_snapshot);
    // With side cut the picture overflows the window: all of the window is game.
    m_snapshotMargins = TPointF{std::max(m_inputOffset.x, 0.0f), std::max(m_inputOffset.y, 0.0f)};
}

std::shared_ptr<ISurface> CStage::ScaledSnapshot(int width, int height) const {
    if (!m_snapshot || m_snapshot->Width() <= 0 || m_snapshot->Height() <= 0) return nullptr;
    auto out = std::make_shared<CSurface>();
    if (out->Create(width, height, ISurface::PIXEL_BITS_24, 0)) return nullptr;
    const float mx = m_snapshotMargins.x, my = m_snapshotMargins.y;
    // The margins are cut on both sides. With offsetX = 200 in a 1600-pixel capture, the source is
    // x = 200 with a width of 1200.
    ScaleSurface(width, height, mx, my, static_cast<float>(m_snapshot->Width()) - 2 * mx,
                 static_cast<float>(m_snapshot->Height()) - 2 * my, 0, 0, *m_snapshot, *out);
    return out;
}

void CStage::Prepare() {
    // Nothing under a whole-window movie is on screen: a click that skips
    // the movie must not reach a layer the player cannot see.
    if (m_transition != TRANSITION_NONE || m_screenVideo) return;
    if (m_pointer) m_pointer->SetScreenMatrix(m_screen);
    // The previous current pointer is restored when the scope ends.
    CPointerEvents::CScope pointer(m_pointer.get());
    m_root->Prepare(m_screen, 1.0f);
    for (const auto& [id, widget] : m_widgets) widget->Prepare(m_screen, 1.0f);
    // Message layers inserted into the tree were already prepared with the root.
    for (const auto& [name, entry] : m_messageLayers)
        if (!entry.inserted && entry.layer) entry.layer->Prepare(m_screen, 1.0f);
}

void CStage::RenderBackPageForTransition() {
    if (!m_transitionTarget) return;
    const std::shared_ptr<ISurface> previous = m_renderer->RenderTarget();
    m_renderer->SetRenderTarget(m_transitionTarget);
    m_renderer->SetClearPending(1);
    // The target has the game size, so the back page is drawn without the screen matrix.
    m_root->DrawBack(m_untransformed, 1.0f);
    // If no layer cleared the target, nothing was drawn and the target is cleared now.
    if (m_renderer->ClearPending()) m_renderer->Clear();
    m_renderer->SetClearPending(0);
    m_renderer->SetRenderTarget(previous);
    // The transition layer must be redrawn to show the new back page.
    m_transitionLayer->AddDirty(DIRTY_CONTENT);
    m_backPageStale = false;
}

void CStage::Draw() {
    m_renderer->BeginFrame();
    if (m_screenVideo) {
        // Letterboxed: what the movie leaves free is black.
        m_renderer->Clear();
        // The movie is placed in window pixels, so no screen matrix applies.
        m_screenVideo->Draw(CMatrix2D(), 1.0f);
        m_renderer->EndFrame();
        return;
    }
    // Every frame starts from black: where no layer covers the screen (a
    // fading scene, a partial one) nothing of the last frame may remain.
    m_renderer->Clear();
    // Whether the back page changed is asked before the front page is drawn:
    // drawing clears the change bits of the objects both pages share (a
    // layer moved by a tween, an animation's next frame).
    if (m_transition != TRANSITION_NONE && !m_backPageStale)
        m_backPageStale = m_root->BackObject()->DirtyFlags() != 0 || m_root->AnyChildChanged(true);
    m_root->Draw(m_screen, 1.0f);
    if (m_transition != TRANSITION_NONE) {
        if (m_backPageStale) RenderBackPageForTransition();
        if (m_transition == TRANSITION_RULE && m_rule) {
            // The mask is set only when it changed. The threshold is passed every frame because
            // SetRuleStep may move it.
            if (m_transitionLayer->MaskSurface() != m_rule) m_transitionLayer->SetMaskSurface(m_rule);
            m_transitionLayer->SetMaskTransition(m_vague, m_step);
        }
        m_transitionLayer->Draw(m_screen, 1.0f);
    }
    for (const auto& [id, widget] : m_widgets) widget->Draw(m_screen, 1.0f);
    for (const auto& [name, entry] : m_messageLayers)
        if (!entry.inserted && entry.layer) entry.layer->Draw(m_screen, 1.0f);
    // The side layers are drawn last, so the bars cover anything that spills past the game area.
    if (m_topmost) m_topmost->Draw(m_screen, 1.0f);
    for (const auto& side : m_sideLayers) side->Draw(m_screen, 1.0f);
    m_renderer->EndFrame();
}

namespace {

void MarkTree(CLayerSet& node) {
    // Colour-keyed layers also rebuild their key.
    const int bits = node.LayerMode() == LAYERMODE_COLORKEY ? DIRTY_CONTENT | DIRTY_COLORKEY : DIRTY_CONTENT;
    node.AddDirty(bits);
    for (const auto& [name, child] : node.FrontChildren())
        if (child) MarkTree(*child);
    // Shared pages would be visited twice, so back children are walked only when the pages differ.
    if (!node.PagesShared())
        for (const auto& [name, child] : node.BackChildren())
            if (child) MarkTree(*child);
}

}  // namespace

void CStage::MarkContentChanged() {
    MarkTree(*m_root);
    for (const auto& [id, widget] : m_widgets)
        if (widget) widget->AddDirty(DIRTY_CONTENT);
    for (const auto& [name, entry] : m_messageLayers)
        if (entry.layer) entry.layer->AddDirty(DIRTY_CONTENT);
    for (const auto& side : m_sideLayers)
        if (side) side->AddDirty(DIRTY_CONTENT);
    m_backPageStale = true;
}

}  // namespace velmora
