/*
 * Makes private copies of surfaces and applies the lyedit pixel operations to 32-bit B, G, R, A
 * surfaces. Each function locks the surfaces it reads or writes and unlocks them on every return
 * path. A surface whose first row has no address after locking counts as unreadable. Written
 * surfaces get OnPixelsWritten before they are unlocked. CopySurface is meant to run before
 * EditSurfacePixels, so the edit lands on the copy.
 */
#include "display/pixel_edit.h"

#include <algorithm>
#include <cstring>

#include "display/renderer.h"
#include "graphics/surface.h"

namespace velmora {

std::shared_ptr<ISurface> CopySurface(IGraphicsRenderer& factory, ISurface& image, EPixelEditResult& result) {
    result = EPixelEditResult::OK;
    // The source stays locked until the copy is done, because Line only gives row addresses while
    // it is.
    image.Lock();
    if (image.Height() > 0 && !image.Line(0)) {
        image.Unlock();
        result = EPixelEditResult::NOT_LOCKABLE;
        return nullptr;
    }
    std::shared_ptr<ISurface> copy = factory.CreateSurface();
    // Create returns nonzero on failure. The copy gets the source's size and pixel depth and no
    // special flags.
    if (!copy || copy->Create(image.Width(), image.Height(), image.PixelBits(), 0)) {
        image.Unlock();
        result = EPixelEditResult::NOT_LOCKABLE;
        return nullptr;
    }
    copy->Lock();
    // The byte count of one row, computed once. For example, a width of 640 at 4 bytes per pixel
    // gives 2560 bytes.
    const size_t rowBytes = static_cast<size_t>(image.Width()) * image.BytesPerPixel();
    for (int y = 0; y < image.Height(); ++y) {
        uint8_t* to = copy->Line(y);
        const uint8_t* from = image.Line(y);
        // A row without an address on either side is skipped, and the copy keeps whatever Create
        // left there.
        if (to && from) std::memcpy(to, from, rowBytes);
    }
    copy->OnPixelsWritten();
    copy->Unlock();
    image.Unlock();
    return copy;
}

namespace {

inline float Luma(const uint8_t* p) {
    // A weighted sum of red (byte 2), green (byte 1) and blue (byte 0), with green weighted most.
    return 0.298912f * p[2] + 0.586611f * p[1] + 0.114478f * p[0];
}

// Straight-alpha source over target; a target without alpha stays opaque.
void Blend(ISurface& target, ISurface& source, int left, int top) {
    const bool sourceAlpha = source.PixelBits() == ISurface::PIXEL_BITS_32;
    const bool targetAlpha = target.PixelBits() == ISurface::PIXEL_BITS_32;
    // Clips the source rectangle to the target. With left = -10, a source width of 50 and a target
    // width of 40, x runs from 0 to 40 and reads source columns 10 to 49. The 64-bit sum keeps
    // left + width from overflowing.
    const int x0 = std::max(0, left), y0 = std::max(0, top);
    const int x1 =
        static_cast<int>(std::min<long long>(target.Width(), static_cast<long long>(left) + source.Width()));
    const int y1 =
        static_cast<int>(std::min<long long>(target.Height(), static_cast<long long>(top) + source.Height()));
    for (int y = y0; y < y1; ++y) {
        uint8_t* t = target.Line(y);
        const uint8_t* s = source.Line(y - top);
        if (!t || !s) continue;
        for (int x = x0; x < x1; ++x) {
            uint8_t* d = t + x * 4;
            const uint8_t* p = s + (x - left) * 4;
            // A 24-bit source counts as fully opaque, so it is always copied straight.
            const int sa = sourceAlpha ? p[3] : 255;
            if (sa == 255) {
                d[0] = p[0], d[1] = p[1], d[2] = p[2];
                if (targetAlpha) d[3] = 255;
                continue;
            }
            if (sa == 0) continue;
            if (!targetAlpha) {
                for (int c = 0; c < 3; ++c)
                    d[c] = static_cast<uint8_t>((p[c] * sa + d[c] * (255 - sa) + 127) / 255);
                continue;
            }
            // Both with alpha: the target's share is weighted by its own alpha.
            const int da = d[3] * (255 - sa);  // scaled by 255
            const int outA255 = sa * 255 + da;
            if (outA255 == 0) continue;
            for (int c = 0; c < 3; ++c)
                d[c] = static_cast<uint8_t>((p[c] * sa * 255 + d[c] * da + outA255 / 2) / outA255);
            d[3] = static_cast<uint8_t>((outA255 + 127) / 255);
        }
    }
}

}  // namespace

EPixelEditResult EditSurfacePixels(ISurface& surface, const SPixelEdit& edit) {
    // Other pixel sizes are left untouched and the call still reports OK.
    if (surface.BytesPerPixel() != 4) return EPixelEditResult::OK;
    surface.Lock();
    if (surface.Height() > 0 && !surface.Line(0)) {
        surface.Unlock();
        return EPixelEditResult::NOT_LOCKABLE;
    }
    // The little-endian bytes of the ARGB colour come out as B, G, R, A, which is the pixel byte
    // order, so color[c] matches p[c].
    const uint8_t color[4] = {static_cast<uint8_t>(edit.color), static_cast<uint8_t>(edit.color >> 8),
                              static_cast<uint8_t>(edit.color >> 16), static_cast<uint8_t>(edit.color >> 24)};
    auto each = [&](auto&& f) {
        for (int y = 0; y < surface.Height(); ++y) {
            uint8_t* row = surface.Line(y);
            for (int x = 0; x < surface.Width(); ++x) f(row + x * 4);
        }
    };
    EPixelEditResult result = EPixelEditResult::OK;
    if (edit.mode == "negative") {
        each([](uint8_t* p) { p[0] = 255 - p[0], p[1] = 255 - p[1], p[2] = 255 - p[2]; });
    } else if (edit.mode == "gray") {
        each([](uint8_t* p) { p[0] = p[1] = p[2] = static_cast<uint8_t>(Luma(p)); });
    } else if (edit.mode == "sepia") {
        each([](uint8_t* p) {
            const float l = Luma(p);
            p[2] = static_cast<uint8_t>(static_cast<int>(l * 240) >> 8);
            p[1] = static_cast<uint8_t>(static_cast<int>(l * 200) >> 8);
            p[0] = static_cast<uint8_t>(static_cast<int>(l * 145) >> 8);
        });
    } else if (edit.mode == "add") {
        each([&](uint8_t* p) {
            // Adds per channel, alpha included, and saturates at 255. For example, 200 + 100 gives
            // 255.
            for (int c = 0; c < 4; ++c) p[c] = static_cast<uint8_t>(std::min(255, p[c] + color[c]));
        });
    } else if (edit.mode == "multiply") {
        each([&](uint8_t* p) {
            // Divides by 256 rather than 255, and alpha is left alone. For example, 200 * 128 >> 8
            // = 100, and 255 * 255 >> 8 = 254.
            for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>(p[c] * color[c] >> 8);
        });
    } else if (edit.mode == "blend" && edit.source) {
        ISurface& source = *edit.source;
        source.Lock();
        // The source must also have 4-byte pixels whose rows can be addressed. Otherwise the
        // target is left as it is but is still marked as written below.
        if (source.BytesPerPixel() != 4 || (source.Height() > 0 && !source.Line(0)))
            result = EPixelEditResult::SOURCE_UNUSABLE;
        else
            Blend(surface, source, edit.left, edit.top);
        source.Unlock();
    }
    surface.OnPixelsWritten();
    surface.Unlock();
    return result;
}

}  // namespace velmora
