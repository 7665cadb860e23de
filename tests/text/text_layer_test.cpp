// Layout of text layers with a real font: IPAGothic is monospaced, so at
// 24 px every full-width character advances 24 and every ASCII one 12.
#include <gtest/gtest.h>

#include "core/charset.h"
#include "core/encoding.h"
#include "motion/tween.h"
#include "support/test_support.h"
#include "text/linkable_text_layer.h"
#include "text_fixture.h"

namespace velmora {
namespace {

// Converts a UTF-8 literal into the SJIS text the layer expects, since the services are built with
// CHARSET_SJIS.
std::string J(const char* utf8) {
    return Utf8ToEngine(utf8, CHARSET_SJIS);
}

// The 120 px box holds five full-width characters of 24 or ten ASCII ones of 12. The tween
// registry is shared with the layer so tests can drive reveal and link tweens by calling Update
// with chosen times.
class TextLayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        layer = std::make_shared<CLinkableTextLayer>(services.renderer, services.FontRenderer(), tweens);
        property.face = test::kGothicFile;
        property.rubyFace = test::kGothicFile;
        // No ruby row unless a test sets rubysize, so body characters start at y 0.
        property.rubySize = 0;
        property.width = 120;
        property.height = 480;
        layer->SetProperty(property);
    }
    // Attributes are merged into the kept property and reapplied, so settings from earlier calls
    // stay in force.
    void Set(const std::map<std::string, std::string>& attrs) {
        property.SetAttributes(attrs);
        layer->SetProperty(property);
    }
    // The text of each line, blocks concatenated.
    std::vector<std::string> LineTexts() {
        std::vector<std::string> out;
        for (const auto& line : layer->Lines()) {
            std::string s;
            for (const auto& b : line->blocks) s += b->text;
            out.push_back(Utf8(s));
        }
        while (!out.empty() && out.back().empty()) out.pop_back();
        return out;
    }
    static std::string Utf8(const std::string& s) { return EngineToUtf8(s, CHARSET_SJIS); }

    test::STextServices services{640, 480, CHARSET_SJIS};
    std::shared_ptr<CTweenRegistry> tweens = std::make_shared<CTweenRegistry>();
    CFontProperty property;
    std::shared_ptr<CLinkableTextLayer> layer;
};

using Lines = std::vector<std::string>;

TEST_F(TextLayerTest, ClosingBracketHangsWithHungAndPullsTheCharacterBeforeItDownWithout) {
    EXPECT_EQ(layer->PrintText(J("あいうえお」")), 0);
    EXPECT_EQ(LineTexts(), (Lines{"あいうえお」"}));
    layer->FinishLayout();
    // Six characters of 24 make 144, which is past the 120 box. With hanging on by default, the
    // closing bracket stays on the same line. The width is read after FinishLayout.
    EXPECT_EQ(layer->Lines()[0]->width, 144);  // past the box edge

    layer->ClearNow();
    Set({{"hung", "0"}});
    EXPECT_EQ(layer->PrintText(J("あいうえお」かき")), 0);
    // With hung 0 the bracket may not start a line, so お goes down with it: あいうえ / お」かき.
    EXPECT_EQ(LineTexts(), (Lines{"あいうえ", "お」かき"}));
}

TEST_F(TextLayerTest, DefaultProhibitSetsFollowTheCharset) {
    // In UTF-8 the text is passed without J, and the UTF-8 prohibit sets apply; the closing
    // bracket still hangs on the first line.
    layer->SetCharset(CHARSET_UTF8);
    EXPECT_EQ(layer->PrintText("あいうえお」か「きくけこさ"), 0);
    std::vector<std::string> lines;
    for (const auto& line : layer->Lines()) {
        std::string s;
        for (const auto& b : line->blocks) s += b->text;
        lines.push_back(s);
    }
    EXPECT_EQ(lines, (Lines{"あいうえお」", "か「きくけ", "こさ"}));
    EXPECT_EQ(CTextLayer::DefaultHeadProhibit(CHARSET_EUCJP).size(), 10u);
    EXPECT_EQ(CTextLayer::DefaultFootProhibit(CHARSET_EUCJP).size(), 3u);
    EXPECT_EQ(CTextLayer::DefaultHeadProhibit(CHARSET_SJIS).size(), 26u);
    // A set given replaces the default; an empty one restores it.
    layer->SetProhibit({"x"}, {});
    EXPECT_EQ(layer->HeadProhibit(), (std::vector<std::string>{"x"}));
    EXPECT_EQ(layer->FootProhibit().size(), 10u);
}

