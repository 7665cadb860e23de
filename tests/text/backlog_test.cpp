// The backlog's pages: which pages are kept, the font entries a page keeps
// to be rebuilt in the style it began with, the page limit, a rebuilt
// page's text and styles, and the saved form.
#include <gtest/gtest.h>

#include "core/charset.h"
#include "motion/tween.h"
#include "text/backlog.h"
#include "text_fixture.h"

namespace velmora {
namespace {

// Builds a tag block such as "print" or "/font" with the given attributes.
CScriptBlock Tag(const std::string& name, CScriptBlock::CAttributes attributes = {}) {
    return CScriptBlock(name, std::move(attributes), 1);
}

class BacklogTest : public ::testing::Test {
protected:
    // base and red differ only in colour, so the font entries a page keeps can be told apart. The
    // backlog's voice callback appends each voice block to voices, and its last callback returns
    // the fixed point (400, 300).
    void SetUp() override {
        base.face = base.rubyFace = test::kGothicFile;
        base.width = 400;
        base.height = 200;
        red = base;
        red.color = 0xFF0000;
        text = NewLayer();
        backlog = std::make_shared<CBackLog>(
            NewLayer(), [this](const CScriptBlock& v) { voices.push_back(v); }, nullptr,
            [] {
                return TPointF{400, 300};
            });
        backlog->SetDefaultStyle(base);
    }
    std::shared_ptr<CLinkableTextLayer> NewLayer() {
        auto layer = std::make_shared<CLinkableTextLayer>(services.renderer, services.FontRenderer(), tweens);
        layer->SetCharset(CHARSET_UTF8);
        return layer;
    }
    // Adds a page made of these blocks, with stack as the styles open when the page began and
    // "note" as its annotation.
    void Page(const std::vector<CScriptBlock>& blocks, const std::vector<CFontProperty>& stack,
              bool includeFont) {
        backlog->AddPage(blocks, stack, includeFont, "note", *text);
    }

    test::STextServices services;
    std::shared_ptr<CTweenRegistry> tweens = std::make_shared<CTweenRegistry>();
    CFontProperty base, red;
    std::shared_ptr<CLinkableTextLayer> text;
    std::shared_ptr<CBackLog> backlog;
    std::vector<CScriptBlock> voices;
};

TEST_F(BacklogTest, KeepsPagesWithTextAndTheFontEntriesTheyReach) {
    Page({Tag("font", {{"color", "0x00ff00"}}), Tag("rt")}, {base}, true);
    EXPECT_EQ(backlog->PageCount(), 0u);  // no text, no page

    struct SCase {
        std::vector<CScriptBlock> blocks;
        bool includeFont;
        size_t fonts;
    } cases[] = {
        {{Tag("print", {{"data", "a"}})}, true, 1},
        {{Tag("print", {{"data", "a"}})}, false, 0},
        // Closes the red style opened before the page: one entry deeper.
        {{Tag("print", {{"data", "a"}}), Tag("/font"), Tag("print", {{"data", "b"}})}, true, 2},
        // A style opened and closed on the page reaches nothing further.
        {{Tag("font"), Tag("print", {{"data", "a"}}), Tag("/font")}, true, 1},
    };
    // Each case adds a page over the stack base then red and checks how many stack entries it
    // kept; when any are kept the last one is red, the innermost style.
    for (const SCase& c : cases) {
        Page(c.blocks, {base, red}, c.includeFont);
        const CBackLog::CPage& page = backlog->Page(backlog->PageCount() - 1);
        ASSERT_EQ(page.fonts.size(), c.fonts);
        if (c.fonts) {
            EXPECT_EQ(page.fonts.back(), red);
        }
        EXPECT_EQ(page.annotation, "note");
    }
}

TEST_F(BacklogTest, ThePageLimitDropsTheOldest) {
    // 103 pages; PageCount equal to kMaxPages with data "2" first means the pages with data 0 and
    // 1 were dropped, so the limit here works out to 101.
    for (int i = 0; i < 103; ++i) Page({Tag("print", {{"data", std::to_string(i)}})}, {base}, false);
    ASSERT_EQ(backlog->PageCount(), CBackLog::kMaxPages);
    EXPECT_EQ(backlog->Page(0).blocks[0].Get("data"), "2");
}

TEST_F(BacklogTest, ARebuiltPageHasItsTextStylesRubyAndVoiceLink) {
    // The page begins inside red; the expectations below show it rebuilds as two lines, the first
    // being "ab", with one voice link.
    Page({Tag("print", {{"data", "ab"}}), Tag("/font"), Tag("rt"), Tag("ruby", {{"text", "x"}}),
          Tag("print", {{"data", "cd"}}), Tag("/ruby"),
          Tag("font", {{"color", "0x0000ff"}, {"exclude_backlog", "1"}}), Tag("print", {{"data", "e"}}),
          Tag("/font"), Tag("voice", {{"id", "v"}, {"file", "hi"}}), Tag("print", {{"data", "fg"}}),
          Tag("/voice")},
         {base, red}, true);
    auto layer = NewLayer();
    // Rebuilds page 0 into a fresh layer so its lines, final style and links can be read back.
    backlog->Rebuild(backlog->Page(0), *layer, false);
    ASSERT_EQ(layer->Lines().size(), 2u);
    std::string first, second;
    for (const auto& block : layer->Lines()[0]->blocks) first += block->text;
    for (const auto& block : layer->Lines()[1]->blocks)
        second += block->text + (block->rubyChars.empty() ? "" : "/ruby");
    EXPECT_EQ(first, "ab");
    EXPECT_EQ(second, "cd/rubyefg");
    // Back in the base style after /font; the excluded blue never applied.
    EXPECT_EQ(layer->Property().color, base.color);
    ASSERT_EQ(layer->Links().size(), 1u);
    // The single link is the voice span, covering the two characters of "fg".
    EXPECT_EQ(layer->Links()[0]->Chars().size(), 2u);
}

TEST_F(BacklogTest, TheSavedFormKeepsPagesTagsAndFonts) {
    Page({Tag("print", {{"data", "one"}}), Tag("voice", {{"file", "v1"}})}, {base, red}, true);
    Page({Tag("print", {{"data", "two, three"}})}, {base}, false);
    CSerializer writer;
    // Sync writes when given a writing serializer and reads when given a reader, returning true on
    // failure as the assertions show.
    backlog->Sync(writer);
    const CMemory data = writer.Finish();
    CSerializer reader(data, CSerializer::LAYOUT_0);
    // The copy has no callbacks; reading the saved form needs none.
    auto copy = std::make_shared<CBackLog>(NewLayer(), nullptr, nullptr, nullptr);
    ASSERT_FALSE(copy->Sync(reader));
    ASSERT_EQ(copy->PageCount(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(copy->Page(i).blocks, backlog->Page(i).blocks);
        EXPECT_EQ(copy->Page(i).fonts, backlog->Page(i).fonts);
        EXPECT_EQ(copy->Page(i).annotation, "note");
        EXPECT_EQ(copy->Page(i).bottom, backlog->Page(i).bottom);
    }
    // A cut-off copy is refused and the pages stay as they were.
    const std::string bytes(reinterpret_cast<const char*>(data.Data()), data.Size() / 2);
    CSerializer cut(CMemory(bytes.data(), bytes.size()), CSerializer::LAYOUT_0);
    EXPECT_TRUE(copy->Sync(cut));
    EXPECT_EQ(copy->PageCount(), 2u);
}

}  // namespace
}  // namespace velmora
