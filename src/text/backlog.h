// The backlog: the pages of story text the player has read, kept as the
// text tags that made them and rebuilt into a text layer when shown again,
// either page by page inside a message layer or as a scrollable column of
// pages when the backlog itself is bound into the layer tree. Text between
// voice and /voice becomes a link that plays the voice again.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/script_block.h"
#include "core/serializer.h"
#include "display/display_object.h"
#include "text/font_property.h"
#include "text/linkable_text_layer.h"

namespace velmora {

class CBackLog : public CDisplayObject, public ISyncable {
public:
    // At most this many pages are kept; the oldest goes first.
    static constexpr size_t kMaxPages = 101;

    class CPage : public ISyncable {
    public:
        bool Sync(CSerializer& serializer) override;

        // The bounds of the text when the page was recorded.
        float left = 0, top = 0, right = 0, bottom = 0;
        std::string annotation;
        // Where the page lies in the column.
        float offset = 0;
        // The text tags that made the page and the font entries its first
        // line needs (bottom of the stack first).
        std::vector<CScriptBlock> blocks;
        std::vector<CFontProperty> fonts;
    };

    // Plays a voice again from its recorded tag.
    using CVoicePlayer = std::function<void(const CScriptBlock& voice)>;
    // The tween lists by name (backlog_down_in, ...), owned by the caller.
    using CTweenLists = std::map<std::string, CTextLayer::TCharTweenList>;
    // The game screen (the visible region of a bound backlog), in game pixels.
    using CScreenSize = std::function<TPointF()>;

    // templateLayer: a message text layer whose properties column pages
    // copy; defaultStyle: what a page without font entries starts with.
    CBackLog(std::shared_ptr<CLinkableTextLayer> templateLayer, CVoicePlayer voice, const CTweenLists* lists,
             CScreenSize screen);

    // A page ended (rp): keeps it when it has text. includeFont keeps the
    // start-of-page font entries that the page's blocks reach.
    void AddPage(const std::vector<CScriptBlock>& blocks, const std::vector<CFontProperty>& startStack,
                 bool includeFont, const std::string& annotation, CTextLayer& text);
    // Deletes every page, unless the backlog is shown page by page.
    void Clear();
    const CPage& Page(size_t index) const { return m_data->pages[index]; }
    size_t PageCount() const { return m_data->pages.size(); }
    void SetDefaultStyle(const CFontProperty& style) { m_data->defaultStyle = style; }

    // Builds a page's text into layer: its font entries (with top 0 when
    // topZero is set) or the default style, then its tags in order.
    void Rebuild(const CPage& page, CLinkableTextLayer& layer, bool topZero) const;

    // Page mode: shows the newest page in layer; true when there is no
    // layer or no page.
    bool OpenPaged(std::shared_ptr<CLinkableTextLayer> layer);
    // Steps to an older or a newer page; true when the backlog should close.
    bool StepPage(bool older, bool newer);
    // Leaves page mode, or drops the column's built pages.
    void ClosePaged();

    // The displayed range (-1, -1 while closed) and the column's scroll.
    int FirstShown() const { return m_first; }
    int LastShown() const { return m_last; }
    float ScrollMax() const { return m_scrollMax; }
    // Moves an open column by dy, between the newest page at the bottom of
    // the screen and the oldest at the top.
    void ScrollBy(float dy);
    void SetMarginTop(float v) { m_data->marginTop = v; }
    void SetMarginMiddle(float v) { m_data->marginMiddle = v; }
    void SetMarginBottom(float v) { m_data->marginBottom = v; }

    // A copy made by the layer tree's pages: it shares the pages and
    // settings, starts from this one's displayed range and keeps its own.
    std::shared_ptr<IDisplayObject> Clone(bool copyProperties) const override;
    void OnPrepare(const CMatrix2D& world, float alpha, int dirty) override;
    void OnDraw(const CMatrix2D& world, float alpha, int dirty) override;

    // The pages with their tags and font entries.
    bool Sync(CSerializer& serializer) override;

private:
    struct SData {
        std::shared_ptr<CLinkableTextLayer> templateLayer;
        CVoicePlayer voice;
        const CTweenLists* lists = nullptr;
        CScreenSize screen;
        CFontProperty defaultStyle;
        std::vector<CPage> pages;
        float marginTop = 0, marginMiddle = 0, marginBottom = 0;
    };

    explicit CBackLog(std::shared_ptr<SData> data) : m_data(std::move(data)) {}
    const CTextLayer::TCharTweenList& List(const char* name) const;
    void ShowPage(int index, const char* appear);
    // Column mode: lays the column out and shows the newest page.
    void OpenColumn(float visibleHeight);
    void BuildColumnPage(int index);
    // Whether a page's column bounds meet the visible quadrilateral.
    bool Visible(int index, const TPointF (&quad)[4]) const;
    void DropColumnPages();

    std::shared_ptr<SData> m_data;
    int m_first = -1, m_last = -1;
    float m_scrollMax = 0;
    // Page mode: the message layer the pages show in.
    std::shared_ptr<CLinkableTextLayer> m_bound;
    // Column mode: the text layers built for the displayed range.
    std::map<int, std::shared_ptr<CLinkableTextLayer>> m_built;
};

}  // namespace velmora
