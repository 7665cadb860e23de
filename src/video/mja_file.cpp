/*
 * Parses the .mja index by walking the frame records from byte 8 to the end of the file and
 * keeping each frame's offset and sizes. Afterwards ReadFrame seeks back to those offsets to load
 * one frame's bytes. Read and ReadFrame return true on failure; HasSignature returns true on
 * success.
 */
#include "video/mja_file.h"

#include <algorithm>

#include "files/file.h"

namespace velmora {

namespace {

bool ReadU32(CFile& file, uint32_t& value) {
    uint8_t b[4];
    if (file.Read(b, 4) != 4) return true;
    // The bytes are assembled little-endian. True means fewer than four bytes could be read.
    value = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    return false;
}

}  // namespace

bool CMjaIndex::HasSignature(CFile& file) {
    char head[3];
    // It seeks to offset 0 first, so the check holds wherever the file position was.
    return file.Seek(0, 0) == 0 && file.Read(head, 3) == 3 && head[0] == 'M' && head[1] == 'J' &&
           head[2] == 'A';
}

bool CMjaIndex::Read(CFile& file, std::string& why) {
    m_frames.clear();
    m_largestImage = m_largestMask = 0;
    if (!HasSignature(file)) {
        why = "no MJA signature";
        return true;
    }
    uint8_t flags = 0;
    if (file.Read(&flags, 1) != 1 || ReadU32(file, m_frameRate)) {
        why = "the header is cut short";
        return true;
    }
    m_hasMask = (flags & kFlagMask) != 0;
    if (m_frameRate == 0 || m_frameRate > kMaxFrameRate) {
        why = "frame rate " + std::to_string(m_frameRate) + " (1 to " + std::to_string(kMaxFrameRate) + ")";
        return true;
    }
    const int64_t size = file.GetSize();
    // 8 bytes: the three signature bytes, the flags byte and the four-byte rate.
    int64_t at = 8;
    while (at < size) {
        const std::string frame = "frame " + std::to_string(m_frames.size());
        SFrame f;
        uint32_t n = 0, m = 0;
        if (file.Seek(at, 0) != 0 || size - at < 4 || ReadU32(file, n)) {
            why = frame + ": its record is cut short";
            return true;
        }
        at += 4;
        // The sizes are checked against the bytes left, in 64 bits. Example: in a 100-byte file
        // with at 12, n 90 exceeds the 88 left and is refused.
        if (n == 0 || int64_t(n) > size - at) {
            why = frame + (n == 0 ? ": no image" : ": the image runs past the end of the file");
            return true;
        }
        f.imageOffset = at;
        f.imageSize = n;
        at += n;
        if (m_hasMask) {
            if (size - at < 4 || file.Seek(at, 0) != 0 || ReadU32(file, m)) {
                why = frame + ": its mask is cut short";
                return true;
            }
            at += 4;
            if (m == 0 || int64_t(m) > size - at) {
                why = frame + (m == 0 ? ": no mask image" : ": the mask runs past the end of the file");
                return true;
            }
            f.maskSize = m;
            at += m;
        }
        m_largestImage = std::max(m_largestImage, n);
        // Without masks m stays 0, so the largest mask stays 0.
        m_largestMask = std::max(m_largestMask, m);
        m_frames.push_back(f);
    }
    if (m_frames.empty()) {
        why = "no frames";
        return true;
    }
    return false;
}

bool CMjaIndex::ReadFrame(CFile& file, size_t i, std::vector<uint8_t>& image,
                          std::vector<uint8_t>& mask) const {
    if (i >= m_frames.size()) return true;
    const SFrame& f = m_frames[i];
    // The buffers only grow, so a buffer may be larger than the frame; callers must use
    // f.imageSize and f.maskSize.
    if (image.size() < f.imageSize) image.resize(f.imageSize);
    if (file.Seek(f.imageOffset, 0) != 0 || file.Read(image.data(), f.imageSize) != f.imageSize) return true;
    if (!m_hasMask) return false;
    if (mask.size() < f.maskSize) mask.resize(f.maskSize);
    // The mask begins after the image and the mask's own four-byte size field.
    return file.Seek(f.imageOffset + f.imageSize + 4, 0) != 0 ||
           file.Read(mask.data(), f.maskSize) != f.maskSize;
}

}  // namespace velmora
