// A text layer lays styled text out in a box and draws every character as a
// small layer showing its glyph cell, so characters can be animated one by
// one. The tree is layer -> lines -> blocks (one per unit of text, with its
// ruby) -> characters.
//
// How the message tags drive it:
//   AddText / AddUnit   cut text into units and place them; 0 when all were
//                       placed, -1 when one unit is wider than the box (it is
//                       dropped), -2 when the box is full (rest = the units
//                       not placed)
//   NewLine             an explicit line break
//   SetSuppressProhibit the next unit is placed without prohibit classes
//   StartReveal         starts appear tweens on the characters not yet
//                       revealed (continue) or on all of them
//   Clear / ClearNow    removes the text after disappear tweens / at once
//   AppearDone / DisappearDone
//                       no appear / disappear tween of the layer still runs
//   AttachGlyph         the click-wait glyph follows the end of the text
// The layout is finished lazily (FinishLayout) before drawing.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "display/display_object.h"
#include "text/font_property.h"

namespace velmora {

class CFontRenderer;
class CTweenRegistry;
class IGraphicsRenderer;

class CTextLayer : public CDisplayObject {
public:
    using CProperty = CFontProperty;

    // One entry of a character-tween list (the message tags build them).
    struct SCharTween {
        enum EProperty { PROP_LEFT = 0, PROP_TOP, PROP_ALPHA, PROP_XSCALE, PROP_YSCALE, PROP_ROTATE };
        bool entire = false;  // animate each block as one object
        int property = PROP_ALPHA;
        int ease = 0;      // easing index (motion/easing.h)
        float diff = 0;    // already divided (alpha by 255, scales by 100)
        float delay = 0;   // per character (or per block number), ms
        int duration = 0;  // ms
        bool randomDelay = false;
        bool appear = true;
    };
    using TCharTweenList = std::vector<SCharTween>;

    // Block class bits.
    enum EClass : int { CLASS_HEAD = 1, CLASS_FOOT = 2, CLASS_INDENT_OPEN = 4, CLASS_INDENT_CLOSE = 8 };

    class COneLine : public CDisplayObject {
    public:
        class COneBlock : public CDisplayObject {
        public:
            class COneChar : public CDisplayObject {
            public:
                std::shared_ptr<IDisplayObject> Clone(bool copyProperties) const override;
                float Width() const override { return m_cellWidth; }
                float Height() const override { return m_cellHeight; }
                void OnPrepare(const CMatrix2D& world, float alpha, int dirty) override;
                void OnDraw(const CMatrix2D& world, float alpha, int dirty) override;
                // Back to the values it was made with.
                void RestoreOwnValues();

                int number = 0;
                bool ruby = false;
                float x = 0, y = 0;  // inside the block
                float advance = 0;
                float ownAlpha = 1, ownXScale = 1, ownYScale = 1, ownRotate = 0;
                std::shared_ptr<ILayer> layer;  // none for a character without a glyph cell
                float m_cellWidth = 0, m_cellHeight = 0;
            };

            std::shared_ptr<IDisplayObject> Clone(bool copyProperties) const override;
            float Width() const override { return width; }
            float Height() const override { return height; }
            void OnPrepare(const CMatrix2D& world, float alpha, int dirty) override;
            void OnDraw(const CMatrix2D& world, float alpha, int dirty) override;
            void RestoreOwnValues();
            int BodyCount() const { return int(body.size()); }

            std::vector<std::shared_ptr<COneChar>> body;
            std::vector<std::shared_ptr<COneChar>> rubyChars;
            float width = 0, height = 0;
            int style = 0;
            int classBits = 0;
            bool indent = false;  // the empty block that starts an indented line
            int firstNumber = 0;  // the character count when the block was made
            std::string text;     // the unit's text (for closers)
            std::string ruby;     // its reading, when it has one
            float ownX = 0, ownY = 0;
            float ownAlpha = 1, ownXScale = 1, ownYScale = 1, ownRotate = 0;
            // The attached glyph object and its offset inside the block.
            std::shared_ptr<IDisplayObject> attached;
            float attachedX = 0, attachedY = 0;
        };

        std::shared_ptr<IDisplayObject> Clone(bool copyProperties) const override;
        void OnPrepare(const CMatrix2D& world, float alpha, int dirty) override;
        void OnDraw(const CMatrix2D& world, float alpha, int dirty) override;
        // Blocks that carry text (the indent block does not).
        bool Empty() const { return blocks.empty() || (blocks.size() == 1 && blocks[0]->indent); }

        std::vector<std::shared_ptr<COneBlock>> blocks;
        float width = 0, height = 0;
        int charCount = 0;
        std::shared_ptr<IDisplayObject> attached;  // a glyph on a line without blocks
    };
    using COneBlock = COneLine::COneBlock;
    using COneChar = COneBlock::COneChar;

    // The numbers RevealOrder assigns (fractional for ruby characters).
    struct SRevealOrder {
        std::vector<float> body;
        std::vector<float> ruby;
        std::vector<float> blocks;
    };

    // tweens: where the character tweens run.
    CTextLayer(std::shared_ptr<IGraphicsRenderer> renderer, std::shared_ptr<CFontRenderer> fontRenderer,
               std::shared_ptr<CTweenRegistry> tweens);
    ~CTextLayer() override;

    std::shared_ptr<IDisplayObject> Clone(bool copyProperties) const override;
    void OnPrepare(const CMatrix2D& world, float alpha, int dirty) override;
    void OnDraw(const CMatrix2D& world, float alpha, int dirty) override;
    // The cells of every character (after finishing the layout).
    void ExtendBounds(TRectF& rect, const CMatrix2D& matrix, bool skipOwnTransform) override;