TEST_F(TextLayerTest, OpeningBracketMovesToTheNextLineWithTheWordAfterIt) {
    // The opening bracket may not end a line, and ABC is a single word unit, so 「ABC」 moves to
    // line two together.
    EXPECT_EQ(layer->PrintText(J("あいうえ「ABC」")), 0);
    EXPECT_EQ(LineTexts(), (Lines{"あいうえ", "「ABC」"}));
    // Two openers in a row travel together.
    layer->ClearNow();
    EXPECT_EQ(layer->PrintText(J("あいう「（ABCD")), 0);
    EXPECT_EQ(LineTexts(), (Lines{"あいう", "「（ABCD"}));
}

TEST_F(TextLayerTest, WordsAndNumbersStayWhole) {
    struct SCase {
        std::string text;
        std::set<std::string> parts;
        Lines lines;
    } cases[] = {
        {"abcdefg 12345", {}, {"abcdefg 12", "345"}},
        {"abcdefg 12345", {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"}, {"abcdefg ", "12345"}},
        {"abc defghijk", {}, {"abc ", "defghijk"}},
    };
    // Case 1: with single-digit units, "abcdefg 12" is ten characters of 12, exactly 120, and
    // "345" wraps. Case 2: with digits as parts, the number wraps whole. Case 3: the 8-letter word
    // moves whole, and the space stays at the end of line one.
    for (const auto& c : cases) {
        layer->ClearNow();
        layer->SetWordParts(c.parts);
        EXPECT_EQ(layer->PrintText(c.text), 0);
        EXPECT_EQ(LineTexts(), c.lines) << c.text;
    }
}

TEST_F(TextLayerTest, AlignmentsPlaceBlocks) {
    struct SCase {
        const char* align;
        const char* text;
        std::vector<float> xs;
    } cases[] = {
        {"left", "12", {0, 12}}, {"center", "12", {48, 60}},   {"right", "12", {96, 108}},
        {"equalize", "1", {0}},  {"equalize", "12", {0, 108}}, {"equalize", "123", {0, 54, 108}},
    };  // digits are units of their own
    // Two digits are 24 wide. Centred: (120 - 24) / 2 = 48. Right-aligned: 120 - 24 = 96. Equalize
    // leaves a single block at 0 and spreads the others to reach 120. With three blocks the gap is
    // (120 - 36) / 2 = 42, giving 0, 54 and 108.
    for (const auto& c : cases) {
        layer->ClearNow();
        Set({{"align", c.align}});
        layer->PrintText(c.text);
        layer->FinishLayout();
        const auto& blocks = layer->Lines()[0]->blocks;
        ASSERT_EQ(blocks.size(), c.xs.size()) << c.align;
        for (size_t i = 0; i < blocks.size(); ++i)
            EXPECT_EQ(blocks[i]->Left(), c.xs[i]) << c.align << " " << i;
        EXPECT_EQ(blocks.back()->Left() + blocks.back()->width,
                  c.align == std::string("equalize") && c.xs.size() > 1 ? 120 : blocks.back()->Left() + 12);
    }
}

TEST_F(TextLayerTest, RubyWiderThanItsBaseSpreadsTheBaseWithEqualGaps) {
    Set({{"rubysize", "12"}, {"spacetop", "1"}, {"spacemiddle", "2"}});
    ASSERT_EQ(layer->AddUnit(J("漢字"), J("かんじかな")), 0);
    const auto& b = *layer->Lines()[0]->blocks[0];
    // Five ruby characters of 12 (60) are wider than the two base characters of 24 (48), so the
    // block widens to 60. The spare 12 is split into three gaps of 4: before, between and after
    // the base characters.
    EXPECT_EQ(b.width, 60);
    ASSERT_EQ(b.body.size(), 2u);
    EXPECT_EQ(b.body[0]->x, 4);   // (60 - 48) / 3
    EXPECT_EQ(b.body[1]->x, 32);  // 4 + 24 + 4, and 60 - 56 = 4 after it
    EXPECT_EQ(b.body[0]->y, 15);  // rubysize + spacetop + spacemiddle
    EXPECT_EQ(b.rubyChars[0]->x, 0);
    EXPECT_EQ(b.rubyChars[4]->x, 48);
    EXPECT_EQ(b.rubyChars[0]->y, 1);
    EXPECT_EQ(b.height, 12 + 1 + 2 + 24);
    // A narrower ruby is spread over its base instead.
    ASSERT_EQ(layer->AddUnit(J("東京"), J("と")), 0);
    const auto& c = *layer->Lines()[0]->blocks[1];
    EXPECT_EQ(c.width, 48);
    EXPECT_EQ(c.rubyChars[0]->x, 18);  // (48 - 12) / 2
    // Shadow and outline make lines taller.
    Set({{"style", "outline_shadow"}});
    ASSERT_EQ(layer->AddUnit(J("あ"), ""), 0);
    ASSERT_EQ(layer->Lines().size(), 2u);
    EXPECT_EQ(layer->Lines()[1]->blocks[0]->height, 12 + 1 + 2 + 24 + 6);
    EXPECT_EQ(layer->Lines()[1]->blocks[0]->body[0]->y, 15 + 3);
}

TEST_F(TextLayerTest, FullBoxAndOverWideUnit) {
    Set({{"height", "48"}});
    const std::string text = J("あいうえおかきくけこさしすせそ");
    std::string rest;
    // A height of 48 holds two lines of five. -2 means the box filled; rest receives the unplaced
    // tail, and ten characters were laid out.
    EXPECT_EQ(layer->AddText(text, &rest), -2);
    EXPECT_EQ(Utf8(rest), "さしすせそ");
    EXPECT_EQ(LineTexts(), (Lines{"あいうえお", "かきくけこ"}));
    EXPECT_EQ(layer->CharCount(), 10);

    layer->ClearNow();
    rest.clear();
    // "abcdefghijk" is 11 × 12 = 132, wider than the whole box. AddText returns -1 and stops
    // before it, leaving that word and everything after it in rest.
    EXPECT_EQ(layer->AddText("ab abcdefghijk xy", &rest), -1);
    EXPECT_EQ(rest, "abcdefghijk xy");
    EXPECT_EQ(LineTexts(), (Lines{"ab "}));
    EXPECT_EQ(layer->CharCount(), 3);
}

TEST_F(TextLayerTest, FullBoxKeepsACarriedOpenerOnThePage) {
    Set({{"height", "24"}});
    std::string rest;
    // There is only one line, so the opener that would be carried down with か stays at the end of
    // the page (five characters, 120). Only かき go to rest.
    EXPECT_EQ(layer->AddText(J("あいうえ「かき"), &rest), -2);
    EXPECT_EQ(Utf8(rest), "かき");
    EXPECT_EQ(LineTexts(), (Lines{"あいうえ「"}));
}

TEST_F(TextLayerTest, IndentAfterAnOpenerUntilItsCloser) {
    layer->SetIndent({{J("「"), J("」")}}, 0, false);
    EXPECT_EQ(layer->PrintText(J("あ「いうえおか」きくけこさしすせ")), 0);
    // Line two starts with an indent block 48 wide, the width of あ「, and then おか」 fills it to 120.
    // The closer ends the indent, so line three starts at the margin.
    EXPECT_EQ(LineTexts(), (Lines{"あ「いうえ", "おか」", "きくけこさ", "しすせ"}));
    layer->FinishLayout();
    EXPECT_TRUE(layer->Lines()[1]->blocks[0]->indent);
    EXPECT_EQ(layer->Lines()[1]->blocks[0]->width, 48);
    EXPECT_EQ(layer->Lines()[1]->blocks[1]->Left(), 48);
    EXPECT_FALSE(layer->Lines()[2]->blocks[0]->indent);
}

TEST_F(TextLayerTest, StyleWordsAndSavedForm) {
    CFontProperty p(CHARSET_SJIS);
    // "outline_shadow" sets two style bits. The expected values show alpha 51 as 51/255 = 0.2,
    // size 300 held at 255, layermode add as 1, and an unknown align as 0.
    p.SetAttributes({{"style", "outline_shadow, bold"},
                     {"color", "0xFF8000"},
                     {"alpha", "51"},
                     {"size", "300"},
                     {"layermode", "add"},
                     {"align", "nonsense"}});
    EXPECT_EQ(p.style,
              CFontProperty::STYLE_SHADOW | CFontProperty::STYLE_OUTLINE | CFontProperty::STYLE_BOLD);
    EXPECT_EQ(p.color, 0xFF8000);
    EXPECT_FLOAT_EQ(p.alpha, 0.2f);
    EXPECT_EQ(p.size, 255);
    EXPECT_EQ(p.layerMode, 1);
    EXPECT_EQ(p.align, 0);
    // A new style word replaces the earlier bits rather than adding to them.
    p.SetAttributes({{"style", "single"}});
    EXPECT_EQ(p.style, CFontProperty::STYLE_SINGLE);
    // Nothing has set the face so far, so this is the value the property was constructed with for
    // CHARSET_SJIS, compared byte for byte.
    EXPECT_EQ(p.face, "\x82\x6c\x82\x72 \x83\x53\x83\x56\x83\x62\x83\x4e");

    // A fractional left, a vertical flag and a negative kerning go through the serializer; the
    // test requires ReadObject to return false, and the object read back must equal the written
    // one.
    p.SetAttributes({{"left", "12.5"}, {"face", "x"}, {"vertical", "1"}, {"rubykerning", "-2"}});
    CSerializer writer;
    writer.WriteObject(1, p);
    CMemory bytes = writer.Finish();
    CSerializer reader(bytes, CSerializer::LAYOUT_0);
    CFontProperty back;
    ASSERT_FALSE(reader.ReadObject(1, back));
    EXPECT_EQ(back, p);
}

TEST_F(TextLayerTest, VerticalLinesRunDownwardsRightToLeftFromTheOrigin) {
    Set({{"left", "600"}, {"top", "10"}, {"vertical", "1"}, {"width", "200"}});
    layer->PrintText(J("あいう\nかき"));
    // Where each line's glyphs land: draw one line at a time.
    TRectI lit[2];
    // Each pass shows one line only and takes the bounding box of the non-black pixels it draws.
    for (int i = 0; i < 2; ++i) {
        services.renderer->Clear();
        for (int j = 0; j < 2; ++j) layer->Lines()[size_t(j)]->SetVisible(i == j);
        CMatrix2D identity;
        layer->Prepare(identity, 1);
        layer->Draw(identity, 1);
        // The start values are set so that any lit pixel replaces them; if nothing is lit, the
        // rectangle stays inverted.
        int l = 9999, t = 9999, r = -1, b = -1;
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x)
                if (services.renderer->GetPixel(x, y) & 0xFFFFFF) {
                    l = std::min(l, x), t = std::min(t, y), r = std::max(r, x), b = std::max(b, y);
                }
        lit[i] = TRectI::FromEdges(l, t, r, b);
    }
    // First line: x in [576, 600), from y = 10 down three characters.
    EXPECT_LE(lit[0].right, 599);
    EXPECT_GE(lit[0].right, 595);
    EXPECT_GE(lit[0].left, 576);
    EXPECT_GE(lit[0].top, 10);
    // Three characters of 24 down from y 10 end between 10 + 48 and 10 + 72; the two-character
    // second line ends before 10 + 48.
    EXPECT_GT(lit[0].bottom, 10 + 48);
    EXPECT_LT(lit[0].bottom, 10 + 72);
    // The second line stands to its left.
    EXPECT_LE(lit[1].right, 575);
    EXPECT_GE(lit[1].left, 552);
    EXPECT_LT(lit[1].bottom, 10 + 48);
}

TEST_F(TextLayerTest, RevealOrderNumbersRubyAcrossItsBase) {
    Set({{"rubysize", "12"}});
    layer->AddUnit("ab", "");
    layer->AddUnit(J("漢字"), J("かんじ"));
    auto order = layer->RevealOrder(0);
    EXPECT_EQ(order.body, (std::vector<float>{0, 1, 2, 3}));
    // The three ruby characters are spread across base positions 2 to 4 in steps of 2/3 (two base
    // characters shared by three ruby characters). The block list gives the first character index
    // of each unit: "ab" at 0 and 漢字 at 2.
    EXPECT_EQ(order.ruby, (std::vector<float>{2, 2 + 2.0f / 3, 2 + 4.0f / 3}));
    EXPECT_EQ(order.blocks, (std::vector<float>{0, 2}));
    order = layer->RevealOrder(2);  // from the block made at character 2
    EXPECT_EQ(order.body, (std::vector<float>{0, 1}));
    EXPECT_EQ(order.blocks, (std::vector<float>{0, 2}));
}

TEST_F(TextLayerTest, RevealFadesCharactersInOneAfterAnother) {
    auto& registry = *tweens;
    // The 30 and 200 appear as a 30 ms step between characters and a 200 ms fade from alpha 0 up
    // to each character's own value. At 1100 the characters are 100, 70 and 40 ms in, giving 0.5,
    // 0.35 and 0.2.
    CTextLayer::TCharTweenList in = {
        {false, CTextLayer::SCharTween::PROP_ALPHA, 0, -1.0f, 30, 200, false, true}};
    layer->PrintText(J("あいう"));
    layer->StartReveal(in, true);
    EXPECT_EQ(layer->RevealedCount(), 3);
    EXPECT_FALSE(layer->AppearDone());
    auto alphaOf = [&](int i) { return layer->Lines()[0]->blocks[size_t(i)]->body[0]->Alpha(); };
    EXPECT_EQ(alphaOf(0), 0);
    // The first Update sets the tweens' start time at 1000.
    registry.Update(1000);  // the tweens start
    registry.Update(1100);
    EXPECT_FLOAT_EQ(alphaOf(0), 0.5f);
    EXPECT_FLOAT_EQ(alphaOf(1), 0.35f);  // 30 ms later
    EXPECT_FLOAT_EQ(alphaOf(2), 0.2f);
    // Continuing reveals only what was added since.
    layer->PrintText(J("え"));
    // Only the newly added え is revealed, and it sits at 0 until an Update runs.
    layer->StartReveal(in, true);
    EXPECT_EQ(layer->Lines()[0]->blocks[3]->body[0]->Alpha(), 0);
    // By 1300 the first character is 300 ms in, past its 200 ms fade.
    registry.Update(1300);
    EXPECT_FLOAT_EQ(alphaOf(0), 1);
    registry.Update(1500);
    EXPECT_TRUE(layer->AppearDone());

    // Clearing with a disappear list keeps the old text until it has gone.
    CTextLayer::TCharTweenList out = {
        {false, CTextLayer::SCharTween::PROP_ALPHA, 0, -1.0f, 0, 100, false, false}};
    // The pointer is kept before Clear so the character can still be read after the layer has let
    // it go.
    auto first = layer->Lines()[0]->blocks[0]->body[0];
    layer->Clear(out);
    EXPECT_EQ(layer->CharCount(), 0);
    EXPECT_FALSE(layer->DisappearDone());
    registry.Update(1600);
    registry.Update(1650);
    EXPECT_FLOAT_EQ(first->Alpha(), 0.5f);
    registry.Update(1800);
    EXPECT_TRUE(layer->DisappearDone());
}

TEST_F(TextLayerTest, WholeTextAnchorIsTheCentreOfTheText) {
    Set({{"align", "right"}, {"left", "10"}, {"top", "20"}});
    // Right-aligned, the seven characters give line one at 120 and line two at 48, placed at 120 -
    // 48 = 72. The anchor lies at half the 48 px text height. The bounds cover 10..129 by 20..67,
    // which is left + 120 - 1 and top + 48 - 1.
    layer->PrintText(J("あいうえおかき"));
    layer->FinishLayout();
    EXPECT_EQ(layer->EntireAnchor().x, 120 - 60);  // box width - half the widest line
    EXPECT_EQ(layer->EntireAnchor().y, 24);
    const auto& second = *layer->Lines()[1]->blocks[0];
    EXPECT_EQ(second.Left(), 72);
    EXPECT_EQ(second.AnchorX(), 60 - 72);
    EXPECT_EQ(second.AnchorY(), 24 - 24);
    TRectF bounds;
    layer->ExtendBounds(bounds, CMatrix2D(), false);
    EXPECT_EQ(bounds, TRectF::FromEdges(10, 20, 129, 67));
}

TEST_F(TextLayerTest, GlyphFollowsTheEndOfTheText) {
    auto glyph = std::make_shared<CTextLayer::COneChar>();
    // The 10 px cell decides whether the glyph still fits after the last character.
    glyph->m_cellWidth = 10;
    layer->PrintText(J("あい"));
    layer->AttachGlyph(glyph);
    const auto& line = *layer->Lines()[0];
    EXPECT_EQ(line.blocks[1]->attached, glyph);
    // The glyph sits at the right edge of い, 24 into that block.
    EXPECT_EQ(line.blocks[1]->attachedX, 24);
    layer->PrintText(J("うえお"));
    layer->AttachGlyph(glyph);
    EXPECT_EQ(line.blocks[1]->attached, nullptr);
    EXPECT_EQ(line.blocks[4]->attached, nullptr);  // the line is full: wrapped
    // After うえお the line is full (120), so the glyph leaves い and is placed one line down, under
    // the first block: x 0, y 24.
    EXPECT_EQ(line.blocks[0]->attached, glyph);
    EXPECT_EQ(line.blocks[0]->attachedX, 0);
    EXPECT_EQ(line.blocks[0]->attachedY, 24);
    layer->AttachGlyph(nullptr);
    EXPECT_EQ(line.blocks[0]->attached, nullptr);
}

TEST_F(TextLayerTest, HoveredLinkPulsesAndClickCallsBack) {
    auto& registry = *tweens;
    int clicks = 0;
    layer->PrintText(J("あ"));
    layer->BeginLink([&] { ++clicks; });
    layer->PrintText(J("いう"));
    layer->EndLink();
    layer->PrintText(J("え"));
    ASSERT_EQ(layer->Links().size(), 1u);
    const auto& link = *layer->Links()[0];
    // Only いう, printed between BeginLink and EndLink, are link characters; each gets a 24 by 24
    // additive highlight that reacts to rollover.
    ASSERT_EQ(link.Chars().size(), 2u);
    auto a = link.Chars()[0], b = link.Chars()[1];
    ASSERT_TRUE(a->highlight);
    EXPECT_EQ(a->highlight->Width(), 24);
    EXPECT_EQ(a->highlight->Height(), 24);
    EXPECT_EQ(a->highlight->LayerMode(), LAYERMODE_ADD);
    EXPECT_TRUE(a->highlight->EventFlag(ILayer::EVENT_ROLLOVER));
    CMatrix2D identity;

    // Calling the rollover handler and then Prepare sets the link's hovered state.
    a->highlight->EventHandler(ILayer::EVENT_ROLLOVER)(*a->highlight, ILayer::EVENT_ROLLOVER);
    layer->Prepare(identity, 1);
    EXPECT_TRUE(link.Hovered());
    registry.Update(1000);
    registry.Update(1250);
    // The values fit a pulse that rises 0.001 per ms to 0.5 at 500 ms and then falls again. That
    // gives 0.25 at 250 and at 750, 0 at 1000, and 0.1 at 1100.
    EXPECT_FLOAT_EQ(a->highlight->Alpha(), 0.25f);
    EXPECT_FLOAT_EQ(b->highlight->Alpha(), 0.25f);
    registry.Update(1750);  // back down
    EXPECT_FLOAT_EQ(b->highlight->Alpha(), 0.25f);
    registry.Update(2100);  // rising again
    EXPECT_FLOAT_EQ(b->highlight->Alpha(), 0.1f);

    a->highlight->EventHandler(ILayer::EVENT_ROLLOUT)(*a->highlight, ILayer::EVENT_ROLLOUT);
    layer->Prepare(identity, 1);
    EXPECT_FALSE(link.Hovered());
    // After rollout the pulse finishes its cycle: a peak of 0.5 at 2500 and 0 at 3000, after which
    // the registry holds no tweens.
    registry.Update(2500);  // top reached, then falling to the end
    registry.Update(2800);
    EXPECT_GT(b->highlight->Alpha(), 0);
    registry.Update(3000);
    EXPECT_EQ(b->highlight->Alpha(), 0);
    EXPECT_EQ(registry.Count(), 0u);

    // The click is delivered on the next Prepare, and a second Prepare must not call it again.
    b->highlight->EventHandler(ILayer::EVENT_CLICK)(*b->highlight, ILayer::EVENT_CLICK);
    layer->Prepare(identity, 1);
    EXPECT_EQ(clicks, 1);
    layer->Prepare(identity, 1);
    EXPECT_EQ(clicks, 1);

    // Disabling clears both the click flag and the handler; enabling brings the flag back.
    // ClearNow then drops the link list.
    layer->DisableLinks();
    EXPECT_FALSE(a->highlight->EventFlag(ILayer::EVENT_CLICK));
    EXPECT_FALSE(a->highlight->EventHandler(ILayer::EVENT_CLICK));
    layer->EnableLinks();
    EXPECT_TRUE(a->highlight->EventFlag(ILayer::EVENT_CLICK));
    layer->ClearNow();
    EXPECT_TRUE(layer->Links().empty());
}

}  // namespace
}  // namespace velmora
