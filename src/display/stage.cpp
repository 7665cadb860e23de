#include "display/stage.h"

#include <algorithm>

#include "graphics/renderer.h"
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
    for (const auto& [name, node] : found) deletedPaths.push_back(name);
    m_root->SetChild(path, nullptr);
}

void CStage::Commit() {
    if (m_transition == TRANSITION_RULE) m_transitionLayer->SetMaskTransition(-1, 0);
    EndTransition();
    m_backPageStale = true;
    m_root->Commit();
}

void CStage::FitToWindow(int windowWidth, int windowHeight) {
    m_screen = CMatrix2D();
    m_inputScale = 1.0f;
    m_inputOffset = TPointF();
    for (auto& side : m_sideLayers) side->SetVisible(false);
    if (windowWidth <= 0 || windowHeight <= 0 || m_gameWidth <= 0 || m_gameHeight <= 0) return;
    const float sx = static_cast<float>(windowWidth) / static_cast<float>(m_gameWidth);
    const float sy = static_cast<float>(windowHeight) / static_cast<float>(m_gameHeight);
    if (sx == 1.0f && sy == 1.0f) return;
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
    if (!barsLeftRight && offsetY <= 0) return;
    const float w = static_cast<float>(m_sidePicture->Width()),
                h = static_cast<float>(m_sidePicture->Height());
    m_sideLayers[0]->SetLeft(barsLeftRight ? -w : 0);
    m_sideLayers[0]->SetTop(barsLeftRight ? 0 : -h);
    m_sideLayers[1]->SetLeft(barsLeftRight ? static_cast<float>(m_gameWidth) : 0);
    m_sideLayers[1]->SetTop(barsLeftRight ? 0 : static_cast<float>(m_gameHeight));
    for (auto& side : m_sideLayers) side->SetVisible(true);
}

void CStage::BeginTransition(ETransition kind, std::shared_ptr<ISurface> rule) {
    m_transition = kind;
    m_rule = kind == TRANSITION_RULE ? std::move(rule) : nullptr;
    m_backPageStale = true;
    if (kind == TRANSITION_NONE) return;
    if (!m_transitionTarget) {
        m_transitionTarget = m_renderer->CreateSurface();
        if (!m_transitionTarget ||
            m_transitionTarget->Create(m_gameWidth, m_gameHeight, ISurface::PIXEL_BITS_24,
                                       ISurface::FLAG_RENDER_TARGET)) {
            m_transitionTarget.reset();
            m_transition = TRANSITION_NONE;
            return;
        }
    }
    m_transitionLayer->SetSurface(m_transitionTarget);
}

void CStage::SetRuleTransition(int vague, int step) {
    m_vague = vague;
    m_step = step;
}

void CStage::EndTransition() {
    m_transition = TRANSITION_NONE;
    m_rule.reset();
    m_transitionLayer->SetMaskSurface(nullptr);
}

void CStage::Prepare() {
    // Nothing under a whole-window movie is on screen: a click that skips
    // the movie must not reach a layer the player cannot see.
    if (m_transition != TRANSITION_NONE || m_screenVideo) return;
    if (m_pointer) m_pointer->SetScreenMatrix(m_screen);
    CPointerEvents::CScope pointer(m_pointer.get());
    m_root->Prepare(m_screen, 1.0f);
    for (const auto& [id, widget] : m_widgets) widget->Prepare(m_screen, 1.0f);
    for (const auto& [name, entry] : m_messageLayers)
        if (!entry.inserted && entry.layer) entry.layer->Prepare(m_screen, 1.0f);
}

void CStage::RenderBackPageForTransition() {
    if (!m_backPageStale) {
        const auto& back = m_root->BackObject();
        m_backPageStale = back->DirtyFlags() != 0 || m_root->AnyChildChanged(true);
    }
    if (!m_backPageStale || !m_transitionTarget) return;
    const std::shared_ptr<ISurface> previous = m_renderer->RenderTarget();
    m_renderer->SetRenderTarget(m_transitionTarget);
    m_renderer->SetClearPending(1);
    m_root->DrawBack(m_untransformed, 1.0f);
    if (m_renderer->ClearPending()) m_renderer->Clear();
    m_renderer->SetClearPending(0);
    m_renderer->SetRenderTarget(previous);
    m_transitionLayer->AddDirty(DIRTY_CONTENT);
    m_backPageStale = false;
}

void CStage::Draw() {
    m_renderer->BeginFrame();
    if (m_screenVideo) {
        // Letterboxed: what the movie leaves free is black.
        m_renderer->Clear();
        m_screenVideo->Draw(CMatrix2D(), 1.0f);
        m_renderer->EndFrame();
        // The game's picture comes back whole after the movie.
        m_clearFrames = 2;
        return;
    }
    if (m_clearFrames > 0 || m_root->FrontChildren().empty()) {
        if (m_clearFrames > 0) --m_clearFrames;
        m_renderer->Clear();
    }
    m_root->Draw(m_screen, 1.0f);
    if (m_transition != TRANSITION_NONE) {
        RenderBackPageForTransition();
        if (m_transition == TRANSITION_RULE && m_rule) {
            if (m_transitionLayer->MaskSurface() != m_rule) m_transitionLayer->SetMaskSurface(m_rule);
            m_transitionLayer->SetMaskTransition(m_vague, m_step);
        }
        m_transitionLayer->Draw(m_screen, 1.0f);
    }
    for (const auto& [id, widget] : m_widgets) widget->Draw(m_screen, 1.0f);
    for (const auto& [name, entry] : m_messageLayers)
        if (!entry.inserted && entry.layer) entry.layer->Draw(m_screen, 1.0f);
    if (m_topmost) m_topmost->Draw(m_screen, 1.0f);
    for (const auto& side : m_sideLayers) side->Draw(m_screen, 1.0f);
    m_renderer->EndFrame();
}

}  // namespace velmora
