// The surface manager's sharing, use counts and byte-bounded release cache,
// loading real PNG files through the pack-aware file layer.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>

#include "files/file_system.h"
#include "files/velmora_pack_file.h"
#include "graphics/image_loader.h"
#include "graphics/png.h"
#include "graphics/surface_manager.h"
#include "render/soft/gdi_renderer.h"
#include "support/test_support.h"

namespace velmora {
namespace {

class SurfaceManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        renderer = std::make_shared<CGdiRenderer>();
        loaders = CImageLoaders::CreateDefault(std::make_shared<CVelmoraPackFileFactory>(
            std::make_shared<CFileSystem>(CHARSET_UTF8, dir.Path())));
        // 10 x 10 four-byte images: 400 bytes each; the colour tells files apart.
        for (const char* name : {"a", "b", "c", "d"}) WriteImage(name, 0xFF000000u | uint8_t(name[0]));
    }

    void WriteImage(const std::string& name, uint32_t colour) {
        CSurface s;
        ASSERT_FALSE(s.Create(10, 10, ISurface::PIXEL_BITS_32, 0));
        s.Fill(colour);
        CPng png;
        ASSERT_FALSE(png.Save(s, dir / (name + ".png"), -1));
    }
    std::shared_ptr<CSurfaceManager> Manager(long long limit) {
        return std::make_shared<CSurfaceManager>(renderer, loaders, limit);
    }

    test::CTempDir dir;
    std::shared_ptr<CGdiRenderer> renderer;
    std::shared_ptr<CImageLoaders> loaders;
};

TEST_F(SurfaceManagerTest, AcquiresShareOneSurfaceWithAUseCount) {
    auto manager = Manager(1000);
    auto first = manager->Acquire("a");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->GetPixel(0, 0), 0xFF000061);
    auto second = manager->Acquire("a.png");  // another name is another entry
    EXPECT_NE(first, second);
    EXPECT_EQ(manager->Acquire("a"), first);
    EXPECT_EQ(manager->UseCount(first), 2);
    EXPECT_EQ(manager->ByteTotal(), 800);
    manager->Release(first);
    EXPECT_EQ(manager->UseCount(first), 1);
    EXPECT_TRUE(manager->CacheMap().empty());
    manager->ReleaseByName("a");
    EXPECT_EQ(manager->UseCount(first), 0);
    EXPECT_EQ(manager->CacheMap().count("a"), 1u);
    EXPECT_EQ(manager->InUseMap().count("a"), 0u);
    // Unknown names and surfaces are ignored.
    manager->ReleaseByName("zzz");
    manager->Release(std::make_shared<CSurface>());
    manager->Release(first);
    EXPECT_EQ(manager->CacheMap().size(), 1u);
    // A missing file records nothing.
    EXPECT_EQ(manager->Acquire("missing"), nullptr);
    EXPECT_EQ(manager->InUseMap().count("missing"), 0u);
    EXPECT_EQ(manager->ByteTotal(), 800);
}

TEST_F(SurfaceManagerTest, LimitZeroDropsOnReleaseAndReloads) {
    auto manager = Manager(0);
    auto a = manager->Acquire("a");
    manager->Release(a);
    EXPECT_TRUE(manager->CacheMap().empty());
    EXPECT_EQ(manager->ByteTotal(), 0);
    WriteImage("a", 0xFF0000FF);
    auto again = manager->Acquire("a");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->GetPixel(0, 0), 0xFF0000FF);  // read from the file again
}

TEST_F(SurfaceManagerTest, CacheHitsLeaveTheQueueAndEvictionTakesTheOldestRelease) {
    auto manager = Manager(1000);
    auto a = manager->Acquire("a");
    manager->Release(a);
    auto b = manager->Acquire("b");
    manager->Release(b);
    ASSERT_EQ(manager->ReleaseQueue(), (std::deque<std::string>{"a", "b"}));
    // A cache hit takes the same surface without reading the file.
    WriteImage("a", 0xFF0000FF);
    EXPECT_EQ(manager->Acquire("a"), a);
    EXPECT_EQ(a->GetPixel(0, 0), 0xFF000061);
    EXPECT_EQ(manager->ReleaseQueue(), (std::deque<std::string>{"b"}));
    manager->Release(a);
    EXPECT_EQ(manager->ReleaseQueue(), (std::deque<std::string>{"b", "a"}));
    EXPECT_EQ(manager->ByteTotal(), 800);

    // c brings the total over the limit; d's acquire first evicts b, the oldest release.
    auto c = manager->Acquire("c");
    EXPECT_EQ(manager->ByteTotal(), 1200);
    auto d = manager->Acquire("d");
    EXPECT_EQ(manager->ReleaseQueue(), (std::deque<std::string>{"a"}));
    EXPECT_EQ(manager->CacheMap().count("b"), 0u);
    EXPECT_EQ(manager->ByteTotal(), 1200);
    // Releasing while over the limit drops the surface at once.
    manager->Release(c);
    EXPECT_EQ(manager->CacheMap().count("c"), 0u);
    EXPECT_EQ(manager->ByteTotal(), 800);
    // In-use surfaces are never evicted.
    manager->Trim();
    EXPECT_EQ(manager->UseCount(d), 1);

    manager->Evict("a");
    EXPECT_TRUE(manager->CacheMap().empty());
    EXPECT_TRUE(manager->ReleaseQueue().empty());
    EXPECT_EQ(manager->ByteTotal(), 400);
    manager->Release(d);
    manager->EvictSurface(d);
    EXPECT_EQ(manager->ByteTotal(), 0);
    auto b2 = manager->Acquire("b");
    manager->Release(b2);
    manager->EvictAll();
    EXPECT_EQ(manager->ByteTotal(), 0);
    EXPECT_TRUE(manager->ReleaseQueue().empty());
}

}  // namespace
}  // namespace velmora
