/*
 * Keeps a tree of named display nodes in two pages: a front page that Prepare and Draw show, and a
 * back page that edits go to. Each node holds its display object and its children map in two
 * slots. Unless EditFrontDirectly holds, the first edit copies the front slot into the other one,
 * and Commit makes the back page the front. A group's object is a CPropertyHolder that hands
 * prepare, draw, bounds and outline work to the node's children. It picks the page from
 * m_backPass, which the entry points set around each call.
 */
#include "display/layer_set.h"

#include <cctype>

#include "display/renderer.h"
#include "graphics/surface.h"

namespace velmora {

namespace {

// Accepts an optional minus followed only by digits. The empty string and a lone "-" also pass,
// and both count as zero in the comparison below.
bool IsIntegerName(const std::string& s) {
    size_t i = !s.empty() && s[0] == '-' ? 1 : 0;
    for (; i < s.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
    return true;
}

// Compares two integer names by value without converting (names may be long).
int CompareIntegerNames(const std::string& a, const std::string& b) {
    // Strips the sign and leading zeros, so "-007" becomes "7" with negative set; an empty
    // remainder means zero.
    auto split = [](const std::string& s, bool& negative) {
        size_t i = !s.empty() && s[0] == '-' ? 1 : 0;
        negative = i == 1;
        while (i < s.size() && s[i] == '0') ++i;
        return s.substr(i);
    };
    bool negA, negB;
    const std::string ma = split(a, negA), mb = split(b, negB);
    if (ma.empty()) negA = false;  // -0 is 0
    if (mb.empty()) negB = false;
    if (negA != negB) return negA ? -1 : 1;
    // A longer magnitude is larger, and equal lengths compare digit by digit. For "-7" against
    // "-12", lengths 1 and 2 give -1, which is negated to 1, so -7 sorts after -12.
    int c = ma.size() != mb.size() ? (ma.size() < mb.size() ? -1 : 1) : ma.compare(mb);
    if (c != 0) c = c < 0 ? -1 : 1;
    return negA ? -c : c;
}

}  // namespace

// Integer names sort by value ("2" before "10", "-3" before "1"), and every other pair sorts by
// plain string order. Equal values fall back to string order, so "01" sorts before "1".
bool CLayerSet::CChildOrder::operator()(const std::string& a, const std::string& b) const {
    if (IsIntegerName(a) && IsIntegerName(b)) {
        const int c = CompareIntegerNames(a, b);
        if (c != 0) return c < 0;
        // Equal values with different spellings ("01", "1") stay distinct.
    }
    return a < b;
}

// ---- the group's property object ----

std::shared_ptr<IDisplayObject> CLayerSet::CPropertyHolder::Clone(bool copyProperties) const {
    auto copy = std::make_shared<CPropertyHolder>(m_node);
    if (copyProperties) copy->CopyPropertiesFrom(*this);
    return copy;
}

// The node's m_backPass, set by whichever entry point started this call, decides which children
// map is used.
void CLayerSet::CPropertyHolder::OnPrepare(const CMatrix2D& world, float alpha, int) {
    m_node->PrepareChildren(world, alpha);
}

void CLayerSet::CPropertyHolder::OnDraw(const CMatrix2D& world, float alpha, int) {
    m_node->DrawChildren(world, alpha);
}

void CLayerSet::CPropertyHolder::ExtendBounds(TRectF& rect, const CMatrix2D& matrix, bool skipOwnTransform) {
    CMatrix2D m = matrix;
    // The children are called with skip false, so each adds its own transform on top of this one.
    if (!skipOwnTransform) ApplyTransform(m);
    m_node->ExtendBoundsChildren(rect, m);
}

void CLayerSet::CPropertyHolder::AppendOutline(TPolygonList& polygons, const CMatrix2D& matrix,
                                               bool skipOwnTransform) {
    CMatrix2D m = matrix;
    if (!skipOwnTransform) ApplyTransform(m);
    m_node->AppendOutlineChildren(polygons, m);
}

// ---- construction ----

CLayerSet::CLayerSet(std::shared_ptr<IGraphicsRenderer> factory)
    : m_kind(KIND_GROUP), m_factory(std::move(factory)) {
    m_objects[0] = std::make_shared<CPropertyHolder>(this);
}

CLayerSet::CLayerSet(std::shared_ptr<IGraphicsRenderer> factory, std::shared_ptr<IDisplayObject> object)
    : m_kind(object ? KIND_WRAPPER : KIND_IMAGE), m_factory(std::move(factory)) {
    if (object) {
        m_objects[0] = std::move(object);
    } else if (m_factory) {
        m_objects[0] = m_factory->CreateLayer();
    }
    // Without a renderer an image node still needs an object to hold properties.
    if (!m_objects[0]) {
        m_kind = KIND_GROUP;
        m_objects[0] = std::make_shared<CPropertyHolder>(this);
    }
}

CLayerSet::~CLayerSet() = default;

std::shared_ptr<CLayerSet> CLayerSet::NewGroup() const {
    return std::make_shared<CLayerSet>(m_factory);
}

// The clone is a new empty group on the same renderer, whatever this node's kind. Children are not
// copied, and copyProperties takes the front object's properties.
std::shared_ptr<IDisplayObject> CLayerSet::Clone(bool copyProperties) const {
    std::shared_ptr<CLayerSet> node = NewGroup();
    if (copyProperties) node->SetProperties(Front().Properties());
    return node;
}

// ---- display-object forwarding ----

template <typename F>
void CLayerSet::ForEachPageObject(F&& f) {
    // The back object gets the call only when it is a separate, present copy, so a shared object
    // is edited once.
    f(*m_objects[m_frontObject]);
    if (m_backObject != m_frontObject && m_objects[m_backObject]) f(*m_objects[m_backObject]);
}

void CLayerSet::EditProperties(const TPropertyEdit& edit) {
    ForEachPageObject([&](IDisplayObject& o) { o.EditProperties(edit); });
}

void CLayerSet::AddDirty(int bits) {
    ForEachPageObject([&](IDisplayObject& o) { o.AddDirty(bits); });
}

void CLayerSet::Prepare(const CMatrix2D& m, float a) {
    // For a group, the front object's holder reads m_backPass to choose the children. The old
    // value is restored so an outer pass through this node keeps its own page.
    const bool saved = m_backPass;
    m_backPass = false;
    Front().Prepare(m, a);
    m_backPass = saved;
}

void CLayerSet::Draw(const CMatrix2D& m, float a) {
    const bool saved = m_backPass;
    m_backPass = false;
    Front().Draw(m, a);
    m_backPass = saved;
}

void CLayerSet::PrepareBack(const CMatrix2D& m, float a) {
    const bool saved = m_backPass;
    m_backPass = true;
    BackObject()->Prepare(m, a);
    m_backPass = saved;
}

void CLayerSet::DrawBack(const CMatrix2D& m, float a) {
    const bool saved = m_backPass;
    m_backPass = true;
    BackObject()->Draw(m, a);
    m_backPass = saved;
}

void CLayerSet::ExtendBounds(TRectF& rect, const CMatrix2D& matrix, bool skip) {
    const bool saved = m_backPass;
    m_backPass = false;
    Front().ExtendBounds(rect, matrix, skip);
    m_backPass = saved;
}

void CLayerSet::AppendOutline(TPolygonList& polygons, const CMatrix2D& matrix, bool skip) {
    const bool saved = m_backPass;
    m_backPass = false;
    Front().AppendOutline(polygons, matrix, skip);
    m_backPass = saved;
}

void CLayerSet::ExtendBoundsBack(TRectF& rect, const CMatrix2D& matrix, bool skip) {
    const bool saved = m_backPass;
    m_backPass = true;
    BackObject()->ExtendBounds(rect, matrix, skip);
    m_backPass = saved;
}

void CLayerSet::AppendOutlineBack(TPolygonList& polygons, const CMatrix2D& matrix, bool skip) {
    const bool saved = m_backPass;
    m_backPass = true;
    BackObject()->AppendOutline(polygons, matrix, skip);
    m_backPass = saved;
}

// ---- layer forwarding ----

ILayer* CLayerSet::FrontLayer() const {
    // Only image nodes expose a layer. For groups and wrappers, the getters below return defaults
    // and the setters do nothing.
    return m_kind == KIND_IMAGE ? dynamic_cast<ILayer*>(m_objects[m_frontObject].get()) : nullptr;
}

ILayer* CLayerSet::BackLayer() const {
    return m_kind == KIND_IMAGE ? dynamic_cast<ILayer*>(m_objects[m_backObject].get()) : nullptr;
}

template <typename F>
void CLayerSet::ForEachPageLayer(F&& f) {
    ILayer* front = FrontLayer();
    ILayer* back = BackLayer();
    if (front) f(*front);
    // When both pages share one layer, the setting is applied once.
    if (back && back != front) f(*back);
}

std::shared_ptr<ISurface> CLayerSet::Surface() const {
    // A group reports its front render target, which is null unless intermediate rendering is on.
    if (m_kind == KIND_GROUP) return m_targets[0];
    ILayer* l = FrontLayer();
    return l ? l->Surface() : nullptr;
}

std::shared_ptr<ISurface> CLayerSet::MaskSurface() const {
    if (m_kind == KIND_GROUP) return m_targets[0] ? m_targetMask : nullptr;
    ILayer* l = FrontLayer();
    return l ? l->MaskSurface() : nullptr;
}

int CLayerSet::ColorKey() const {
    ILayer* l = FrontLayer();
    return l ? l->ColorKey() : 0;
}
std::pair<int, int> CLayerSet::MaskTransition() const {
    ILayer* l = FrontLayer();
    return l ? l->MaskTransition() : std::pair<int, int>(0, 0);
}
int CLayerSet::ClickableThreshold() const {
    ILayer* l = FrontLayer();
    return l ? l->ClickableThreshold() : 0;
}
bool CLayerSet::Draggable() const {
    ILayer* l = FrontLayer();
    return l && l->Draggable();
}
TRectF CLayerSet::DragArea() const {
    ILayer* l = FrontLayer();
    return l ? l->DragArea() : TRectF();
}
TLayerEventHandler CLayerSet::EventHandler(int type) const {
    ILayer* l = FrontLayer();
    return l ? l->EventHandler(type) : TLayerEventHandler();
}
bool CLayerSet::EventFlag(int type) const {
    ILayer* l = FrontLayer();
    return l && l->EventFlag(type);
}

void CLayerSet::SetSurface(std::shared_ptr<ISurface> surface) {
    ForEachPageLayer([&](ILayer& l) { l.SetSurface(surface); });
}

void CLayerSet::SetMaskSurface(std::shared_ptr<ISurface> surface) {
    // A group's mask belongs to its render target. It is ignored while there are no targets;
    // otherwise it is stored and the targets are marked stale.
    if (m_kind == KIND_GROUP) {
        if (!m_targets[0]) return;
        m_targetMask = std::move(surface);
        MarkTargetsStale();
        return;
    }
    ForEachPageLayer([&](ILayer& l) { l.SetMaskSurface(surface); });
}

void CLayerSet::SetColorKey(int rgb) {
    ForEachPageLayer([&](ILayer& l) { l.SetColorKey(rgb); });
}
void CLayerSet::SetMaskTransition(int vague, int step) {
    ForEachPageLayer([&](ILayer& l) { l.SetMaskTransition(vague, step); });
}
void CLayerSet::SetClickableThreshold(int threshold) {
    ForEachPageLayer([&](ILayer& l) { l.SetClickableThreshold(threshold); });
}
void CLayerSet::SetDraggable(bool draggable) {
    ForEachPageLayer([&](ILayer& l) { l.SetDraggable(draggable); });
}
void CLayerSet::SetDragArea(const TRectF& area) {
    ForEachPageLayer([&](ILayer& l) { l.SetDragArea(area); });
}
void CLayerSet::SetEventHandler(int type, TLayerEventHandler handler) {
    ForEachPageLayer([&](ILayer& l) { l.SetEventHandler(type, handler); });
}
void CLayerSet::SetEventFlag(int type, bool flag) {
    ForEachPageLayer([&](ILayer& l) { l.SetEventFlag(type, flag); });
}
// The layer on screen follows the pointer; its dragin handler runs once.
void CLayerSet::BeginDrag() {
    if (ILayer* front = FrontLayer()) front->BeginDrag();
}

// ---- pages and children ----

std::shared_ptr<IDisplayObject> CLayerSet::EditableObject() {
    // When both pages still share one object, a property copy of the front goes into the other
    // slot and becomes the back. Later calls reuse that copy until Commit.
    if (EditFrontDirectly()) return m_objects[m_frontObject];
    if (m_backObject == m_frontObject) {
        const int other = 1 - m_frontObject;
        m_objects[other] = Front().Clone(true);
        m_backObject = other;
    }
    return m_objects[m_backObject];
}

std::shared_ptr<CLayerSet> CLayerSet::FindChild(const std::string& path) const {
    // Resolves a dotted path on the back page. "a.b" finds child a here, then b among a's own back
    // children. A missing segment, or a non-group in the middle, gives null.
    const size_t dot = path.find('.');
    const TChildMap& map = BackChildren();
    auto it = map.find(dot == std::string::npos ? path : path.substr(0, dot));
    if (it == map.end()) return nullptr;
    if (dot == std::string::npos) return it->second;
    if (it->second->Kind() != KIND_GROUP) return nullptr;
    return it->second->FindChild(path.substr(dot + 1));
}

CLayerSet::TChildMap& CLayerSet::BackMapPrivate() {
    // The first map change after Commit copies the front map into the other slot. Only the node
    // pointers are copied, and each child keeps its own pages.
    if (m_backChildren == m_frontChildren) {
        const int other = 1 - m_frontChildren;
        m_children[other] = m_children[m_frontChildren];
        m_backChildren = other;
    }
    return m_children[m_backChildren];
}

// Walks a dotted path into existing groups and creates a missing group only when a node is being
// set. Removing through a missing group, or passing through a non-group, does nothing. For "a.b"
// with no a, a new group a is added and b is set inside it.
void CLayerSet::SetChild(const std::string& path, std::shared_ptr<CLayerSet> node) {
    const size_t dot = path.find('.');
    if (dot != std::string::npos) {
        const std::string name = path.substr(0, dot);
        const TChildMap& back = BackChildren();
        auto it = back.find(name);
        std::shared_ptr<CLayerSet> child;
        if (it != back.end()) {
            if (it->second->Kind() != KIND_GROUP) return;
            child = it->second;
        } else {
            if (!node) return;
            child = NewGroup();
            BackMapPrivate()[name] = child;
        }
        // The change lands in the child's own back page, so this node's map is not copied for it.
        child->SetChild(path.substr(dot + 1), std::move(node));
    } else {
        TChildMap& map = BackMapPrivate();
        if (node)
            map[path] = std::move(node);
        else
            map.erase(path);
    }
    if (IntermediateRender()) MarkTargetsStale();
}

// Checks the chosen page's objects for dirty flags through all descendants and stops at the first
// one found.
bool CLayerSet::AnyChildChanged(bool backPage) const {
    for (const auto& [name, child] : backPage ? BackChildren() : FrontChildren()) {
        const auto& object = backPage ? child->BackObject() : child->FrontObject();
        if (object->DirtyFlags() != 0 || child->AnyChildChanged(backPage)) return true;
    }
    return false;
}

void CLayerSet::SetIntermediateRender(bool on) {
    if (!on) {
        m_targets[0].reset();
        m_targets[1].reset();
        m_targetLayer.reset();
        m_stale = 0;
        return;
    }
    // Only groups with a renderer get targets, and calling this again while it is on keeps the
    // existing ones.
    if (m_kind != KIND_GROUP || m_targets[0] || !m_factory) return;
    for (auto& target : m_targets) {
        target = m_factory->CreateSurface();
        // Each target is the renderer's full size. Create returning nonzero counts as failure;
        // both targets are then dropped, and the group draws its children directly.
        if (!target || target->Create(m_factory->Width(), m_factory->Height(), ISurface::PIXEL_BITS_32,
                                      ISurface::FLAG_RENDER_TARGET)) {
            m_targets[0].reset();
            m_targets[1].reset();
            return;
        }
    }
    MarkTargetsStale();
}

void CLayerSet::Commit() {
    // Children commit first, from the back map, and the pages are compared before they merge.
    for (const auto& [name, child] : BackChildren()) child->Commit();
    const bool diverged = !PagesShared();
    // A separate front copy is dropped, and both indices then point at the former back slot, so
    // the pages share again until the next edit.
    if (m_frontObject != m_backObject) m_objects[m_frontObject].reset();
    if (m_frontChildren != m_backChildren) m_children[m_frontChildren].clear();
    m_frontObject = m_backObject;
    m_frontChildren = m_backChildren;
    if (IntermediateRender()) {
        // The back page's target is now the front one; the old front target
        // serves the back page until it is drawn again.
        std::swap(m_targets[0], m_targets[1]);
        // The target now serving the back page holds the old front's drawing, so it is redrawn
        // when any page was stale or the pages had differed.
        if (m_stale || diverged) MarkTargetsStale();
    }
}

void CLayerSet::PrepareChildren(const CMatrix2D& matrix, float alpha) {
    // Visits children in reverse of DrawChildren's order, so the child drawn on top is prepared
    // first.
    const TChildMap& map = m_backPass ? BackChildren() : FrontChildren();
    for (auto it = map.rbegin(); it != map.rend(); ++it) {
        if (m_backPass)
            it->second->PrepareBack(matrix, alpha);
        else
            it->second->Prepare(matrix, alpha);
    }
}

void CLayerSet::DrawChildren(const CMatrix2D& matrix, float alpha) {
    if (m_targets[PageIndex()]) {
        DrawThroughTarget(matrix, alpha);
        return;
    }
    for (const auto& [name, child] : m_backPass ? BackChildren() : FrontChildren()) {
        if (m_backPass)
            child->DrawBack(matrix, alpha);
        else
            child->Draw(matrix, alpha);
    }
}

// Redraws the cached target only when its page is marked stale or some child on that page is
// dirty. It then draws the target through one layer with the group's matrix and alpha.
void CLayerSet::DrawThroughTarget(const CMatrix2D& matrix, float alpha) {
    const int page = PageIndex();
    const std::shared_ptr<ISurface> target = m_targets[page];
    const bool rebuild = (m_stale & (1 << page)) || AnyChildChanged(m_backPass);
    if (rebuild) {
        // Children are drawn in the group's own coordinates; the group's
        // transform and opacity apply when the target itself is drawn.
        const std::shared_ptr<ISurface> previous = m_factory->RenderTarget();
        // The renderer's current target and clear state are saved here and restored after the
        // redraw, so the outer drawing resumes unchanged.
        const int pending = m_factory->ClearPending();
        m_factory->SetRenderTarget(target);
        // Clear pending is set so the target starts blank. If it is still set after the children
        // draw, nothing cleared the target, and it is cleared by hand so no old pixels remain.
        m_factory->SetClearPending(1);
        for (const auto& [name, child] : m_backPass ? BackChildren() : FrontChildren()) {
            if (m_backPass)
                child->DrawBack(CMatrix2D(), 1.0f);
            else
                child->Draw(CMatrix2D(), 1.0f);
        }
        if (m_factory->ClearPending()) {
            target->Lock();
            target->Clear();
            target->Unlock();
        }
        m_factory->SetRenderTarget(previous);
        m_factory->SetClearPending(pending);
        // Only this page's stale bit is cleared; the other page keeps its own.
        m_stale &= ~(1 << page);
    }
    // The drawing layer is made on first use; if the renderer makes none, nothing is drawn.
    if (!m_targetLayer) m_targetLayer = m_factory->CreateLayer();
    if (!m_targetLayer) return;
    // The surface is set before the mask, and each only when it changed. Because the mask check
    // comes after, a mask dropped by a new surface is set again.
    if (m_targetLayer->Surface() != target) m_targetLayer->SetSurface(target);
    if (m_targetLayer->MaskSurface() != m_targetMask) m_targetLayer->SetMaskSurface(m_targetMask);
    // The surface object is the same after a redraw, so DIRTY_CONTENT is what tells the layer its
    // pixels changed.
    if (rebuild) m_targetLayer->AddDirty(DIRTY_CONTENT);
    m_targetLayer->Draw(matrix, alpha);
}

void CLayerSet::ExtendBoundsChildren(TRectF& rect, const CMatrix2D& matrix) {
    for (const auto& [name, child] : m_backPass ? BackChildren() : FrontChildren()) {
        if (m_backPass)
            child->ExtendBoundsBack(rect, matrix, false);
        else
            child->ExtendBounds(rect, matrix, false);
    }
}

void CLayerSet::AppendOutlineChildren(TPolygonList& polygons, const CMatrix2D& matrix) {
    for (const auto& [name, child] : m_backPass ? BackChildren() : FrontChildren()) {
        if (m_backPass)
            child->AppendOutlineBack(polygons, matrix, false);
        else
            child->AppendOutline(polygons, matrix, false);
    }
}

}  // namespace velmora
