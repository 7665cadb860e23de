#pragma once

namespace velmora {

// The Windows virtual-key number of an SDL keycode, 0 when there is none.
int SdlKeyToVirtualKey(int sdlKeycode);
// The virtual-key number of an SDL mouse button (1 left, 2 right, 4 middle,
// 5 and 6 the extra buttons), 0 for others.
int SdlButtonToVirtualKey(int sdlButton);

}  // namespace velmora
