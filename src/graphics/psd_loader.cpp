/*
 * Reads 8-bit RGB Photoshop files, with three channels or four including alpha, into a 24- or
 * 32-bit surface. Load walks the big-endian header and skips the three length-prefixed sections
 * before the picture. It then reads the rest of the file into memory and scatters each planar
 * channel, raw or run-length coded, into the surface's blue-green-red-alpha bytes. A final pass
 * settles alpha: opaque for three channels or an all-zero fourth channel, and optionally unmixed
 * from a white matte.
 */
#include "graphics/psd_loader.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "files/file.h"
#include "graphics/surface.h"

namespace velmora {

void CPsdLoader::Extensions(std::vector<std::string>& extensions) const {
    extensions.push_back("psd");
    extensions.push_back("PSD");
}

namespace {

bool ReadU16(CFile& f, uint32_t& v) {
    uint8_t b[2];
    if (f.Read(b, 2) != 2) return true;
    v = (uint32_t(b[0]) << 8) | b[1];
    return false;
}

bool ReadU32(CFile& f, uint32_t& v) {
    uint8_t b[4];
    if (f.Read(b, 4) != 4) return true;
    v = (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
    return false;
}

bool SkipSection(CFile& f) {
    uint32_t length;
    if (ReadU32(f, length)) return true;
    const int64_t here = f.Tell();
    // The length is checked against the file size before seeking, so a corrupt length fails
    // instead of moving past the end.
    if (here < 0 || here + int64_t(length) > f.GetSize()) return true;
    return f.Seek(here + length, 0) != 0;
}

}  // namespace

bool CPsdLoader::Load(ISurface& surface, CFile& f) {
    m_problem = SImageProblem{SImageProblem::UNKNOWN_FORMAT, ""};
    char magic[4];
    // Only the signature decides the format; after it, every failure is DAMAGED or TOO_LARGE.
    if (f.Seek(0, 0) != 0 || f.Read(magic, 4) != 4 || std::memcmp(magic, "8BPS", 4) != 0) return true;
    m_problem = SImageProblem{SImageProblem::DAMAGED, "its header is cut short"};
    uint8_t skipped[8];
    if (f.Read(skipped, 8) != 8) return true;
    uint32_t channels, height, width, depth, mode, compression;
    if (ReadU16(f, channels) || ReadU32(f, height) || ReadU32(f, width) || ReadU16(f, depth) ||
        ReadU16(f, mode))
        return true;
    if ((channels != 3 && channels != 4) || depth != 8 || mode != 3) {
        m_problem.detail = std::to_string(channels) + " channels of " + std::to_string(depth) +
                           " bits in colour mode " + std::to_string(mode) + " (only 8-bit RGB is read)";
        return true;
    }
    // An empty picture is a damaged file, and its rows would have no pixels to write.
    if (width == 0 || height == 0) {
        m_problem.detail = "an empty picture";
        return true;
    }
    if (!SImageProblem::Fits(width, height)) {
        m_problem = SImageProblem::TooLarge(width, height);
        return true;
    }
    m_problem.detail = "its sections are cut short";
    // The colour-mode data, image resources and layer information each start with a 32-bit length
    // and are skipped whole.
    if (SkipSection(f) || SkipSection(f) || SkipSection(f)) return true;
    if (ReadU16(f, compression) || compression > 1) {
        m_problem.detail =
            "compression " + std::to_string(compression) + " (only raw and run-length are read)";
        return true;
    }

    const int64_t rest = f.GetSize() - f.Tell();
    m_problem.detail = "its picture data is cut short";
    if (rest < 0) return true;
    // Raw data must hold every channel; run-length data at least its table.
    const int64_t needed =
        compression == 0 ? int64_t(width) * height * channels : int64_t(height) * channels * 2;
    if (rest < needed) return true;
    if (surface.Create(static_cast<int>(width), static_cast<int>(height),
                       channels == 3 ? ISurface::PIXEL_BITS_24 : ISurface::PIXEL_BITS_32, 0)) {
        m_problem = SImageProblem::TooLarge(width, height);
        return true;
    }
    std::string data(static_cast<size_t>(rest), '\0');
    if (f.Read(data.data(), data.size()) != data.size()) return true;
    const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
    const size_t total = data.size();

    surface.Lock();
    const int w = static_cast<int>(width), h = static_cast<int>(height);
    for (int y = 0; y < h; ++y) {
        uint8_t* row = surface.Line(y);
        // A surface whose pixels cannot be addressed (a render target) takes no picture.
        if (!row) {
            surface.Unlock();
            return true;
        }
        // Zeroing first means a run-length row that stops short leaves black, transparent pixels
        // rather than stale content.
        std::memset(row, 0, static_cast<size_t>(w) * 4);
    }
    bool failed = false;
    if (compression == 0) {
        size_t at = 0;
        for (uint32_t c = 0; c < channels; ++c) {
            // Channels arrive as red, green, blue, alpha, while the surface stores blue, green,
            // red, alpha. So channels 0, 1 and 2 go to bytes 2, 1 and 0, and alpha stays at byte
            // 3.
            const int byte = c == 3 ? 3 : 2 - static_cast<int>(c);
            for (int y = 0; y < h; ++y) {
                uint8_t* row = surface.Line(y);
                // Each channel's whole plane precedes the next; the size check above keeps at
                // within the data.
                for (int x = 0; x < w; ++x) row[x * 4 + byte] = bytes[at++];
            }
        }
    } else {
        // Coded data starts after the table of two-byte row counts, ordered by channel and then by
        // row.
        size_t at = size_t(height) * channels * 2;
        for (uint32_t c = 0; c < channels && !failed; ++c) {
            const int byte = c == 3 ? 3 : 2 - static_cast<int>(c);
            for (int y = 0; y < h && !failed; ++y) {
                const size_t entry = (size_t(c) * height + size_t(y)) * 2;
                const size_t count = (size_t(bytes[entry]) << 8) | bytes[entry + 1];
                // A row whose count would run past the data fails the whole picture.
                if (at + count > total) {
                    failed = true;
                    break;
                }
                uint8_t* row = surface.Line(y);
                const size_t end = at + count;
                int x = 0;
                while (at < end) {
                    const int n = bytes[at++];
                    // A header n below 128 copies n + 1 literal bytes; otherwise the next byte is
                    // repeated 257 - n times, so 254 gives 3 copies. Bytes past the row width are
                    // counted but not stored.
                    if (n < 128) {
                        // Literal runs are clipped to the row's own bytes, so one row cannot read
                        // into the next.
                        const size_t literal = std::min<size_t>(size_t(n) + 1, end - at);
                        for (size_t i = 0; i < literal; ++i, ++x)
                            if (x < w) row[x * 4 + byte] = bytes[at + i];
                        at += literal;
                    } else if (at < end) {
                        const uint8_t value = bytes[at++];
                        for (int i = 0; i < 257 - n; ++i, ++x)
                            if (x < w) row[x * 4 + byte] = value;
                    }
                }
            }
        }
    }
    if (failed) {
        surface.Unlock();
        return true;
    }

    if (channels == 3) {
        for (int y = 0; y < h; ++y) {
            uint8_t* row = surface.Line(y);
            for (int x = 0; x < w; ++x) row[x * 4 + 3] = 255;
        }
    } else {
        // A fourth channel that is zero everywhere is taken as carrying no transparency, so the
        // picture is made opaque rather than invisible.
        bool allZero = true;
        for (int y = 0; y < h && allZero; ++y) {
            const uint8_t* row = surface.Line(y);
            for (int x = 0; x < w; ++x)
                if (row[x * 4 + 3] != 0) {
                    allZero = false;
                    break;
                }
        }
        for (int y = 0; y < h; ++y) {
            uint8_t* row = surface.Line(y);
            for (int x = 0; x < w; ++x) {
                uint8_t* p = row + x * 4;
                if (allZero) {
                    p[3] = 255;
                } else if (m_whiteMatte && p[3] > 0 && p[3] < 255) {
                    for (int k = 0; k < 3; ++k)
                        p[k] = static_cast<uint8_t>(std::clamp((int(p[k]) - 255) * 256 / p[3] + 255, 0, 255));
                }
            }
        }
    }
    surface.OnPixelsWritten();
    surface.Unlock();
    m_problem = SImageProblem();
    return false;
}

}  // namespace velmora
