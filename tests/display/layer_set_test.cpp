// The layer tree: child order, paths, the two pages with copy on write,
// commits, intermediate targets, collecting and drag suspension.
#include <gtest/gtest.h>

#include <cstring>

#include "display/velmora_layer.h"
#include "render/soft/gdi_renderer.h"
#include "render/soft/layer.h"

namespace velmora {
namespace {

// A drawable that records the order in which probes are drawn.
class CProbe : public CDisplayObject {
public:
    // The log belongs to the fixture and is shared by every probe and copy, so it must outlive
    // them all.
    CProbe(std::vector<std::string>* log, std::string name) : m_log(log), m_name(std::move(name)) {}
    // Copies add a prime to the name so their draws can be told apart in the log; properties are
    // copied only when asked.
    std::shared_ptr<IDisplayObject> Clone(bool copy) const override {
        auto p = std::make_shared<CProbe>(m_log, m_name + "'");
        if (copy) p->CopyPropertiesFrom(*this);
        return p;
    }
    float Width() const override { return 4; }
    float Height() const override { return 2; }
    void OnPrepare(const CMatrix2D&, float, int) override { m_log->push_back("prepare " + m_name); }
    void OnDraw(const CMatrix2D&, float, int) override { m_log->push_back(m_name); }

private:
    std::vector<std::string>* m_log;
    std::string m_name;
};

class LayerTree : public ::testing::Test {
protected:
    void SetUp() override {
        renderer = std::make_shared<CGdiRenderer>();
        // InitializeSize returns false on success.
        ASSERT_FALSE(renderer->InitializeSize(32, 16));
        root = std::make_shared<CVelmoraLayer>(renderer);
    }
    std::shared_ptr<CVelmoraLayer> Group() { return std::make_shared<CVelmoraLayer>(renderer); }
    std::shared_ptr<CVelmoraLayer> Probe(const std::string& name) {
        // The node draws the probe as its object, so each draw of the node adds the probe's name
        // to the log.
        return std::make_shared<CVelmoraLayer>(renderer, std::make_shared<CProbe>(&log, name));
    }
    std::shared_ptr<CVelmoraLayer> Image() {
        // An empty object pointer makes an image node: it accepts a surface, and no children can
        // be made under it.
        return std::make_shared<CVelmoraLayer>(renderer, std::shared_ptr<IDisplayObject>());
    }
    // Names come out in the map's own order, which is the CChildOrder order.
    std::vector<std::string> Names(const CLayerSet::TChildMap& map) {
        std::vector<std::string> names;
        for (const auto& [name, child] : map) names.push_back(name);
        return names;
    }