    float TextWidth() const;
    float TextHeight() const;
    int Charset() const { return m_charset; }
    // Also the charset of the fonts; restores the default prohibit sets.
    void SetCharset(int charset);
    // An empty set restores that set's default.
    void SetProhibit(const std::vector<std::string>& head, const std::vector<std::string>& foot);
    void ResetProhibit();
    void SetIndent(const std::map<std::string, std::string>& pairs, int range, bool nest);
    void SetWordParts(const std::set<std::string>& parts);
    // True when the box is full (the block is disposed).
    bool PlaceBlock(std::shared_ptr<COneBlock> block);
    int AddText(std::string_view text, std::string* rest);
    int PrintText(std::string_view text) { return AddText(text, nullptr); }
    int AddUnit(const std::string& text, const std::string& ruby);
    void NewLine();
    void AttachGlyph(std::shared_ptr<IDisplayObject> glyph);
    void Clear(const TCharTweenList& disappear);
    void ClearNow();
    void StartReveal(const TCharTweenList& appear, bool continueReveal);
    void FinishTweens();
    void FinishTweensAndRelayout();
    bool AppearDone() const;
    bool DisappearDone() const;
    std::shared_ptr<COneLine> NewLineObject();
    std::shared_ptr<COneBlock> NewBlock(const std::string& text, const std::string& ruby);
    virtual std::shared_ptr<COneChar> NewChar(int code, bool isRuby);
    void FinishLayout();
    SRevealOrder RevealOrder(int from) const;

    // The style new text is made with, as the script set it.
    const CFontProperty& Property() const { return m_property; }
    void SetProperty(const CFontProperty& property);
    // A percentage the font and ruby sizes of new text are laid out at
    // (100: as set), for players who need larger text; the box keeps its
    // size, so more text overflows onto the next page.
    void SetTextScale(int percent);
    int TextScale() const { return m_textScale; }
    // The style with its sizes scaled.
    static CFontProperty Scaled(const CFontProperty& property, int percent);
    // The next unit is placed without prohibit classes (after an explicit
    // line break).
    void SetSuppressProhibit() { m_suppressProhibit = true; }
    // Objects drawn under the text until it is removed.
    void AddDecoration(std::shared_ptr<IDisplayObject> object);

    // The text (UTF-8) of the blocks made from character number from up to
    // to, as it is read aloud: a block's ruby reading in place of its base,
    // and wrapped lines joined with a space between words of Latin text.
    std::string ReadingText(int from, int to) const;

    const std::vector<std::shared_ptr<COneLine>>& Lines() const { return m_lines; }
    int CharCount() const { return m_charCount; }
    int RevealedCount() const { return m_revealed; }
    const std::vector<std::string>& HeadProhibit() const { return m_head; }
    const std::vector<std::string>& FootProhibit() const { return m_foot; }
    // The whole-text anchor of the last layout, relative to the text origin.
    TPointF EntireAnchor() const { return m_entireAnchor; }
    const std::shared_ptr<CFontRenderer>& FontRenderer() const { return m_fontRenderer; }

    // The default prohibit sets of a charset.
    static std::vector<std::string> DefaultHeadProhibit(int charset);
    static std::vector<std::string> DefaultFootProhibit(int charset);

protected:
    // Called when the text is removed (links drop their state).
    virtual void OnTextRemoved() {}
    // The display properties, style, prohibit, indent and word-part settings.
    void CopySettingsFrom(const CTextLayer& other);
    const std::shared_ptr<IGraphicsRenderer>& Renderer() const { return m_renderer; }
    const std::shared_ptr<CTweenRegistry>& Tweens() const { return m_tweens; }

private:
    void FinishLine(COneLine& line);
    void RemoveText();
    // Each spec runs in its own direction (appear or disappear).
    void StartTweens(const TCharTweenList& list, int from, std::set<int>& ids);
    bool Contains(const std::vector<std::string>& set, const std::string& text) const;
    // Makes the font renderer's selection (face, size, style) current.
    bool SelectFont(const std::string& face, int size);

    std::shared_ptr<IGraphicsRenderer> m_renderer;
    std::shared_ptr<CFontRenderer> m_fontRenderer;
    std::shared_ptr<CTweenRegistry> m_tweens;
    CFontProperty m_property;
    // m_property as text is laid out: its sizes times m_textScale percent.
    CFontProperty m_layout;
    int m_textScale = 100;
    int m_charset;
    std::vector<std::string> m_head, m_foot;
    std::map<std::string, std::string> m_indentPairs;
    int m_indentRange = 0;
    bool m_indentNest = false;
    std::set<std::string> m_wordParts;
    std::vector<float> m_indentX;
    std::vector<std::string> m_indentClose;
    std::vector<std::shared_ptr<COneLine>> m_lines;
    size_t m_current = 0;
    float m_top = 0;
    int m_charCount = 0;
    int m_revealed = 0;
    std::vector<std::shared_ptr<IDisplayObject>> m_decorations;
    std::shared_ptr<IDisplayObject> m_glyph;
    // Lines of removed text that still run their disappear tweens.
    std::vector<std::shared_ptr<COneLine>> m_leaving;
    std::set<int> m_appearing, m_disappearing;
    bool m_layoutFinished = false;
    bool m_pullDown = false;
    bool m_suppressProhibit = false;
    TPointF m_entireAnchor;
};

}  // namespace velmora
