// Registers the tags that put story text on the current message layer:
// chgmsg, /chgmsg, print, rt, rp, fontdefault, fontinit, font and /font, and
// binds the frame cycle's message hooks to the current message layer.
#pragma once

namespace velmora {

class CVelmora;

void RegisterMessageTags(CVelmora& engine);

}  // namespace velmora