    std::vector<std::string> log;
    std::shared_ptr<CGdiRenderer> renderer;
    std::shared_ptr<CVelmoraLayer> root;
};

TEST(ChildOrder, IntegersByValueOthersByBytes) {
    CLayerSet::CChildOrder less;
    // Integers sort by value, the empty string falls between the negatives and the positives, and
    // non-numeric names come after all numbers, compared byte by byte.
    const std::vector<std::string> sorted = {"-10", "-1", "", "2", "9", "10", "100", "a", "b", "ba", "bb"};
    // Checking every pair, including each name against itself, proves a strict weak order: never
    // less than itself, and never both ways.
    for (size_t i = 0; i < sorted.size(); ++i)
        for (size_t j = 0; j < sorted.size(); ++j)
            EXPECT_EQ(less(sorted[i], sorted[j]), i < j) << "'" << sorted[i] << "' vs '" << sorted[j] << "'";
    // Equal values with other spellings stay apart (and in a fixed order).
    EXPECT_NE(less("01", "1"), less("1", "01"));
    EXPECT_NE(less("-0", "0"), less("0", "-0"));
    // Very long numbers compare without overflow.
    EXPECT_TRUE(less("99999999999999999999", "100000000000000000000"));
}

TEST_F(LayerTree, ChildrenAreDrawnInOrderLastOnTopAndPreparedTopFirst) {
    // The insertion order is mixed on purpose; only the key order may decide the result.
    for (const char* name : {"10", "9", "a", "-1"}) root->SetChild(name, Probe(name));
    root->Commit();
    root->Draw(CMatrix2D(), 1);
    // Draws run in key order, so the last key is painted last and ends up on top.
    EXPECT_EQ(log, (std::vector<std::string>{"-1", "9", "10", "a"}));
    log.clear();
    root->Prepare(CMatrix2D(), 1);
    // Prepare walks the same children in reverse, topmost first.
    EXPECT_EQ(log, (std::vector<std::string>{"prepare a", "prepare 10", "prepare 9", "prepare -1"}));
}

TEST_F(LayerTree, NewLayersShowOnlyAfterCommit) {
    root->SetChild("bg", Probe("bg"));
    EXPECT_TRUE(root->FrontChildren().empty());
    // SetChild writes only the back page; the front page, which Draw shows, stays empty until
    // Commit.
    EXPECT_EQ(Names(root->BackChildren()), std::vector<std::string>{"bg"});
    EXPECT_FALSE(root->PagesShared());
    root->Draw(CMatrix2D(), 1);
    EXPECT_TRUE(log.empty());
    // DrawBack paints the back page, so uncommitted edits can still be drawn there.
    root->DrawBack(CMatrix2D(), 1);
    EXPECT_EQ(log, std::vector<std::string>{"bg"});
    root->Commit();
    EXPECT_TRUE(root->PagesShared());
    log.clear();
    root->Draw(CMatrix2D(), 1);
    EXPECT_EQ(log, std::vector<std::string>{"bg"});
    // Deleting takes it off the back page only.
    root->SetChild("bg", nullptr);
    log.clear();
    root->Draw(CMatrix2D(), 1);
    // The deletion is still only on the back page, so the front page keeps drawing the old child.
    EXPECT_EQ(log, std::vector<std::string>{"bg"});
    root->Commit();
    log.clear();
    root->Draw(CMatrix2D(), 1);
    EXPECT_TRUE(log.empty());
}

TEST_F(LayerTree, PathsMakeGroupsOnTheWayAndNeverEnterNonGroups) {
    auto leaf = Probe("c");
    // Groups a and a.b are created along the way to hold the leaf.
    root->SetChild("a.b.c", leaf);
    ASSERT_TRUE(root->FindChild("a"));
    EXPECT_EQ(root->FindChild("a")->Kind(), CLayerSet::KIND_GROUP);
    EXPECT_EQ(root->FindChild("a.b")->Kind(), CLayerSet::KIND_GROUP);
    EXPECT_EQ(root->FindChild("a.b.c"), leaf);
    // Groups made along a path are of the parent's class, not plain layer sets.
    EXPECT_TRUE(std::dynamic_pointer_cast<CVelmoraLayer>(root->FindChild("a")));  // same class as the parent
    EXPECT_EQ(root->FindChild("a.x"), nullptr);
    EXPECT_EQ(root->FindChild("a.b.c.d"), nullptr);

    auto image = Image();
    root->SetChild("img", image);
    // A path that passes through an image node is refused, and nothing is created under the image.
    root->SetChild("img.child", Probe("x"));
    EXPECT_EQ(root->FindChild("img.child"), nullptr);
    EXPECT_TRUE(image->BackChildren().empty());
    // Removing through a missing path creates nothing.
    root->SetChild("none.x", nullptr);
    EXPECT_EQ(root->FindChild("none"), nullptr);

    CVelmoraLayer::TLayerMap collected;
    // Collection includes the named node and every node below it, each keyed by its full path.
    root->CollectLayers("a", collected);
    std::vector<std::string> names;
    for (const auto& [name, node] : collected) names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"a", "a.b", "a.b.c"}));
    collected.clear();
    // An empty path collects the whole tree: a, a.b, a.b.c and img, each under the prefix p.
    root->CollectLayers("", collected, "p.");
    EXPECT_EQ(collected.size(), 4u);
    EXPECT_EQ(collected.count("p.img"), 1u);
}

TEST_F(LayerTree, EditableObjectCopiesOnFirstWriteAndCommitSwapsPages) {
    auto node = Image();
    root->SetChild("n", node);
    root->Commit();
    auto front = node->FrontObject();
    // After a commit both pages share one object, so the first request for an editable one copies
    // the front object.
    auto editable = node->EditableObject();
    EXPECT_NE(editable, front);
    EXPECT_EQ(node->EditableObject(), editable);  // copied once
    editable->SetLeft(12);
    // Left reads the front object, which the edit on the copy has not reached.
    EXPECT_EQ(node->Left(), 0);  // the screen still shows the old page
    // Setters on the node reach both pages (tweens act on screen at once).
    node->SetTop(5);
    EXPECT_EQ(front->Top(), 5);
    EXPECT_EQ(editable->Top(), 5);
    root->Commit();
    // Commit promotes the edited copy to the front, after which both pages share it again.
    EXPECT_EQ(node->FrontObject(), editable);
    EXPECT_EQ(node->Left(), 12);
    EXPECT_TRUE(node->PagesShared());
    // The edit-front flag edits the screen directly.
    node->SetEditFrontDirectly(true);
    EXPECT_EQ(node->EditableObject(), node->FrontObject());
}

TEST_F(LayerTree, ImageNodesCloneTheirLayerWithTheSurface) {
    auto node = Image();
    auto surface = std::make_shared<CSurface>();
    ASSERT_FALSE(surface->Create(3, 3, ISurface::PIXEL_BITS_24, 0));
    node->SetSurface(surface);
    node->SetDraggable(true);
    // The editable copy of an image node is a layer that carries the same surface and the
    // draggable flag.
    auto copy = std::dynamic_pointer_cast<ILayer>(node->EditableObject());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->Surface(), surface);
    EXPECT_TRUE(copy->Draggable());
    EXPECT_EQ(node->Width(), 3);

    // SuspendDrag switches dragging off in both pages and back on exactly there.
    root->SetChild("g.n", node);
    auto other = Image();
    root->SetChild("g.m", other);
    root->SuspendDrag(true);
    EXPECT_FALSE(node->Draggable());
    EXPECT_FALSE(copy->Draggable());
    root->SuspendDrag(false);
    EXPECT_TRUE(node->Draggable());
    EXPECT_TRUE(copy->Draggable());
    // Resuming turns dragging back on only for nodes that were switched off, so a node that was
    // never draggable stays off.
    EXPECT_FALSE(other->Draggable());
}

