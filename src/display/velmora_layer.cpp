/*
 * Adds the script layer node's own behaviour to CLayerSet: tween bookkeeping, pixel edits, video
 * refresh, path collection and drag suspension. Pixel edits work on copies of images and install
 * them on the back page through EditableObject, so the screen changes only when that page is
 * shown. CollectLayers and SuspendDrag walk the back page's children and recurse only into
 * CVelmoraLayer nodes, which is what NewGroup creates.
 */
#include "display/velmora_layer.h"

#include "display/animation_layer.h"
#include "graphics/surface.h"
#include "motion/tween.h"

namespace velmora {

CVelmoraLayer::~CVelmoraLayer() {
    AbortTweens();
}

void CVelmoraLayer::AbortTweens() {
    // The ids are moved to a local set before the registry is called, so whatever those calls do
    // to m_tweens cannot disturb the loop. Without a registry, the ids are simply dropped.
    std::set<int> ids;
    ids.swap(m_tweens);
    if (m_tweenRegistry)
        for (int id : ids) m_tweenRegistry->Abort(id);
}

void CVelmoraLayer::FinishTweens() {
    std::set<int> ids;
    ids.swap(m_tweens);
    if (m_tweenRegistry)
        for (int id : ids) m_tweenRegistry->Finish(id);
}

void CVelmoraLayer::ApplyProperties(const TTagAttributes& attributes, int charset) {
    if (std::shared_ptr<IDisplayObject> object = EditableObject())
        ApplyLayerProperties(*object, attributes, charset);
}

EPixelEditResult CVelmoraLayer::EditAnimationPixels(const SPixelEdit& edit) {
    auto animation = std::dynamic_pointer_cast<CAnimationLayer>(BackObject());
    if (!animation) return EPixelEditResult::NO_SURFACE;
    // Every frame is checked and copied before any changes.
    std::map<uint32_t, std::shared_ptr<ISurface>> copies;
    for (const auto& [time, frame] : animation->Frames()) {
        if (!frame.object) continue;
        auto layer = std::dynamic_pointer_cast<ILayer>(frame.object);
        std::shared_ptr<ISurface> image = layer ? layer->Surface() : nullptr;
        if (!image) return EPixelEditResult::FRAME_WITHOUT_SURFACE;
        EPixelEditResult result;
        std::shared_ptr<ISurface> copy = CopySurface(*Factory(), *image, result);
        if (!copy)
            return result == EPixelEditResult::NOT_LOCKABLE ? EPixelEditResult::FRAME_NOT_LOCKABLE : result;
        result = EditSurfacePixels(*copy, edit);
        if (result != EPixelEditResult::OK) return result;
        copies[time] = copy;
    }
    // The back page's animation gets frames of its own: the front page's
    // share the old images.
    auto editable = std::dynamic_pointer_cast<CAnimationLayer>(EditableObject());
    if (!editable) return EPixelEditResult::NO_SURFACE;
    for (auto& [time, frame] : editable->Frames()) {
        auto it = copies.find(time);
        // Frames are matched by time. A time with no copy, or a frame with no object, is left as
        // it is.
        if (it == copies.end() || !frame.object) continue;
        // Cloning leaves the original frame object untouched for anything else that holds it.
        auto layer = std::dynamic_pointer_cast<ILayer>(frame.object->Clone(true));
        if (!layer) continue;
        std::shared_ptr<ISurface> mask = layer->MaskSurface();
        layer->SetSurface(it->second);
        if (mask) layer->SetMaskSurface(mask);
        frame.object = layer;
    }
    editable->AddDirty(DIRTY_CONTENT);
    return EPixelEditResult::OK;
}

EPixelEditResult CVelmoraLayer::EditPixels(const SPixelEdit& edit) {
    // Without a factory no copy can be made, and this is reported as NO_SURFACE.
    if (!Factory()) return EPixelEditResult::NO_SURFACE;
    if (Kind() == KIND_WRAPPER) return EditAnimationPixels(edit);
    if (Kind() != KIND_IMAGE) return EPixelEditResult::NO_SURFACE;
    auto layer = std::dynamic_pointer_cast<ILayer>(EditableObject());
    std::shared_ptr<ISurface> image = layer ? layer->Surface() : nullptr;
    if (!image) return EPixelEditResult::NO_SURFACE;
    EPixelEditResult result;
    // The copy is what gets edited, so the original image, which the cache or the front page may
    // share, is not changed here.
    std::shared_ptr<ISurface> copy = CopySurface(*Factory(), *image, result);
    if (!copy) return result;
    result = EditSurfacePixels(*copy, edit);
    if (result != EPixelEditResult::OK) return result;
    // A new image drops the mask; the edit changes only the colours.
    std::shared_ptr<ISurface> mask = layer->MaskSurface();
    layer->SetSurface(copy);
    if (mask) layer->SetMaskSurface(mask);
    return result;
}

void CVelmoraLayer::UpdateVideo(uint32_t now) {
    if (m_video && m_video->Update(now)) AddDirty(DIRTY_CONTENT);
}

bool CVelmoraLayer::AnyChildChanged(bool backPage) const {
    return m_video != nullptr || CLayerSet::AnyChildChanged(backPage);
}

std::shared_ptr<CLayerSet> CVelmoraLayer::NewGroup() const {
    return std::make_shared<CVelmoraLayer>(Factory());
}

void CVelmoraLayer::CollectLayers(const std::string& path, TLayerMap& map, const std::string& prefix) {
    if (!path.empty()) {
        std::shared_ptr<CLayerSet> node = FindChild(path);
        if (!node) return;
        map[path] = node;
        // Only KIND_GROUP nodes are descended into. For a path "a" naming a group with a child
        // "b", the map gets "a" and "a.b".
        if (auto group = std::dynamic_pointer_cast<CVelmoraLayer>(node); group && node->Kind() == KIND_GROUP)
            group->CollectLayers(std::string(), map, path + ".");
        return;
    }
    for (const auto& [name, child] : BackChildren()) {
        map[prefix + name] = child;
        if (auto group = std::dynamic_pointer_cast<CVelmoraLayer>(child);
            group && child->Kind() == KIND_GROUP)
            group->CollectLayers(std::string(), map, prefix + name + ".");
    }
}

void CVelmoraLayer::SuspendDrag(bool suspend) {
    if (Kind() == KIND_GROUP) {
        for (const auto& [name, child] : BackChildren())
            if (auto node = std::dynamic_pointer_cast<CVelmoraLayer>(child)) node->SuspendDrag(suspend);
        return;
    }
    if (Kind() != KIND_IMAGE) return;
    ILayer* pages[2] = {FrontLayer(), BackLayer()};
    // When both pages hold the same layer, it is handled once, as the front page.
    if (pages[1] == pages[0]) pages[1] = nullptr;
    for (int i = 0; i < 2; ++i) {
        if (!pages[i]) continue;
        if (suspend && pages[i]->Draggable()) {
            pages[i]->SetDraggable(false);
            m_dragSuspended[i] = true;
        } else if (!suspend && m_dragSuspended[i]) {
            pages[i]->SetDraggable(true);
        }
    }
    // Resuming clears both flags, so another resume without a new suspend changes nothing.
    if (!suspend) m_dragSuspended[0] = m_dragSuspended[1] = false;
}

}  // namespace velmora
