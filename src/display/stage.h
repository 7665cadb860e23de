// The stage owns the root of the layer tree, the screen-fitting transform,
// the message layers and widgets drawn above the tree, the transition layer,
// and runs the per-frame prepare and draw passes through the renderer.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "display/geometry.h"
#include "display/layer_tag_log.h"
#include "display/pointer_events.h"
#include "display/velmora_layer.h"

namespace velmora {

class IGraphicsRenderer;
class CSurfaceManager;
class ISurface;

class CStage {
public:
    enum ETransition { TRANSITION_NONE = 0, TRANSITION_CROSSFADE = 1, TRANSITION_RULE = 2 };

    struct SMessageLayer {
        std::shared_ptr<IDisplayObject> layer;
        bool inserted = false;  // inserted into the tree: drawn there, not by the stage
    };
    using TWidgetMap = std::map<int, std::shared_ptr<IDisplayObject>>;
    using TMessageLayerMap = std::map<std::string, SMessageLayer>;

    // A game size of 0 takes the renderer's size. sidePicture names the image
    // shown in the bars beside the picture (empty: none).
    CStage(std::shared_ptr<IGraphicsRenderer> renderer, std::shared_ptr<CSurfaceManager> surfaces,
           int gameWidth, int gameHeight, bool sideCut, const std::string& sidePicture);
    ~CStage();

    const std::shared_ptr<CVelmoraLayer>& Root() const { return m_root; }
    const std::shared_ptr<IGraphicsRenderer>& Renderer() const { return m_renderer; }
    const std::shared_ptr<CSurfaceManager>& Surfaces() const { return m_surfaces; }
    std::shared_ptr<CLayerSet> FindLayer(const std::string& path) const { return m_root->FindChild(path); }
    // Removes the node from the back page and reports it and every node
    // under it with full paths.
    void DeleteLayer(const std::string& path, std::vector<std::string>& deletedPaths);
    // The back pages become the front pages; a running transition ends.
    void Commit();
    // The prepare pass also dispatches pointer events while the pointer's
    // input is set (null: none; the input must outlive its use here). It
    // does not run while a whole-window movie plays.
    void Prepare();
    CPointerEvents* Pointer() const { return m_pointer.get(); }
    void SetPointerInput(CInputBase* input) {
        m_pointer = input ? std::make_unique<CPointerEvents>(*input) : nullptr;
    }
    void Draw();
    // Every object of both pages, the message layers and the widgets draw
    // their content anew (an image they show was read again).
    void MarkContentChanged();
    // Scales and centres the game picture in a window of this size.
    void FitToWindow(int windowWidth, int windowHeight);

    TWidgetMap& Widgets() { return m_widgets; }
    TMessageLayerMap& MessageLayers() { return m_messageLayers; }
    const std::string& CurrentMessageLayer() const { return m_currentMessageLayer; }
    void SetCurrentMessageLayer(const std::string& name) { m_currentMessageLayer = name; }
    void SetTopmost(std::shared_ptr<IDisplayObject> object) { m_topmost = std::move(object); }
    // Ids of the tweens that drive each message layer, by layer name.
    std::map<std::string, std::set<int>>& MessageLayerTweens() { return m_messageTweens; }

    // The tags that built each layer, by path (saved and replayed by save data).
    CLayerTagLog& TagLog() { return m_tagLog; }

    // Screen transitions: while one runs, each frame shows the front page
    // with the transition layer drawn over it, which shows the back page:
    // through its own opacity (a cross-fade) or through the rule image's
    // grey levels against a moving threshold (a rule transition). True on
    // failure (no render target for the back page).
    bool BeginCrossFade();
    // The rule (8-bit) is repeated from the top-left corner to the game size.
    bool BeginRuleTransition(ISurface& rule, int vague);
    // The threshold of a rule transition, from -vague to 255 + vague.
    void SetRuleStep(int step) { m_step = step; }
    // Ends a running transition as a commit does; nothing without one.
    void EndTransition();
    ETransition Transition() const { return m_transition; }
    int RuleVague() const { return m_vague; }
    int RuleStep() const { return m_step; }
    const std::shared_ptr<ILayer>& TransitionLayer() const { return m_transitionLayer; }

    // Snapshots: a copy of the last frame drawn, with the letterbox offsets
    // of that moment.
    void TakeSnapshot();
    const std::shared_ptr<ISurface>& Snapshot() const { return m_snapshot; }
    TPointF SnapshotMargins() const { return m_snapshotMargins; }
    // The snapshot's game area scaled to width x height, without alpha; null
    // without a snapshot or when the surface cannot be made.
    std::shared_ptr<ISurface> ScaledSnapshot(int width, int height) const;

    // While a whole-window movie plays, it is all that is drawn: the object
    // is placed in window pixels (null: none).
    void SetScreenVideo(std::shared_ptr<IDisplayObject> video) { m_screenVideo = std::move(video); }
    bool HasScreenVideo() const { return m_screenVideo != nullptr; }

    int GameWidth() const { return m_gameWidth; }
    int GameHeight() const { return m_gameHeight; }
    const CMatrix2D& ScreenMatrix() const { return m_screen; }
    // How pointer positions map from window to game coordinates:
    // game = (window - offset) / scale.
    float InputScale() const { return m_inputScale; }
    TPointF InputOffset() const { return m_inputOffset; }

private:
    // A render target of the game size for the back page; true on failure.
    bool PrepareTransitionTarget();
    void RenderBackPageForTransition();

    std::shared_ptr<IGraphicsRenderer> m_renderer;
    std::shared_ptr<CSurfaceManager> m_surfaces;
    std::shared_ptr<CVelmoraLayer> m_root;
    std::shared_ptr<ILayer> m_transitionLayer;
    std::shared_ptr<ISurface> m_transitionTarget;
    std::shared_ptr<ISurface> m_rule;
    ETransition m_transition = TRANSITION_NONE;
    int m_vague = 0, m_step = 0;
    bool m_backPageStale = false;
    std::shared_ptr<ISurface> m_snapshot;
    TPointF m_snapshotMargins;
    std::unique_ptr<CPointerEvents> m_pointer;
    TWidgetMap m_widgets;
    TMessageLayerMap m_messageLayers;
    std::map<std::string, std::set<int>> m_messageTweens;
    CLayerTagLog m_tagLog;
    std::string m_currentMessageLayer;
    std::shared_ptr<IDisplayObject> m_topmost;
    int m_gameWidth, m_gameHeight;
    bool m_sideCut;
    std::shared_ptr<ISurface> m_sidePicture;
    std::shared_ptr<ILayer> m_sideLayers[2];
    CMatrix2D m_screen;
    const CMatrix2D m_untransformed;
    float m_inputScale = 1.0f;
    TPointF m_inputOffset;
    std::shared_ptr<IDisplayObject> m_screenVideo;
};

}  // namespace velmora