TEST_F(LayerTree, GroupsPassTheirTransformAndAlphaDown) {
    auto group = Group();
    auto image = Image();
    auto surface = std::make_shared<CSurface>();
    ASSERT_FALSE(surface->Create(2, 2, ISurface::PIXEL_BITS_24, 0));
    surface->Fill(0xFF0000FF);
    image->SetSurface(surface);
    image->SetLeft(3);
    group->SetLeft(10);
    group->SetTop(4);
    group->SetAlpha(0.5f);
    root->SetChild("g", group);
    group->SetChild("i", image);
    root->Commit();
    renderer->Clear();
    root->Draw(CMatrix2D(), 1);
    // Blue at half opacity: (128 * 255) >> 8 = 127.
    EXPECT_EQ(renderer->GetPixel(13, 4) & 0xFFFFFF, 127);
    EXPECT_EQ(renderer->GetPixel(14, 5) & 0xFFFFFF, 127);
    EXPECT_EQ(renderer->GetPixel(12, 4) & 0xFFFFFF, 0);
    TRectF bounds;
    root->ExtendBounds(bounds, CMatrix2D(), false);
    // The bounds cover only the 2 by 2 image, at its place after both offsets.
    EXPECT_EQ(bounds, TRectF(13, 4, 2, 2));
    TPolygonList outline;
    root->AppendOutline(outline, CMatrix2D(), false);
    ASSERT_EQ(outline.size(), 1u);
    EXPECT_EQ(outline[0][0], (TPointF{13, 4}));
}

TEST_F(LayerTree, IntermediateTargetIsRebuiltOnlyWhenItsContentChanges) {
    auto group = Group();
    root->SetChild("g", group);
    group->SetChild("p", Probe("p"));
    group->SetIntermediateRender(true);
    ASSERT_TRUE(group->IntermediateRender());
    ASSERT_TRUE(group->Surface());
    // Turning intermediate rendering on gives the group a 32-bit target surface straight away.
    EXPECT_EQ(group->Surface()->PixelBits(), ISurface::PIXEL_BITS_32);
    root->Commit();
    root->Draw(CMatrix2D(), 1);
    EXPECT_EQ(log, std::vector<std::string>{"p"});
    // With nothing changed, the target is drawn again as it is and the probe is not called.
    root->Draw(CMatrix2D(), 1);  // nothing changed
    EXPECT_EQ(log.size(), 1u);
    group->SetLeft(20);  // a pure move of the group keeps the target
    root->Draw(CMatrix2D(), 1);
    EXPECT_EQ(log.size(), 1u);
    group->FindChild("p")->SetAlpha(0.5f);  // a child change rebuilds
    root->Draw(CMatrix2D(), 1);
    EXPECT_EQ(log.size(), 2u);
    group->SetChild("q", Probe("q"));  // marks the targets stale
    EXPECT_EQ(group->StaleTargets(), 3);
    root->Commit();
    root->Draw(CMatrix2D(), 1);
    // After the commit both p and q are drawn into the rebuilt target, adding two log entries.
    EXPECT_EQ(log.size(), 4u);
    group->SetIntermediateRender(false);
    // Turning intermediate rendering off drops the target surface.
    EXPECT_FALSE(group->Surface());
}

TEST_F(LayerTree, IntermediateTargetComposesChildrenThenDrawsAsOneImage) {
    auto group = Group();
    auto image = Image();
    auto surface = std::make_shared<CSurface>();
    ASSERT_FALSE(surface->Create(2, 1, ISurface::PIXEL_BITS_24, 0));
    surface->Fill(0xFF00FF00);
    image->SetSurface(surface);
    group->SetChild("i", image);
    group->SetIntermediateRender(true);
    group->SetLeft(5);
    group->SetAlpha(0.5f);
    root->SetChild("g", group);
    root->Commit();
    renderer->Clear();
    root->Draw(CMatrix2D(), 1);
    // The target has alpha: (255 * ((128 * 255) >> 8)) >> 8 = 126.
    EXPECT_EQ(renderer->GetPixel(5, 0) & 0xFFFFFF, 126 << 8);
    EXPECT_EQ(renderer->GetPixel(6, 0) & 0xFFFFFF, 126 << 8);
    // The image is only 2 pixels wide, so pixel 7 is left untouched.
    EXPECT_EQ(renderer->GetPixel(7, 0) & 0xFFFFFF, 0);
    // The target keeps the children's own pixels (cleared around them).
    EXPECT_EQ(group->Surface()->GetPixel(0, 0), 0xFF00FF00);
    EXPECT_EQ(group->Surface()->GetPixel(2, 0), 0);
}

}  // namespace
}  // namespace velmora
