/*
 * Keeps the message pages a player has seen and shows them again in one of two modes. AddPage
 * stores each page's script blocks, its bounds and the font styles open when it began, in SData
 * that clones share. A paged view draws one page at a time into a bound text layer through
 * OpenPaged, StepPage and ClosePaged. With nothing bound, the column view stacks all pages
 * vertically, and OnPrepare builds layers only for pages whose rectangles meet the screen. Rebuild
 * replays a page into a layer for both modes, and Sync saves and restores pages with their blocks
 * and fonts.
 */
#include "text/backlog.h"

#include <algorithm>

namespace velmora {

namespace {

// Returned by reference when no lists are set or a name is missing, so callers always get a valid
// list.
const CTextLayer::TCharTweenList kNoTweens;

// Whether the projections of two convex outlines onto the normals of a's
// edges overlap; with b's edges too this is the separating-axis test.
bool Overlap(const TPointF* a, size_t na, const TPointF* b, size_t nb) {
    for (size_t i = 0; i < na; ++i) {
        const TPointF& p = a[i];
        const TPointF& q = a[(i + 1) % na];
        // e.g. the edge (0,0) to (1,0) gives the normal (0,-1); one axis whose ranges do not meet
        // proves the outlines apart.
        const float nx = q.y - p.y, ny = p.x - q.x;
        float minA = 0, maxA = 0, minB = 0, maxB = 0;
        for (size_t j = 0; j < na; ++j) {
            const float d = a[j].x * nx + a[j].y * ny;
            minA = j ? std::min(minA, d) : d;
            maxA = j ? std::max(maxA, d) : d;
        }
        for (size_t j = 0; j < nb; ++j) {
            const float d = b[j].x * nx + b[j].y * ny;
            minB = j ? std::min(minB, d) : d;
            maxB = j ? std::max(maxB, d) : d;
        }
        // Ranges that only touch count as overlapping.
        if (maxA < minB || maxB < minA) return false;
    }
    return true;
}

}  // namespace

// ---- pages

bool CBackLog::CPage::Sync(CSerializer& s) {
    // Only bounds and annotation; CBackLog::Sync handles blocks and fonts separately.
    s.SyncFloat(0, left);
    s.SyncFloat(1, top);
    s.SyncFloat(2, right);
    s.SyncFloat(3, bottom);
    s.SyncString(4, annotation);
    return s.Failed();
}

// ---- the backlog

CBackLog::CBackLog(std::shared_ptr<CLinkableTextLayer> templateLayer, CVoicePlayer voice,
                   const CTweenLists* lists, CScreenSize screen)
    : m_data(std::make_shared<SData>()) {
    // The style for pages saved without fonts; with no template it stays default-constructed.
    if (templateLayer) m_data->defaultStyle = CFontProperty(templateLayer->Charset());
    m_data->templateLayer = std::move(templateLayer);
    m_data->voice = std::move(voice);
    m_data->lists = lists;
    m_data->screen = std::move(screen);
}

std::shared_ptr<IDisplayObject> CBackLog::Clone(bool copyProperties) const {
    // Built from this backlog's shared data, not from a copy of its pages.
    std::shared_ptr<CBackLog> copy(new CBackLog(m_data));
    if (copyProperties) copy->CopyPropertiesFrom(*this);
    // The column stays open where it was scrolled to; its pages are built
    // again as they come into view.
    if (!m_bound) {
        copy->m_first = m_first;
        copy->m_last = m_last;
        copy->m_scrollMax = m_scrollMax;
        copy->m_built = m_built;
    }
    return copy;
}

void CBackLog::AddPage(const std::vector<CScriptBlock>& blocks, const std::vector<CFontProperty>& startStack,
                       bool includeFont, const std::string& annotation, CTextLayer& text) {
    // Pages without any printed text are not recorded.
    if (std::none_of(blocks.begin(), blocks.end(),
                     [](const CScriptBlock& b) { return b.GetName() == "print"; }))
        return;
    std::vector<CPage>& pages = m_data->pages;
    if (pages.size() >= kMaxPages) {
        // The stored count never passes kMaxPages. Erasing shifts every index down one, e.g. a
        // shown range of 3 to 5 becomes 2 to 4, still the same pages.
        pages.erase(pages.begin());
        // The displayed range counts pages from the oldest.
        if (m_first > 0) --m_first;
        if (m_last > 0) --m_last;
    }
    CPage page;
    TRectF bounds;
    // The text's current bounds give the page's size in the column.
    text.ExtendBounds(bounds, CMatrix2D(), true);
    page.left = bounds.left;
    page.top = bounds.top;
    page.right = bounds.right;
    page.bottom = bounds.bottom;
    page.annotation = annotation;
    page.blocks = blocks;
    if (includeFont && !startStack.empty()) {
        // The top entry styles the first line; each /font that closes a
        // style opened before the page reaches one entry further down.
        size_t needed = 1;
        int open = 0;
        for (const CScriptBlock& block : blocks) {
            if (block.GetName() == "font") {
                ++open;
            } else if (block.GetName() == "/font") {
                if (open > 0)
                    --open;
                else
                    ++needed;
            }
        }
        // e.g. font, /font, /font needs 2: the first /font closes the page's own font, the second
        // closes one opened before. The last needed entries are kept, the top last.
        needed = std::min(needed, startStack.size());
        page.fonts.assign(startStack.end() - static_cast<std::ptrdiff_t>(needed), startStack.end());
    }
    pages.push_back(std::move(page));
}

void CBackLog::Clear() {
    // While a paged view is bound, nothing is removed from under it.
    if (m_bound) return;
    DropColumnPages();
    m_data->pages.clear();
}

// Starts from the saved stack, or the default style, so styles opened before the page still apply;
// topZero zeroes each style's top for the column, which places each layer with SetTop.
void CBackLog::Rebuild(const CPage& page, CLinkableTextLayer& layer, bool topZero) const {
    std::vector<CFontProperty> stack = page.fonts;
    if (stack.empty()) stack.push_back(m_data->defaultStyle);
    if (topZero)
        for (CFontProperty& style : stack) style.top = 0;
    layer.SetProperty(stack.back());
    bool inRuby = false;
    std::string rubyBase, rubyText;
    // An excluded font is pushed without being applied, so its /font still pops the matching
    // entry.
    const auto push = [&](const CScriptBlock& block, bool apply) {
        CFontProperty style = stack.back();
        style.SetAttributes(block.Attributes());
        stack.push_back(style);
        if (apply) layer.SetProperty(style);
    };
    const auto pop = [&] {
        // The bottom entry is never popped, so an extra /font cannot empty the stack.
        if (stack.size() < 2) return;
        stack.pop_back();
        layer.SetProperty(stack.back());
    };
    for (const CScriptBlock& block : page.blocks) {
        const std::string& name = block.GetName();
        if (name == "print") {
            // Inside ruby, printed text gathers as the base until /ruby adds it as one unit with
            // its reading.
            if (inRuby)
                rubyBase += block.Get("data");
            else
                layer.AddText(block.Get("data"), nullptr);
        } else if (name == "rt") {
            // With omitblankline set, the break is skipped when there are no lines or the last one
            // is empty.
            if (block.Has("omitblankline") && block.Get("omitblankline") != "0") {
                const auto& lines = layer.Lines();
                if (lines.empty() || lines.back()->Empty()) continue;
            }
            layer.NewLine();
            layer.SetSuppressProhibit();
        } else if (name == "font") {
            const bool exclude = block.Has("exclude_backlog") && block.Get("exclude_backlog") != "0";
            push(block, !exclude);
        } else if (name == "/font") {
            pop();
        } else if (name == "ruby") {
            // Nested ruby is ignored, as is a /ruby without an open ruby.
            if (inRuby) continue;
            inRuby = true;
            rubyBase.clear();
            rubyText = block.Get("text");
        } else if (name == "/ruby") {
            if (!inRuby) continue;
            layer.AddUnit(rubyBase, rubyText);
            inRuby = false;
        } else if (name == "voice") {
            push(block, true);
            CVoicePlayer voice = m_data->voice;
            // The lambda copies the player and the block, so a click later replays that voice.
            layer.BeginLink([voice, block] {
                if (voice) voice(block);
            });
        } else if (name == "/voice") {
            layer.EndLink();
            pop();
        }
    }
    layer.FinishLayout();
}

const CTextLayer::TCharTweenList& CBackLog::List(const char* name) const {
    if (!m_data->lists) return kNoTweens;
    auto it = m_data->lists->find(name);
    return it == m_data->lists->end() ? kNoTweens : it->second;
}

void CBackLog::ShowPage(int index, const char* appear) {
    // In paged mode m_first and m_last both name the page shown.
    m_first = m_last = index;
    Rebuild(m_data->pages[size_t(index)], *m_bound, false);
    m_bound->StartReveal(List(appear), true);
}

bool CBackLog::OpenPaged(std::shared_ptr<CLinkableTextLayer> layer) {
    // True when there is no layer or nothing to show; otherwise the column is dropped and the
    // newest page opens.
    if (!layer || m_data->pages.empty()) return true;
    DropColumnPages();
    m_bound = std::move(layer);
    m_bound->ClearNow();
    ShowPage(static_cast<int>(m_data->pages.size()) - 1, "backlog_down_in");
    return false;
}

bool CBackLog::StepPage(bool older, bool newer) {
    if (!m_bound) return true;
    // older wins when both are set; stepping past the oldest page changes nothing and returns
    // false.
    if (older) {
        if (m_first <= 0) return false;
        m_bound->Clear(List("backlog_down_out"));
        ShowPage(m_first - 1, "backlog_down_in");
        return false;
    }
    if (newer) {
        // e.g. with 5 pages, stepping newer from index 4 returns true and leaves the view.
        if (m_first + 1 >= static_cast<int>(m_data->pages.size())) return true;
        m_bound->Clear(List("backlog_up_out"));
        ShowPage(m_first + 1, "backlog_up_in");
    }
    return false;
}

void CBackLog::ClosePaged() {
    if (m_bound) {
        // The layer leaves with an outgoing animation before it is released.
        m_bound->Clear(List("backlog_up_out"));
        m_bound.reset();
    }
    DropColumnPages();
}

void CBackLog::DropColumnPages() {
    // m_first below 0 marks the column as not laid out; OnPrepare lays it out again.
    m_built.clear();
    m_first = m_last = -1;
    m_scrollMax = 0;
}

// ---- the column

void CBackLog::BuildColumnPage(int index) {
    // Each column page gets its own clone; a template that is not a CLinkableTextLayer builds
    // nothing for that page.
    auto layer = std::dynamic_pointer_cast<CLinkableTextLayer>(m_data->templateLayer->Clone(true));
    if (!layer) return;
    layer->ClearNow();
    Rebuild(m_data->pages[size_t(index)], *layer, true);
    layer->SetTop(m_data->pages[size_t(index)].offset);
    m_built[index] = std::move(layer);
}

void CBackLog::OpenColumn(float visibleHeight) {
    // e.g. top margin 10, middle 5: a page with bottom - top = 29 at 10 puts the next at 10 + 30 +
    // 5 = 45.
    float offset = m_data->marginTop;
    for (CPage& page : m_data->pages) {
        page.offset = offset;
        offset += (page.bottom - page.top + 1) + m_data->marginMiddle;
    }
    const float height = offset + m_data->marginBottom;
    // Only the newest page is built now; OnPrepare builds the others as they come into view.
    const int newest = static_cast<int>(m_data->pages.size()) - 1;
    m_first = m_last = newest;
    BuildColumnPage(newest);
    // The end of the column at the bottom of what can be seen.
    m_scrollMax = visibleHeight - height;
    // e.g. a view of 600 and a column of 1000 give -400, putting the newest page at the bottom.
    SetTop(m_scrollMax);
}

void CBackLog::ScrollBy(float dy) {
    // No scrolling while paged or before the column is laid out.
    if (m_bound || m_first < 0) return;
    // Top stays between 0 and m_scrollMax, whichever sign m_scrollMax has.
    const float low = std::min(m_scrollMax, 0.0f), high = std::max(m_scrollMax, 0.0f);
    SetTop(std::clamp(Top() + dy, low, high));
}

bool CBackLog::Visible(int index, const TPointF (&quad)[4]) const {
    const CPage& page = m_data->pages[size_t(index)];
    // The page's rectangle in column coordinates: its offset and height, with the saved left and
    // right.
    const float top = page.offset, bottom = page.offset + (page.bottom - page.top);
    const TPointF rect[4] = {{page.left, top}, {page.right, top}, {page.right, bottom}, {page.left, bottom}};
    // Testing both outlines' edges completes the separating-axis test for two convex quads.
    return Overlap(rect, 4, quad, 4) && Overlap(quad, 4, rect, 4);
}

void CBackLog::OnPrepare(const CMatrix2D& world, float alpha, int dirty) {
    (void)dirty;
    // Nothing to prepare in paged mode, without a template, or with no pages.
    if (m_bound || !m_data->templateLayer || m_data->pages.empty()) return;
    // The game screen in the backlog's own coordinates.
    const TPointF screen = m_data->screen ? m_data->screen() : TPointF{0, 0};
    CMatrix2D inverse;
    // When Invert returns true, nothing is prepared this frame.
    if (world.Invert(inverse)) return;
    // The screen's corners mapped into the backlog's space, possibly rotated or scaled, hence the
    // outline test.
    TPointF quad[4] = {inverse.Map(0, 0), inverse.Map(screen.x, 0), inverse.Map(screen.x, screen.y),
                       inverse.Map(0, screen.y)};
    // First frame after the column was dropped: lay it out with the screen's height in these
    // coordinates.
    if (m_first < 0) {
        float top = quad[0].y, bottom = quad[0].y;
        for (const TPointF& p : quad) {
            top = std::min(top, p.y);
            bottom = std::max(bottom, p.y);
        }
        const float before = Top();
        OpenColumn(bottom - top);
        // Moved this frame: the region moves with it.
        for (TPointF& p : quad) p.y -= Top() - before;
    }
    const int count = static_cast<int>(m_data->pages.size());
    // Pages may have been dropped since the last frame, so the indexes are clamped to the current
    // count.
    m_first = std::min(m_first, count - 1);
    m_last = std::min(std::max(m_last, m_first), count - 1);
    while (m_first < m_last && !Visible(m_first, quad)) m_built.erase(m_first++);
    while (m_last > m_first && !Visible(m_last, quad)) m_built.erase(m_last--);
    // After the ends are trimmed, an unseen first page means a jump, so the first visible page is
    // searched from the top; with none visible the range stays.
    if (!Visible(m_first, quad)) {
        for (int i = 0; i < count; ++i) {
            if (!Visible(i, quad)) continue;
            m_built.clear();
            m_first = m_last = i;
            break;
        }
    }
    while (m_first > 0 && Visible(m_first - 1, quad)) --m_first;
    while (m_last + 1 < count && Visible(m_last + 1, quad)) ++m_last;
    // Layers outside the grown range are released, so only visible pages stay built.
    for (auto it = m_built.begin(); it != m_built.end();)
        it = it->first < m_first || it->first > m_last ? m_built.erase(it) : std::next(it);
    for (int i = m_first; i <= m_last; ++i) {
        // BuildColumnPage may build nothing, so the lookup is repeated before preparing.
        if (!m_built.count(i)) BuildColumnPage(i);
        if (auto it = m_built.find(i); it != m_built.end()) it->second->Prepare(world, alpha);
    }
}

void CBackLog::OnDraw(const CMatrix2D& world, float alpha, int dirty) {
    (void)dirty;
    // Draws what OnPrepare left built; OpenPaged emptied m_built, so paged mode draws nothing
    // here.
    for (const auto& [index, layer] : m_built) layer->Draw(world, alpha);
}

// ---- saved form

bool CBackLog::Sync(CSerializer& s) {
    const bool reading = s.IsReading();
    // Read into a new list: a backlog that cannot be read whole stays as it was.
    std::vector<CPage> read;
    std::vector<CPage>& pages = reading ? read : m_data->pages;
    // The pages, then per page its blocks, then per page its fonts.
    if (!s.BeginObject(0)) return true;
    if (s.SyncList(pages, 4, [&s](CPage& page) { return s.SyncObject(0, page); })) return true;
    s.EndObject();
    if (s.BeginObject(1)) {
        for (CPage& page : pages)
            if (s.SyncList(page.blocks, 4, [&s](CScriptBlock& block) { return s.SyncObject(0, block); }))
                return true;
        s.EndObject();
    }
    if (s.BeginObject(2)) {
        for (CPage& page : pages)
            if (s.SyncList(page.fonts, 4, [&s](CFontProperty& font) { return s.SyncObject(0, font); }))
                return true;
        s.EndObject();
    }
    // Writing ends here. Reading replaces the pages only after every part has read without
    // failure, and any view is dropped so that no index refers to the old pages.
    if (!reading) return false;
    if (s.Failed()) return true;
    DropColumnPages();
    m_bound.reset();
    m_data->pages = std::move(pages);
    return false;
}

}  // namespace velmora
