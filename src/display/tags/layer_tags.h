// Registers the tags that build, change, animate and show the layer tree:
// lyc, lydel, animedel, lyrename, lyprop, lyedit, lysave, lydrag, uidel,
// lytween, tweenset, /tweenset, lytweendel, flip and trans.
#pragma once

namespace velmora {

class CVelmora;

void RegisterLayerTags(CVelmora& engine);

}  // namespace velmora
