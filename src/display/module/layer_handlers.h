// The handlers of the layer module's tags, defined by concern in
// layer_tags.cpp, anime_tags.cpp, transition_tags.cpp and tween_tags.cpp and
// listed in one table.
#pragma once

#include <memory>
#include <string>

#include "display/module/layer_module.h"
#include "script/tag_call.h"

namespace velmora {

class CSurfaceManager;
class ISurface;

using TLayerCall = TTagCall<CLayerModule>;

// A hold that gives the surface back to the cache when its last copy goes.
std::shared_ptr<void> SurfaceHold(const std::shared_ptr<CSurfaceManager>& surfaces,
                                  std::shared_ptr<ISurface> surface);
// Writes the image as PNG to a file below the save folder (".png" added
// when the name has no extension); failures are logged at the tag.
void SavePngToSaveFolder(const TLayerCall& c, ISurface& image, const std::string& name);

void Lyc(const TLayerCall& c);
void Lydel(const TLayerCall& c);
void Lyrename(const TLayerCall& c);
void Lyprop(const TLayerCall& c);
void Lyedit(const TLayerCall& c);
void Lysave(const TLayerCall& c);
void Lydrag(const TLayerCall& c);
void Slider(const TLayerCall& c);
void Uidel(const TLayerCall& c);

// anime (anime_tags.cpp).
void Anime(const TLayerCall& c);

// flip, trans, takess and savess (transition_tags.cpp).
void Flip(const TLayerCall& c);
void Trans(const TLayerCall& c);
void Takess(const TLayerCall& c);
void Savess(const TLayerCall& c);

// Pointer-event handlers: lyevent, seton... and delon... (event_tags.cpp).
void Lyevent(const TLayerCall& c);
TTagTable<CLayerModule> LayerEventTags();

void Lytween(const TLayerCall& c);
void TweenSet(const TLayerCall& c);
void EndTweenSet(const TLayerCall& c);
void Lytweendel(const TLayerCall& c);

}  // namespace velmora
