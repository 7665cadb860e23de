/*
 * Lays story text out as lines of blocks, each block holding its body and ruby characters as glyph
 * layers, and animates their appearance and removal through a shared tween registry. AddText cuts
 * text into units, AddUnit builds a block with NewBlock, which renders one character per glyph
 * with NewChar, and PlaceBlock fits it into the current line, wrapping, carrying opening brackets,
 * hanging or pulling down closing punctuation and indenting. FinishLine positions blocks inside a
 * line, and FinishLayout stacks the lines and sets anchors; it runs lazily before bounds, prepare
 * and draw whenever m_layoutFinished is false. StartReveal and Clear start character tweens whose
 * registry ids are kept in m_appearing and m_disappearing, so they can later be finished, aborted
 * or polled. Lines being cleared move to m_leaving and are drawn until their disappear tweens end.
 */
#include "text/text_layer.h"

#include <algorithm>
#include <cstdlib>

#include "core/charset.h"
#include "core/clamp.h"
#include "core/encoding.h"
#include "display/renderer.h"
#include "graphics/surface.h"
#include "motion/tween.h"
#include "text/font.h"
#include "text/font_renderer.h"

namespace velmora {

namespace {

// Byte cap on one grouped unit (a word-part run or an ASCII word); a longer run is cut, and the
// remainder starts the next unit.
constexpr size_t kMaxUnitBytes = 1023;

bool IsAsciiLetter(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// ASCII entries are kept for every charset; the Japanese entries are converted and added only for
// Shift_JIS and UTF-8, so other charsets get the ASCII punctuation alone.
std::vector<std::string> Encoded(int charset, std::initializer_list<const char*> ascii,
                                 std::initializer_list<const char*> japanese) {
    std::vector<std::string> out(ascii.begin(), ascii.end());
    if (charset == CHARSET_SJIS || charset == CHARSET_UTF8)
        for (const char* utf8 : japanese) out.push_back(Utf8ToEngine(utf8, charset));
    return out;
}

// The value a character tween animates, on a character or a block.
template <typename T>
float OwnValue(const T& o, int property) {
    // An unknown property falls through to rotate, the same fallback TweenedProperty uses, so the
    // read value and the written field always agree.
    switch (property) {
        case CTextLayer::SCharTween::PROP_LEFT:
            return o.x;
        case CTextLayer::SCharTween::PROP_TOP:
            return o.y;
        case CTextLayer::SCharTween::PROP_ALPHA:
            return o.ownAlpha;
        case CTextLayer::SCharTween::PROP_XSCALE:
            return o.ownXScale;
        case CTextLayer::SCharTween::PROP_YSCALE:
            return o.ownYScale;
        default:
            return o.ownRotate;
    }
}

// The display property a character tween animates; anything else turns.
float SDisplayProperties::*TweenedProperty(int property) {
    // Indexed directly by the property number, so this order must follow the PROP_ values from
    // PROP_LEFT to PROP_ROTATE.
    static constexpr float SDisplayProperties::*kProperties[] = {
        &SDisplayProperties::left,   &SDisplayProperties::top,    &SDisplayProperties::alpha,
        &SDisplayProperties::xscale, &SDisplayProperties::yscale, &SDisplayProperties::rotate};
    const bool known = property >= 0 && property <= CTextLayer::SCharTween::PROP_ROTATE;
    return known ? kProperties[property] : &SDisplayProperties::rotate;
}

// Writes one tweened field through EditProperties, so the display object sees the change the same
// way as any other property edit.
void SetValue(IDisplayObject& o, int property, float v) {
    o.EditProperties([field = TweenedProperty(property), v](SDisplayProperties& p) { p.*field = v; });
}

// Blocks keep their own position as ownX/ownY; characters as x/y.
struct SBlockValues {
    // Renames a block's own values to the member names OwnValue reads, so one template serves both
    // characters and blocks.
    float x, y, ownAlpha, ownXScale, ownYScale, ownRotate;
};

SBlockValues OwnValues(const CTextLayer::COneBlock& b) {
    return {b.ownX, b.ownY, b.ownAlpha, b.ownXScale, b.ownYScale, b.ownRotate};
}

// Puts every property a character tween animates back to its own value.
template <typename T>
void RestoreValues(IDisplayObject& o, const T& values) {
    o.EditProperties([&values](SDisplayProperties& p) {
        for (int property = CTextLayer::SCharTween::PROP_LEFT;
             property <= CTextLayer::SCharTween::PROP_ROTATE; ++property)
            p.*TweenedProperty(property) = OwnValue(values, property);
    });
}

int StartTween(CTweenRegistry& tweens, const std::shared_ptr<CDisplayObject>& object, int property, float own,
               const CTextLayer::SCharTween& spec, float number) {
    std::weak_ptr<CDisplayObject> weak = object;
    const float from = spec.appear ? own + spec.diff : own;
    const float to = spec.appear ? own : own + spec.diff;
    SetValue(*object, property, from);
    auto tween = std::make_unique<TTween<float>>(
        [weak, property](float v) {
            if (auto o = weak.lock()) SetValue(*o, property, v);
        },
        from, to, std::max(0, spec.duration), spec.ease, ClampToInt(double(spec.delay) * number));
    return tweens.Register(std::move(tween));
}

}  // namespace

// ---- Characters, blocks and lines

std::shared_ptr<IDisplayObject> CTextLayer::COneChar::Clone(bool copyProperties) const {
    // Without copyProperties the clone is a default character with no glyph layer.
    auto c = std::make_shared<COneChar>();
    if (copyProperties) *c = *this;
    return c;
}

// Pushes x, y and the own alpha, scale and rotation into the display properties, undoing whatever
// a tween left there.
void CTextLayer::COneChar::RestoreOwnValues() {
    RestoreValues(*this, *this);
}

// A character draws only its glyph layer; one whose glyph was empty or never rendered has no layer
// and draws nothing.
void CTextLayer::COneChar::OnPrepare(const CMatrix2D& world, float alpha, int) {
    if (layer) layer->Prepare(world, alpha);
}

void CTextLayer::COneChar::OnDraw(const CMatrix2D& world, float alpha, int) {
    if (layer) layer->Draw(world, alpha);
}

std::shared_ptr<IDisplayObject> CTextLayer::COneBlock::Clone(bool copyProperties) const {
    auto b = std::make_shared<COneBlock>();
    if (copyProperties) *b = *this;
    return b;
}

void CTextLayer::COneBlock::RestoreOwnValues() {
    RestoreValues(*this, OwnValues(*this));
    for (auto& c : body) c->RestoreOwnValues();
    for (auto& c : rubyChars) c->RestoreOwnValues();
}

// Ruby is prepared before the body, and the attached glyph is offset by attachedX/attachedY inside
// the block's own space.
void CTextLayer::COneBlock::OnPrepare(const CMatrix2D& world, float alpha, int) {
    for (auto& c : rubyChars) c->Prepare(world, alpha);
    for (auto& c : body) c->Prepare(world, alpha);
    if (attached) {
        CMatrix2D m = world;
        m.Translate(attachedX, attachedY);
        attached->Prepare(m, alpha);
    }
}

// Same order as OnPrepare: ruby, body, then the attached glyph.
void CTextLayer::COneBlock::OnDraw(const CMatrix2D& world, float alpha, int) {
    for (auto& c : rubyChars) c->Draw(world, alpha);
    for (auto& c : body) c->Draw(world, alpha);
    if (attached) {
        CMatrix2D m = world;
        m.Translate(attachedX, attachedY);
        attached->Draw(m, alpha);
    }
}

std::shared_ptr<IDisplayObject> CTextLayer::COneLine::Clone(bool copyProperties) const {
    auto l = std::make_shared<COneLine>();
    if (copyProperties) *l = *this;
    return l;
}

// A line's own attached glyph is set only when the glyph was attached to an empty line; it is
// drawn at the line origin.
void CTextLayer::COneLine::OnPrepare(const CMatrix2D& world, float alpha, int) {
    for (auto& b : blocks) b->Prepare(world, alpha);
    if (attached) attached->Prepare(world, alpha);
}

void CTextLayer::COneLine::OnDraw(const CMatrix2D& world, float alpha, int) {
    for (auto& b : blocks) b->Draw(world, alpha);
    if (attached) attached->Draw(world, alpha);
}

// ---- The layer

CTextLayer::CTextLayer(std::shared_ptr<IGraphicsRenderer> renderer,
                       std::shared_ptr<CFontRenderer> fontRenderer, std::shared_ptr<CTweenRegistry> tweens)
    : m_renderer(std::move(renderer)),
      m_fontRenderer(std::move(fontRenderer)),
      m_tweens(std::move(tweens)),
      m_charset(m_fontRenderer ? m_fontRenderer->Charset() : CHARSET_UTF8) {
    // m_property holds the settings as given and m_layout the copy used for layout; SetProperty
    // and SetTextScale keep m_layout as m_property scaled by m_textScale.
    m_property = CFontProperty(m_charset);
    m_layout = m_property;
    m_head = DefaultHeadProhibit(m_charset);
    m_foot = DefaultFootProhibit(m_charset);
    // The layer always holds at least one line, and m_lines[m_current] is indexed without a check
    // everywhere below, so every path that clears m_lines must call this again.
    NewLineObject();
}

// Outstanding tweens are aborted, not finished, so their callbacks stop; m_tweens must be non-null
// here and everywhere it is dereferenced.
CTextLayer::~CTextLayer() {
    auto& registry = *m_tweens;
    for (int id : m_appearing) registry.Abort(id);
    for (int id : m_disappearing) registry.Abort(id);
}

std::shared_ptr<IDisplayObject> CTextLayer::Clone(bool copyProperties) const {
    // The clone shares the font renderer: every block selects its face first.
    auto t = std::make_shared<CTextLayer>(m_renderer, m_fontRenderer, m_tweens);
    if (copyProperties) t->CopySettingsFrom(*this);
    return t;
}

// Copies settings only: lines, counters, indent stacks in progress, decorations and tweens stay as
// the new layer built them. m_charset is copied without SetCharset, so the shared font renderer's
// charset is left untouched.
void CTextLayer::CopySettingsFrom(const CTextLayer& o) {
    CopyPropertiesFrom(o);
    m_property = o.m_property;
    m_layout = o.m_layout;
    m_textScale = o.m_textScale;
    m_charset = o.m_charset;
    m_head = o.m_head;
    m_foot = o.m_foot;
    m_indentPairs = o.m_indentPairs;
    m_indentRange = o.m_indentRange;
    m_indentNest = o.m_indentNest;
    m_wordParts = o.m_wordParts;
}

std::vector<std::string> CTextLayer::DefaultHeadProhibit(int charset) {
    return Encoded(
        charset, {"!", "?", "%", ")", "]", "}", ",", ".", ":", ";"},
        {"、", "。", "，", "．", "・", "：", "；", "！", "？", "」", "』", "）", "｝", "〕", "］", "】"});
}

std::vector<std::string> CTextLayer::DefaultFootProhibit(int charset) {
    return Encoded(charset, {"(", "[", "{"}, {"「", "『", "（", "｛", "〔", "［", "【"});
}

// Clearing then calling SetProhibit with empty lists reloads the default prohibit sets for the new
// charset, so any custom lists set earlier are replaced.
void CTextLayer::SetCharset(int charset) {
    m_charset = charset;
    if (m_fontRenderer) m_fontRenderer->SetCharset(charset);
    ResetProhibit();
    SetProhibit({}, {});
}

// An empty list means the default set for the current charset, so this call cannot leave a set
// empty; only ResetProhibit does that.
void CTextLayer::SetProhibit(const std::vector<std::string>& head, const std::vector<std::string>& foot) {
    m_head = head.empty() ? DefaultHeadProhibit(m_charset) : head;
    m_foot = foot.empty() ? DefaultFootProhibit(m_charset) : foot;
}

void CTextLayer::ResetProhibit() {
    m_head.clear();
    m_foot.clear();
}

void CTextLayer::SetIndent(const std::map<std::string, std::string>& pairs, int range, bool nest) {
    m_indentPairs = pairs;
    m_indentRange = range;
    m_indentNest = nest;
}

void CTextLayer::SetWordParts(const std::set<std::string>& parts) {
    m_wordParts = parts;
}

void CTextLayer::SetProperty(const CFontProperty& property) {
    m_property = property;
    m_layout = Scaled(property, m_textScale);
    // Visibility follows the property each time it is set.
    SetVisible(property.visible);
}

void CTextLayer::SetTextScale(int percent) {
    // The percent is held to 10..1000; at 150, a size of 24 lays out at 36.
    m_textScale = std::clamp(percent, 10, 1000);
    m_layout = Scaled(m_property, m_textScale);
}

CFontProperty CTextLayer::Scaled(const CFontProperty& property, int percent) {
    CFontProperty p = property;
    // Sizes are bytes: a scaled size stays within them, and a size that was
    // set stays at least one pixel.
    auto scale = [percent](uint8_t size) {
        // Examples: 200 at 200% gives 400, held to 255; 3 at 10% gives 0, raised to 1; 0 stays 0
        // because a zero size turns that part of the text off in NewBlock.
        return size == 0 ? uint8_t(0) : uint8_t(std::clamp(int(size) * percent / 100, 1, 255));
    };
    p.size = scale(property.size);
    p.rubySize = scale(property.rubySize);
    return p;
}

void CTextLayer::AddDecoration(std::shared_ptr<IDisplayObject> object) {
    if (object) m_decorations.push_back(std::move(object));
}

// Exact byte comparison, so a prohibit entry matches only the identical encoded character.
bool CTextLayer::Contains(const std::vector<std::string>& set, const std::string& text) const {
    return std::find(set.begin(), set.end(), text) != set.end();
}

float CTextLayer::TextWidth() const {
    float w = 0;
    for (const auto& l : m_lines) w = std::max(w, l->width);
    return w;
}

// m_top is the summed height of the lines above the current one, so this is the height down to the
// bottom of the current line.
float CTextLayer::TextHeight() const {
    return m_top + m_lines[m_current]->height;
}

// The new line becomes current and the layout is marked stale, so the next bounds, prepare or draw
// call runs FinishLayout.
std::shared_ptr<CTextLayer::COneLine> CTextLayer::NewLineObject() {
    auto line = std::make_shared<COneLine>();
    m_lines.push_back(line);
    m_current = m_lines.size() - 1;
    m_layoutFinished = false;
    return line;
}

// Returns true on failure; with no font renderer it also returns true, so NewBlock then creates no
// characters and the block has zero width. The face is reselected only when face, size or the four
// style bits differ from the current selection. Shadow and outline are not part of that
// comparison, so they are set on every call.
bool CTextLayer::SelectFont(const std::string& face, int size) {
    if (!m_fontRenderer) return true;
    CFontRenderer& fr = *m_fontRenderer;
    const int s = m_layout.style;
    const bool bold = s & CFontProperty::STYLE_BOLD, italic = s & CFontProperty::STYLE_ITALIC;
    const bool under = s & CFontProperty::STYLE_UNDERLINE, strike = s & CFontProperty::STYLE_STRIKEOUT;
    const int want = (bold ? CFontRenderer::STYLE_BOLD : 0) | (italic ? CFontRenderer::STYLE_ITALIC : 0) |
                     (under ? CFontRenderer::STYLE_UNDERLINE : 0) |
                     (strike ? CFontRenderer::STYLE_STRIKEOUT : 0);
    bool failed = false;
    if (!fr.SelectedFont() || fr.Face() != face || fr.Size() != size || (fr.Style() & 15) != want)
        failed = fr.Select(face, size, bold, italic, under, strike);
    fr.SetShadow(m_layout.Shadow());
    fr.SetOutline(m_layout.Outline());
    return failed;
}

// Every character, ruby included, takes the next number from m_charCount; these numbers order
// reveals and let AddUnit roll back a block that did not fit. An empty glyph cell leaves zero cell
// size and no layer. Anchors sit at the cell centre so scaling and rotation turn a glyph about its
// middle.
std::shared_ptr<CTextLayer::COneChar> CTextLayer::NewChar(int code, bool isRuby) {
    auto c = std::make_shared<COneChar>();
    c->number = m_charCount++;
    c->ruby = isRuby;
    const CFontProperty& p = m_layout;
    if (m_fontRenderer && m_renderer) {
        const auto cell = m_fontRenderer->RenderGlyph(code, uint32_t(p.color), uint32_t(p.shadowColor),
                                                      uint32_t(p.outlineColor));
        if (!cell.Empty()) {
            c->m_cellWidth = cell.rect.width;
            c->m_cellHeight = cell.rect.height;
            c->advance = cell.rect.width + (isRuby ? p.rubyKerning : p.kerning);
            if ((c->layer = m_renderer->CreateLayer())) {
                c->layer->SetSurface(cell.surface);
                c->layer->SetClip(cell.rect);
                c->layer->SetAnchorX(cell.rect.width / 2);
                c->layer->SetAnchorY(cell.rect.height / 2);
                c->layer->SetLayerMode(p.layerMode);
            }
        }
    }
    c->ownAlpha = p.alpha;
    c->ownXScale = p.xscale;
    c->ownYScale = p.yscale;
    c->ownRotate = p.rotate;
    c->SetAnchorX(c->m_cellWidth / 2);
    c->SetAnchorY(c->m_cellHeight / 2);
    c->RestoreOwnValues();
    return c;
}

// firstNumber is the count before any of this block's characters are made, which ties the block to
// its characters' numbers.
std::shared_ptr<CTextLayer::COneBlock> CTextLayer::NewBlock(const std::string& text,
                                                            const std::string& ruby) {
    auto b = std::make_shared<COneBlock>();
    const CFontProperty& p = m_layout;
    b->firstNumber = m_charCount;
    b->text = text;
    b->ruby = ruby;
    b->style = p.style;
    // Prohibit and indent classes apply only to a block that is exactly one character, so grouped
    // words are never treated as punctuation.
    const bool single = !text.empty() && CharLengthAt(m_charset, text, 0) == text.size();
    if (single && !m_suppressProhibit) {
        if (Contains(m_head, text)) b->classBits |= CLASS_HEAD;
        if (Contains(m_foot, text)) b->classBits |= CLASS_FOOT;
        if (m_indentPairs.count(text)) b->classBits |= CLASS_INDENT_OPEN;
        // A block closes an indent only when it matches the innermost pending closer, so nested
        // pairs close in order.
        if (!m_indentClose.empty() && m_indentClose.back() == text) b->classBits |= CLASS_INDENT_CLOSE;
    }
    // The suppression is one-shot: it covers only the block made right after it was set.
    m_suppressProhibit = false;

    float bodySum = 0, rubySum = 0;
    auto make = [&](const std::string& s, bool isRuby, std::vector<std::shared_ptr<COneChar>>& out,
                    float& sum) {
        for (size_t pos = 0; pos < s.size();) {
            size_t len = 1;
            const int code = DecodeCharCode(m_charset, std::string_view(s).substr(pos), &len);
            pos += std::max<size_t>(len, 1);
            auto c = NewChar(code, isRuby);
            sum += c->advance;
            out.push_back(std::move(c));
        }
    };
    // If the face cannot be selected, that part of the block gets no characters instead of
    // failing.
    if (p.size > 0 && !text.empty() && !SelectFont(p.face, p.size)) make(text, false, b->body, bodySum);
    if (p.rubySize > 0 && !ruby.empty() && !SelectFont(p.rubyFace, p.rubySize))
        make(ruby, true, b->rubyChars, rubySum);

    // P and U are the body and ruby widths without the kerning after their last character.
    // Example: two body characters of advance 20 with kerning 2 give bodySum 40 and P 38; six ruby
    // characters of advance 10 with ruby kerning 1 give rubySum 60 and U 59. The ruby is then
    // packed from 0, and the body is spread with gap (59-38)/3 = 7, so its characters sit at x 7
    // and 34, and the block is 60 wide.
    const float P = b->body.empty() ? 0 : bodySum - p.kerning;
    const float U = b->rubyChars.empty() ? 0 : rubySum - p.rubyKerning;
    auto spread = [](std::vector<std::shared_ptr<COneChar>>& chars, float gap) {
        float x = gap;
        for (auto& c : chars) {
            c->x = x;
            x += c->advance + gap;
        }
    };
    if (P < U) {
        spread(b->rubyChars, 0);
        spread(b->body, (U - P) / float(b->body.size() + 1));
        b->width = rubySum;
    } else if (P > U) {
        spread(b->body, 0);
        spread(b->rubyChars, (P - U) / float(b->rubyChars.size() + 1));
        b->width = bodySum;
    } else {
        spread(b->body, 0);
        spread(b->rubyChars, 0);
        b->width = bodySum;
    }
    b->height = p.LineHeight();
    // The body sits below the ruby band and the spacings, plus one pixel for a shadow and two for
    // an outline.
    const float bodyY = float(p.rubySize) + p.spaceTop + p.spaceMiddle + (p.Shadow() ? 1.0f : 0.0f) +
                        (p.Outline() ? 2.0f : 0.0f);
    for (auto& c : b->body) c->y = bodyY;
    for (auto& c : b->rubyChars) c->y = p.spaceTop;
    // Blocks carry the entire-text values, which entire tweens animate separately from each
    // character's own values.
    b->ownAlpha = p.entireAlpha;
    b->ownXScale = p.entireXScale;
    b->ownYScale = p.entireYScale;
    b->ownRotate = p.entireRotate;
    b->RestoreOwnValues();
    return b;
}

// An empty line still takes the default line height so that blank lines occupy space. Blocks sit
// on a common bottom: ownY is the line height minus the block height.
void CTextLayer::FinishLine(COneLine& line) {
    const float W = m_layout.width;
    float w = 0, h = 0;
    int chars = 0;
    for (const auto& b : line.blocks) {
        w += b->width;
        h = std::max(h, b->height);
        chars += b->BodyCount();
    }
    line.width = w;
    line.charCount = chars;
    line.height = line.blocks.empty() ? m_layout.LineHeight() : h;
    const size_t n = line.blocks.size();
    float x = 0;
    switch (m_layout.align) {
        case CFontProperty::ALIGN_CENTER:
            x = (W - w) / 2;
            break;
        case CFontProperty::ALIGN_RIGHT:
            x = W - w;
            break;
        default:
            break;
    }
    // Equalize spreads the slack between blocks so the first starts at 0 and the last ends at the
    // box width: W 100 with three 20-wide blocks gives ownX 0, 40 and 80. With fewer than two
    // blocks it falls back to left alignment.
    const bool equalize = m_layout.align == CFontProperty::ALIGN_EQUALIZE && n >= 2;
    float before = 0;
    for (size_t i = 0; i < n; ++i) {
        COneBlock& b = *line.blocks[i];
        b.ownX = equalize ? before + float(i) * (W - w) / float(n - 1) : x + before;
        b.ownY = line.height - b.height;
        before += b.width;
        b.SetLeft(b.ownX);
        b.SetTop(b.ownY);
    }
    line.SetRotate(m_layout.vertical ? 90.0f : 0.0f);
    m_layoutFinished = false;
}

// Returns true when the box is full and the block was not placed; returns false once it is in a
// line.
bool CTextLayer::PlaceBlock(std::shared_ptr<COneBlock> block) {
    const float W = m_layout.width, H = m_layout.height;
    m_layoutFinished = false;
    COneLine* L = m_lines[m_current].get();
    if (L->width + block->width > W) {
        std::deque<std::shared_ptr<COneBlock>> carried;
        // Trailing opening brackets move to the next line with the wrapping block, but at least
        // one block always stays behind.
        while (L->blocks.size() >= 2 && (L->blocks.back()->classBits & CLASS_FOOT)) {
            carried.push_front(L->blocks.back());
            L->width -= L->blocks.back()->width;
            L->blocks.pop_back();
        }
        FinishLine(*L);
        // A new line that cannot hold the carried blocks leaves them where
        // they were, so that a full box never loses text already placed.
        float need = block->height;
        for (const auto& c : carried) need = std::max(need, c->height);
        // The carried blocks and the new block need a line of their tallest height; when that does
        // not fit under the box, the brackets go back and the block is refused.
        if (m_top + L->height + need > H) {
            for (auto& c : carried) L->blocks.push_back(c);
            FinishLine(*L);
            return true;
        }
        m_top += L->height;
        COneLine& next = *NewLineObject();
        // The new line starts with a spacer as wide as the innermost indent; if the block would
        // not fit after it, that indent level is dropped instead.
        if (!m_indentX.empty()) {
            if (W >= m_indentX.back() + block->width) {
                auto indent = std::make_shared<COneBlock>();
                indent->indent = true;
                indent->width = m_indentX.back();
                indent->firstNumber = m_charCount;
                next.blocks.push_back(indent);
                next.width = indent->width;
            } else {
                m_indentX.pop_back();
                m_indentClose.pop_back();
            }
        }
        // The carried blocks are placed before the wrapping block so their order is kept.
        for (auto& c : carried) PlaceBlock(c);
        return PlaceBlock(std::move(block));
    }
    if (m_top + block->height > H) return true;
    // A closing mark that would begin a line is hung onto the previous line past its width when
    // hung is set. Otherwise the previous line's last block is pulled down to lead this line.
    // m_pullDown stops a pulled-down block from being hung straight back, and L is fetched again
    // because that placement can open new lines.
    if (m_current > 0 && (block->classBits & CLASS_HEAD) && L->Empty()) {
        COneLine& previous = *m_lines[m_current - 1];
        if (m_layout.hung && !m_pullDown) {
            previous.blocks.push_back(std::move(block));
            FinishLine(previous);
            return false;
        }
        if (previous.blocks.size() >= 2) {
            m_pullDown = true;
            auto last = previous.blocks.back();
            previous.blocks.pop_back();
            FinishLine(previous);
            if (PlaceBlock(std::move(last))) {
                m_pullDown = false;
                return true;
            }
            L = m_lines[m_current].get();
        }
    }
    m_pullDown = false;
    L->width += block->width;
    L->height = std::max(L->height, block->height);
    L->charCount += block->BodyCount();
    L->blocks.push_back(std::move(block));
    return false;
}

// Returns 0 when placed, -1 for a block wider than the box, which can never fit, and -2 when the
// box is full. On both failures m_charCount is rolled back so numbering stays continuous for the
// text retried later.
int CTextLayer::AddUnit(const std::string& text, const std::string& ruby) {
    if (text == "\n") {
        NewLine();
        return 0;
    }
    auto block = NewBlock(text, ruby);
    if (block->width > m_layout.width) {
        m_charCount = block->firstNumber;
        return -1;
    }
    const int classBits = block->classBits;
    if (PlaceBlock(block)) {
        m_charCount = block->firstNumber;
        return -2;
    }
    const COneLine& L = *m_lines[m_current];
    // An opener starts an indent only within the first m_indentRange characters of the line (0
    // means anywhere) and, unless nesting is on, only when no indent is open. The recorded x is
    // the line width after the opener, so wrapped lines start under the character that follows it.
    if ((classBits & CLASS_INDENT_OPEN) && (m_indentRange == 0 || L.charCount <= m_indentRange) &&
        (m_indentX.empty() || m_indentNest)) {
        m_indentX.push_back(L.width);
        m_indentClose.push_back(m_indentPairs[text]);
    } else if ((classBits & CLASS_INDENT_CLOSE) && !m_indentClose.empty()) {
        m_indentX.pop_back();
        m_indentClose.pop_back();
    }
    return 0;
}

// Units are single characters except two kinds of runs: with word parts set, consecutive
// characters from that set form one unit; without them, consecutive ASCII letters do, so "ab c"
// becomes "ab", " " and "c". When a unit fails, rest receives the text from that unit onward,
// ready to be passed in again.
int CTextLayer::AddText(std::string_view text, std::string* rest) {
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t start = pos;
        const size_t first = CharLengthAt(m_charset, text, pos);
        pos += first;
        if (!m_wordParts.empty()) {
            if (m_wordParts.count(std::string(text.substr(start, first)))) {
                while (pos < text.size()) {
                    const size_t len = CharLengthAt(m_charset, text, pos);
                    if (pos + len - start > kMaxUnitBytes ||
                        !m_wordParts.count(std::string(text.substr(pos, len))))
                        break;
                    pos += len;
                }
            }
        } else if (first == 1 && IsAsciiLetter(static_cast<unsigned char>(text[start]))) {
            while (pos < text.size() && pos - start < kMaxUnitBytes &&
                   IsAsciiLetter(static_cast<unsigned char>(text[pos])))
                ++pos;
        }
        const int result = AddUnit(std::string(text.substr(start, pos - start)), std::string());
        if (result != 0) {
            if (rest) *rest = std::string(text.substr(start));
            return result;
        }
    }
    return 0;
}

// Unlike a wrap in PlaceBlock, an explicit new line carries the indent without checking whether
// anything fits after it.
void CTextLayer::NewLine() {
    COneLine& L = *m_lines[m_current];
    FinishLine(L);
    m_top += L.height;
    COneLine& next = *NewLineObject();
    if (!m_indentX.empty()) {
        auto indent = std::make_shared<COneBlock>();
        indent->indent = true;
        indent->width = m_indentX.back();
        indent->firstNumber = m_charCount;
        next.blocks.push_back(indent);
        next.width = indent->width;
    }
}

// An empty current line is not finished here, so its default height set by earlier code stays as
// it was. Lines are stacked downward from the property's top at its left edge.
void CTextLayer::FinishLayout() {
    COneLine& current = *m_lines[m_current];
    if (!current.blocks.empty()) FinishLine(current);
    const CFontProperty& p = m_layout;
    float y = p.top, widest = 0, total = 0;
    for (auto& line : m_lines) {
        line->SetLeft(p.left);
        line->SetTop(y);
        y += line->height;
        total += line->height;
        widest = std::max(widest, line->width);
    }
    TPointF anchor{p.entireAnchorX, p.entireAnchorY};
    // A centred anchor follows the alignment: half the widest line for left, the box width minus
    // half the widest line for right, and the box centre otherwise; vertically it is half the
    // total height.
    if (p.anchorCenter) {
        anchor.x = p.align == CFontProperty::ALIGN_LEFT    ? widest / 2
                   : p.align == CFontProperty::ALIGN_RIGHT ? p.width - widest / 2
                                                           : p.width / 2;
        anchor.y = total / 2;
    }
    m_entireAnchor = anchor;
    for (auto& line : m_lines) {
        // Each line's anchor points back to the box origin, and each block's anchor points to the
        // shared text anchor; with anchor x 150, a block at ownX 40 gets anchor x 110, so entire
        // rotations and scales turn every block about one point.
        line->SetAnchorX(p.left - line->Left());
        line->SetAnchorY(p.top - line->Top());
        const float lineY = line->Top() - p.top;
        for (auto& b : line->blocks) {
            b->SetAnchorX(anchor.x - b->ownX);
            b->SetAnchorY(anchor.y - lineY - b->ownY);
            b->RestoreOwnValues();
        }
    }
    m_layoutFinished = true;
}

// blocks gets one entry for every block: the number of body characters before it in the whole
// text. body and ruby get positions only for blocks from `from` onward, counted from 0. Ruby
// characters are spread over their block's body positions: two body characters under six ruby ones
// put the ruby at k, k+1/3, k+2/3 and so on.
CTextLayer::SRevealOrder CTextLayer::RevealOrder(int from) const {
    SRevealOrder order;
    int k = 0, before = 0;
    for (const auto& line : m_lines)
        for (const auto& b : line->blocks) {
            order.blocks.push_back(float(before));
            const int n = b->BodyCount();
            before += n;
            if (b->firstNumber < from) continue;
            for (int i = 0; i < n; ++i) order.body.push_back(float(k + i));
            const int r = int(b->rubyChars.size());
            for (int j = 0; j < r; ++j) order.ruby.push_back(float(k) + float(j) * float(n) / float(r));
            k += n;
        }
    return order;
}

// Every tween id started is added to ids so that it can later be finished, aborted or polled.
void CTextLayer::StartTweens(const TCharTweenList& list, int from, std::set<int>& ids) {
    if (list.empty()) return;
    const SRevealOrder order = RevealOrder(from);
    SRevealOrder shuffled = order;
    bool anyRandom = false;
    for (const auto& spec : list) anyRandom |= spec.randomDelay;
    // One Fisher-Yates shuffle using rand is shared by all random specs, so their delays stay in
    // step with each other while being out of reading order.
    if (anyRandom)
        for (auto* v : {&shuffled.body, &shuffled.ruby, &shuffled.blocks})
            for (size_t i = 1; i < v->size(); ++i) std::swap((*v)[i], (*v)[size_t(std::rand()) % (i + 1)]);
    for (const SCharTween& spec : list) {
        const SRevealOrder& o = spec.randomDelay ? shuffled : order;
        size_t bi = 0, ri = 0, ki = 0;
        for (const auto& line : m_lines)
            for (const auto& b : line->blocks) {
                // Indent spacers and blocks before `from` get no tweens.
                if (b->firstNumber < from || b->indent) continue;
                if (spec.entire) {
                    if (ki < o.blocks.size())
                        ids.insert(StartTween(*m_tweens, b, spec.property,
                                              OwnValue(OwnValues(*b), spec.property), spec, o.blocks[ki++]));
                    continue;
                }
                for (auto& c : b->body)
                    if (bi < o.body.size())
                        ids.insert(StartTween(*m_tweens, c, spec.property, OwnValue(*c, spec.property), spec,
                                              o.body[bi++]));
                for (auto& c : b->rubyChars)
                    if (ri < o.ruby.size())
                        ids.insert(StartTween(*m_tweens, c, spec.property, OwnValue(*c, spec.property), spec,
                                              o.ruby[ri++]));
            }
    }
}

// With continueReveal only characters numbered from m_revealed onward animate, so text already
// shown does not appear again.
void CTextLayer::StartReveal(const TCharTweenList& appear, bool continueReveal) {
    FinishLayout();
    const int from = continueReveal ? m_revealed : 0;
    StartTweens(appear, from, m_appearing);
    m_revealed = m_charCount;
}

// Blocks count when their first number lies in [from, to), and ruby replaces the body text. Each
// line is converted to UTF-8, and a space is put between lines only when both sides are non-space
// ASCII, so a wrapped English sentence keeps its word gap.
std::string CTextLayer::ReadingText(int from, int to) const {
    std::string out;
    for (const auto& line : m_lines) {
        std::string text;
        for (const auto& b : line->blocks)
            if (!b->indent && b->firstNumber >= from && b->firstNumber < to)
                text += b->ruby.empty() ? b->text : b->ruby;
        const std::string utf8 = EngineToUtf8(text, m_charset);
        if (utf8.empty()) continue;
        const auto last = static_cast<unsigned char>(out.empty() ? ' ' : out.back());
        const auto first = static_cast<unsigned char>(utf8.front());
        if (last != ' ' && last < 0x80 && first != ' ' && first < 0x80) out += ' ';
        out += utf8;
    }
    return out;
}

// Jumps every tween to its end and forgets all the ids, including those of disappearing lines.
void CTextLayer::FinishTweens() {
    auto& registry = *m_tweens;
    for (int id : m_appearing) registry.Finish(id);
    for (int id : m_disappearing) registry.Finish(id);
    m_appearing.clear();
    m_disappearing.clear();
}

void CTextLayer::FinishTweensAndRelayout() {
    FinishTweens();
    m_layoutFinished = false;
    FinishLayout();
}

// Done once the registry holds none of the recorded ids; an empty set counts as done.
bool CTextLayer::AppearDone() const {
    const auto& registry = *m_tweens;
    return std::none_of(m_appearing.begin(), m_appearing.end(), [&](int id) { return registry.Has(id); });
}

bool CTextLayer::DisappearDone() const {
    const auto& registry = *m_tweens;
    return std::none_of(m_disappearing.begin(), m_disappearing.end(),
                        [&](int id) { return registry.Has(id); });
}

// Any earlier attachment is removed from current and leaving lines first, so the glyph is held in
// at most one place.
void CTextLayer::AttachGlyph(std::shared_ptr<IDisplayObject> glyph) {
    for (auto* lines : {&m_lines, &m_leaving})
        for (auto& line : *lines) {
            line->attached.reset();
            for (auto& b : line->blocks) b->attached.reset();
        }
    m_glyph = std::move(glyph);
    if (!m_glyph) return;
    const CFontProperty& p = m_layout;
    const float bodyTop = float(p.rubySize) + p.spaceTop + p.spaceMiddle;
    COneLine& L = *m_lines[m_current];
    // On an empty line the glyph stands at the line origin.
    if (L.blocks.empty()) {
        L.attached = m_glyph;
        return;
    }
    FinishLine(L);
    // In vertical text only the line width is checked, not the glyph's.
    const bool fits = p.vertical ? L.width <= p.width : L.width + m_glyph->Width() <= p.width;
    if (fits) {
        COneBlock& last = *L.blocks.back();
        last.attached = m_glyph;
        last.attachedX = last.width;
        // bodyTop lines the glyph up with the body text instead of the ruby band.
        last.attachedY = bodyTop;
    } else {
        // Where the glyph would stand had it wrapped to the next line.
        COneBlock& first = *L.blocks.front();
        first.attached = m_glyph;
        // In the first block's space, -ownX is the start of the line and line height plus bodyTop
        // is the body top of the line below.
        first.attachedX = -first.ownX;
        first.attachedY = L.height - first.ownY + bodyTop;
    }
}

// Resets text state and indent stacks but keeps settings, tween ids and m_leaving, and ends with a
// fresh empty line before the OnTextRemoved hook.
void CTextLayer::RemoveText() {
    m_lines.clear();
    m_top = 0;
    m_charCount = 0;
    m_revealed = 0;
    m_indentX.clear();
    m_indentClose.clear();
    m_decorations.clear();
    m_glyph.reset();
    m_pullDown = false;
    NewLineObject();
    OnTextRemoved();
}

// Aborting leaves characters wherever their tweens had reached, and the leaving lines are dropped
// at once.
void CTextLayer::ClearNow() {
    auto& registry = *m_tweens;
    for (int id : m_appearing) registry.Abort(id);
    for (int id : m_disappearing) registry.Abort(id);
    m_appearing.clear();
    m_disappearing.clear();
    m_leaving.clear();
    RemoveText();
}

// Appear tweens are finished first so that disappearing starts from fully shown text. With no
// disappear tweens the text goes at once.
void CTextLayer::Clear(const TCharTweenList& disappear) {
    auto& registry = *m_tweens;
    for (int id : m_appearing) registry.Finish(id);
    m_appearing.clear();
    if (disappear.empty()) {
        ClearNow();
        return;
    }
    FinishLayout();
    StartTweens(disappear, 0, m_disappearing);
    // The old lines stay on screen until their disappear tweens end.
    for (auto& line : m_lines) {
        line->attached.reset();
        for (auto& b : line->blocks) b->attached.reset();
        m_leaving.push_back(line);
    }
    RemoveText();
}

// Composes the layer, line and block transforms exactly as drawing does; only body and ruby
// characters widen the rect, so decorations, the attached glyph and leaving lines are not counted.
void CTextLayer::ExtendBounds(TRectF& rect, const CMatrix2D& matrix, bool skipOwnTransform) {
    if (!m_layoutFinished) FinishLayout();
    CMatrix2D m = matrix;
    if (!skipOwnTransform) ApplyTransform(m);
    for (const auto& line : m_lines) {
        CMatrix2D lm = m;
        line->ApplyTransform(lm);
        for (const auto& b : line->blocks) {
            CMatrix2D bm = lm;
            b->ApplyTransform(bm);
            for (const auto& c : b->rubyChars) c->ExtendBounds(rect, bm, false);
            for (const auto& c : b->body) c->ExtendBounds(rect, bm, false);
        }
    }
}

void CTextLayer::OnPrepare(const CMatrix2D& world, float alpha, int) {
    // Leaving lines are released only once every disappear tween has ended.
    if (!m_leaving.empty() && DisappearDone()) {
        m_leaving.clear();
        m_disappearing.clear();
    }
    if (!m_layoutFinished) FinishLayout();
    for (auto& d : m_decorations) d->Prepare(world, alpha);
    for (auto& l : m_leaving) l->Prepare(world, alpha);
    for (auto& l : m_lines) l->Prepare(world, alpha);
}

void CTextLayer::OnDraw(const CMatrix2D& world, float alpha, int) {
    if (!m_layoutFinished) FinishLayout();
    // Decorations draw first, leaving lines next and current text last, so new text sits on top.
    for (auto& d : m_decorations) d->Draw(world, alpha);
    for (auto& l : m_leaving) l->Draw(world, alpha);
    for (auto& l : m_lines) l->Draw(world, alpha);
}

}  // namespace velmora
