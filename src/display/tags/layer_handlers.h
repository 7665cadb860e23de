// The handlers of the layer module's tags, defined by concern in
// layer_tags.cpp and tween_tags.cpp and listed in one table.
#pragma once

#include "display/tags/layer_module.h"
#include "script/tag_call.h"

namespace velmora {

using TLayerCall = TTagCall<CLayerModule>;

void Lyc(const TLayerCall& c);
void Lydel(const TLayerCall& c);
void Lyrename(const TLayerCall& c);
void Lyprop(const TLayerCall& c);
void Lyedit(const TLayerCall& c);
void Lysave(const TLayerCall& c);
void Lydrag(const TLayerCall& c);
void Slider(const TLayerCall& c);
void Uidel(const TLayerCall& c);
void Flip(const TLayerCall& c);
void Trans(const TLayerCall& c);

// Pointer-event handlers: lyevent, seton... and delon... (event_tags.cpp).
void Lyevent(const TLayerCall& c);
TTagTable<CLayerModule> LayerEventTags();

void Lytween(const TLayerCall& c);
void TweenSet(const TLayerCall& c);
void EndTweenSet(const TLayerCall& c);
void Lytweendel(const TLayerCall& c);

}  // namespace velmora
