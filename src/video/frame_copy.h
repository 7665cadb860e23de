// What the movie sources share: the largest frame they accept, and copying a
// decoded frame into a layer's surface.
#pragma once

#include <cstdint>
#include <string>

namespace velmora {

class ISurface;

// Frames past 8K UHD are no movie this engine plays: a header that asks for
// more is refused before anything is allocated for it.
constexpr int kMaxMovieWidth = 7680;
constexpr int kMaxMovieHeight = 4320;

// "" when width x height can be a movie's frame, else why not.
std::string MovieFrameSizeProblem(int width, int height);

// Copies width x height four-byte pixels (rows pitch bytes apart) into the
// surface, which has that size, and marks them written.
void CopyFrameToSurface(ISurface& surface, const uint8_t* pixels, int pitch);

}  // namespace velmora
