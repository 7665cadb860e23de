// A node of the layer tree. Each node keeps two pages: the front page is on
// screen, the back page is what scripts edit, and a commit makes the back
// page the front one. Copies are made on first write. Children are named;
// their order (integer names numerically) is the drawing order.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "display/display_object.h"

namespace velmora {

class IGraphicsRenderer;

class CLayerSet : public ILayer, public std::enable_shared_from_this<CLayerSet> {
public:
    enum EKind { KIND_GROUP = 0, KIND_WRAPPER = 1, KIND_IMAGE = 2 };

    // Integer names (optional '-', decimal digits; the empty name too) compare
    // by value, others byte by byte with a proper prefix first.
    struct CChildOrder {
        bool operator()(const std::string& a, const std::string& b) const;
    };
    using TChildMap = std::map<std::string, std::shared_ptr<CLayerSet>, CChildOrder>;

    // The group's own display object: properties of the node, draws its children.
    class CPropertyHolder : public CDisplayObject {
    public:
        explicit CPropertyHolder(CLayerSet* node) : m_node(node) {}
        std::shared_ptr<IDisplayObject> Clone(bool copyProperties) const override;
        void OnPrepare(const CMatrix2D& world, float alpha, int dirtyBits) override;
        void OnDraw(const CMatrix2D& world, float alpha, int dirtyBits) override;
        void ExtendBounds(TRectF& rect, const CMatrix2D& matrix, bool skipOwnTransform) override;
        void AppendOutline(TPolygonList& polygons, const CMatrix2D& matrix, bool skipOwnTransform) override;

    private:
        CLayerSet* m_node;
    };

    // A group node.
    explicit CLayerSet(std::shared_ptr<IGraphicsRenderer> factory);
    // A wrapper node showing object, or an image node when object is null
    // (its layer is made by the renderer).
    CLayerSet(std::shared_ptr<IGraphicsRenderer> factory, std::shared_ptr<IDisplayObject> object);
    ~CLayerSet() override;

    // IDisplayObject: properties are read from the front page; an edit runs on
    // each page's own properties, so what it leaves alone stays as each page had it.
    std::shared_ptr<IDisplayObject> Clone(bool copyProperties) const override;
    void Prepare(const CMatrix2D& parentMatrix, float parentAlpha) override;
    void Draw(const CMatrix2D& parentMatrix, float parentAlpha) override;
    float Width() const override { return Front().Width(); }
    float Height() const override { return Front().Height(); }
    const SDisplayProperties& Properties() const override { return Front().Properties(); }
    void EditProperties(const TPropertyEdit& edit) override;
    int DirtyFlags() const override { return Front().DirtyFlags(); }
    void AddDirty(int bits) override;
    void ExtendBounds(TRectF& rect, const CMatrix2D& matrix, bool skipOwnTransform) override;
    void AppendOutline(TPolygonList& polygons, const CMatrix2D& matrix, bool skipOwnTransform) override;

    // ILayer: an image node forwards to its page layers; a group answers for
    // its intermediate target; a wrapper does nothing.
    std::shared_ptr<ISurface> Surface() const override;
    std::shared_ptr<ISurface> MaskSurface() const override;
    int ColorKey() const override;
    std::pair<int, int> MaskTransition() const override;
    int ClickableThreshold() const override;
    bool Draggable() const override;
    TRectF DragArea() const override;
    TLayerEventHandler EventHandler(int type) const override;
    bool EventFlag(int type) const override;
    void SetSurface(std::shared_ptr<ISurface> surface) override;
    void SetMaskSurface(std::shared_ptr<ISurface> surface) override;
    void SetColorKey(int rgb) override;
    void SetMaskTransition(int vague, int step) override;
    void SetClickableThreshold(int threshold) override;
    void SetDraggable(bool draggable) override;
    void SetDragArea(const TRectF& area) override;
    void SetEventHandler(int type, TLayerEventHandler handler) override;
    void SetEventFlag(int type, bool flag) override;
    void BeginDrag() override;

    void PrepareBack(const CMatrix2D& matrix, float alpha);
    void DrawBack(const CMatrix2D& matrix, float alpha);
    EKind Kind() const { return m_kind; }
    const std::shared_ptr<IDisplayObject>& FrontObject() const { return m_objects[m_frontObject]; }
    const std::shared_ptr<IDisplayObject>& BackObject() const { return m_objects[m_backObject]; }
    // The back-page object, copied from the front first while they are shared.
    std::shared_ptr<IDisplayObject> EditableObject();
    std::shared_ptr<CLayerSet> FindChild(const std::string& path) const;
    const TChildMap& FrontChildren() const { return m_children[m_frontChildren]; }
    const TChildMap& BackChildren() const { return m_children[m_backChildren]; }
    virtual bool AnyChildChanged(bool backPage) const;
    // Inserts, replaces or (node empty) removes; missing groups on the way are made.
    void SetChild(const std::string& path, std::shared_ptr<CLayerSet> node);
    void SetIntermediateRender(bool on);
    bool IntermediateRender() const { return m_targets[0] != nullptr; }
    void ExtendBoundsBack(TRectF& rect, const CMatrix2D& matrix, bool skip);
    void AppendOutlineBack(TPolygonList& polygons, const CMatrix2D& matrix, bool skip);
    // The back page becomes the front page, recursively.
    void Commit();
    void PrepareChildren(const CMatrix2D& matrix, float alpha);
    void DrawChildren(const CMatrix2D& matrix, float alpha);
    void ExtendBoundsChildren(TRectF& rect, const CMatrix2D& matrix);
    void AppendOutlineChildren(TPolygonList& polygons, const CMatrix2D& matrix);

    // True while pages share one object and one child map.
    bool PagesShared() const { return m_frontObject == m_backObject && m_frontChildren == m_backChildren; }
    // Stale flags of the intermediate targets: bit 0 front page, bit 1 back page.
    int StaleTargets() const { return m_stale; }

protected:
    // Makes an empty group of the node's own class.
    virtual std::shared_ptr<CLayerSet> NewGroup() const;
    // Whether the back object may be edited in place (set by script nodes).
    virtual bool EditFrontDirectly() const { return false; }
    const std::shared_ptr<IGraphicsRenderer>& Factory() const { return m_factory; }
    // The page layers of an image node (both the same while shared).
    ILayer* FrontLayer() const;
    ILayer* BackLayer() const;

private:
    IDisplayObject& Front() const { return *m_objects[m_frontObject]; }
    template <typename F>
    void ForEachPageObject(F&& f);
    template <typename F>
    void ForEachPageLayer(F&& f);
    TChildMap& BackMapPrivate();
    void MarkTargetsStale() { m_stale = 3; }
    int PageIndex() const { return m_backPass ? 1 : 0; }
    // Draws the current page's children into its intermediate target when
    // needed, then the target through the target layer.
    void DrawThroughTarget(const CMatrix2D& matrix, float alpha);

    EKind m_kind;
    std::shared_ptr<IGraphicsRenderer> m_factory;
    std::shared_ptr<IDisplayObject> m_objects[2];
    TChildMap m_children[2];
    int m_frontObject = 0, m_backObject = 0, m_frontChildren = 0, m_backChildren = 0;
    // Intermediate rendering: [0] front page, [1] back page.
    std::shared_ptr<ISurface> m_targets[2];
    std::shared_ptr<ISurface> m_targetMask;
    std::shared_ptr<ILayer> m_targetLayer;
    int m_stale = 0;
    bool m_backPass = false;
};

}  // namespace velmora
