// The layer node that scripts create and address by path.
#pragma once

#include <map>
#include <set>
#include <string>

#include "display/layer_properties.h"
#include "display/layer_set.h"
#include "display/pixel_edit.h"
#include "display/video_layer.h"

namespace velmora {

class CTweenRegistry;

class CVelmoraLayer : public CLayerSet {
public:
    using TLayerMap = std::map<std::string, std::shared_ptr<CLayerSet>>;

    using CLayerSet::CLayerSet;
    // A layer that goes stops the tweens that drive it.
    ~CVelmoraLayer() override;

    // With a path: that node (and, for a group, everything under it with
    // full paths); with an empty path: every descendant, names prefixed.
    void CollectLayers(const std::string& path, TLayerMap& map, const std::string& prefix);
    void CollectLayers(const std::string& path, TLayerMap& map) { CollectLayers(path, map, std::string()); }

    // The layer property list, applied to the back page.
    void ApplyProperties(const TTagAttributes& attributes, int charset);
    // Applies a pixel operation to a private copy of the back page's image,
    // which then becomes the back page's image (its mask is kept).
    // On an animation, every frame of the back page gets a private copy.
    EPixelEditResult EditPixels(const SPixelEdit& edit);

    // Ids of the tweens that drive this node, all of registry; the tween
    // code aborts or finishes them and empties the set.
    void AddTween(const std::shared_ptr<CTweenRegistry>& registry, int id) {
        m_tweenRegistry = registry;
        m_tweens.insert(id);
    }
    const std::set<int>& TweenIds() const { return m_tweens; }
    void ClearTweens() { m_tweens.clear(); }
    // Stops every tween of the set where it is, or jumps it to its end
    // (running its completion action); the set is emptied either way.
    void AbortTweens();
    void FinishTweens();

    // Switches dragging off (remembering where it was on) or back on exactly there.
    void SuspendDrag(bool suspend);

    // The opacity the `alpha` property shows, and the level the layer fades
    // back to when a hidden message window is shown again.
    float ShownOpacity() const { return m_shownOpacity; }
    void SetShownOpacity(float opacity) { m_shownOpacity = opacity; }
    float HideLevel() const { return m_hideLevel; }
    void SetHideLevel(float level) { m_hideLevel = level; }

    void SetEditFrontDirectly(bool on) { m_editFront = on; }

    // The movie a video layer shows in its surface (only the video tag sets
    // one). While a node has one it counts as changed, so that what draws it
    // through a target (a transition, an intermediate group) draws it anew.
    void SetVideo(std::shared_ptr<IVideoLayer> video) { m_video = std::move(video); }
    const std::shared_ptr<IVideoLayer>& Video() const { return m_video; }
    // False without a movie or once it has ended.
    bool IsVideoPlaying() const { return m_video && m_video->IsPlaying(); }
    // Shows the movie's frame for now; the page layers redraw when it changed.
    void UpdateVideo(uint32_t now);
    bool AnyChildChanged(bool backPage) const override;

    // Keeps a hold (such as an image's use in the surface cache) until the
    // node goes or a new hold takes its role.
    void KeepWhileAlive(const std::string& role, std::shared_ptr<void> hold) {
        m_holds[role] = std::move(hold);
    }

protected:
    std::shared_ptr<CLayerSet> NewGroup() const override;
    bool EditFrontDirectly() const override { return m_editFront; }

private:
    EPixelEditResult EditAnimationPixels(const SPixelEdit& edit);

    float m_shownOpacity = 1.0f;
    float m_hideLevel = 1.0f;
    std::shared_ptr<CTweenRegistry> m_tweenRegistry;
    std::set<int> m_tweens;
    bool m_editFront = false;
    std::map<std::string, std::shared_ptr<void>> m_holds;
    std::shared_ptr<IVideoLayer> m_video;
    // Per page (front, back): dragging was switched off by SuspendDrag.
    bool m_dragSuspended[2] = {false, false};
};

}  // namespace velmora
