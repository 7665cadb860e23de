// The frame-sequence movie format (.mja): "MJA", a flags byte (bit 0: every
// frame carries a mask image), the frame rate as a 32-bit little-endian
// integer, then until the end of the file one record per frame: the image's
// size and bytes (a JPEG image) and, with masks, the mask's size and bytes (a
// greyscale JPEG whose values are the frame's alpha). Reading the index keeps
// only where each frame's bytes lie.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velmora {

class CFile;

class CMjaIndex {
public:
    struct SFrame {
        int64_t imageOffset = 0;
        uint32_t imageSize = 0;
        uint32_t maskSize = 0;  // the mask follows the image and its size field
    };
    static constexpr uint8_t kFlagMask = 1;
    // Frame rates past this are no movie: one frame a millisecond at most.
    static constexpr uint32_t kMaxFrameRate = 1000;

    // Reads the index from the file's start. True, with why, when the file
    // is no .mja file (no signature) or is damaged: a rate of 0 or past the
    // maximum, no frame, a record that runs past the end.
    bool Read(CFile& file, std::string& why);
    // True when the signature is there (the file is of this format at all).
    static bool HasSignature(CFile& file);

    bool HasMask() const { return m_hasMask; }
    uint32_t FrameRate() const { return m_frameRate; }
    const std::vector<SFrame>& Frames() const { return m_frames; }
    uint32_t LargestImage() const { return m_largestImage; }
    uint32_t LargestMask() const { return m_largestMask; }

    // Reads frame i's image (and mask) bytes into the buffers, which only
    // grow. True on a read failure.
    bool ReadFrame(CFile& file, size_t i, std::vector<uint8_t>& image, std::vector<uint8_t>& mask) const;

private:
    bool m_hasMask = false;
    uint32_t m_frameRate = 0;
    std::vector<SFrame> m_frames;
    uint32_t m_largestImage = 0, m_largestMask = 0;
};

}  // namespace velmora
