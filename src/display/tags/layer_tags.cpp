// lyc, lydel, animedel, lyrename, lyprop, lyedit, lysave, lydrag, uidel,
// flip and trans. Scene changes go to the back page; flip and trans show them.
#include "display/tags/layer_tags.h"

#include <filesystem>
#include <fstream>

#include "core/charset.h"
#include "core/dynamic_variables.h"
#include "core/ini.h"
#include "core/native_path.h"
#include "display/layer_properties.h"
#include "display/stage.h"
#include "display/tags/tag_target.h"
#include "graphics/png.h"
#include "graphics/renderer.h"
#include "graphics/surface.h"
#include "graphics/surface_manager.h"
#include "script/velmora.h"

namespace velmora {

// Called at the end of RegisterLayerTags, so the tween tags are registered in the same pass as the
// layer tags.
void RegisterTweenTags(CVelmora& engine);

namespace {

// A blank image of the given size filled with a colour: without alpha for a
// six-digit colour, with alpha otherwise. Null when the size is refused.
std::shared_ptr<ISurface> BlankImage(IGraphicsRenderer& renderer, const CScriptBlock& tag) {
    const std::string& color = tag.Get("color");
    std::shared_ptr<ISurface> image = renderer.CreateSurface();
    // A nonzero result from Create counts as a refusal, and the new surface is then dropped
    // without being filled.
    if (!image ||
        image->Create(CIni::ToInteger(tag.Get("width")), CIni::ToInteger(tag.Get("height")),
                      IsSixDigitColor(color) ? ISurface::PIXEL_BITS_24 : ISurface::PIXEL_BITS_32, 0))
        return nullptr;
    image->Lock();
    image->Fill(ParseColor(color));
    image->OnPixelsWritten();
    image->Unlock();
    return image;
}

// The node gives the image back to the surface cache when it goes.
void HoldSurface(CVelmoraLayer& node, const char* role, const std::shared_ptr<CSurfaceManager>& surfaces,
                 std::shared_ptr<ISurface> surface) {
    // The hold is an empty shared_ptr whose deleter runs when the node drops it. The lambda keeps
    // the surface alive until then, and the weak pointer means the hold neither keeps the cache
    // alive nor calls into one that is already gone.
    std::weak_ptr<CSurfaceManager> weak = surfaces;
    node.KeepWhileAlive(role, std::shared_ptr<void>(nullptr, [weak, surface](void*) {
                            if (auto manager = weak.lock()) manager->Release(surface);
                        }));
}

// Removes the layer at id and what is below it; their log lists go too.
void DeleteLayer(CStage& stage, const std::string& id, bool quiet) {
    std::vector<std::string> deleted;
    // DeleteLayer fills deleted with every id it removed, so the log can drop the same ids; when
    // quiet is set, the log is left untouched.
    stage.DeleteLayer(id, deleted);
    if (!quiet) stage.TagLog().Erase(deleted);
}

void Lyc(CVelmora& e, CStage& stage, const CScriptBlock& tag, bool quiet) {
    const std::string& id = tag.Get("id");
    // The node starts with no display object. During a debug skip it stays that way but still
    // replaces whatever was at id.
    auto node = std::make_shared<CVelmoraLayer>(stage.Renderer(), std::shared_ptr<IDisplayObject>());
    // A debug skip makes the layer without loading its image.
    if (!e.IsDebugSkipping()) {
        const std::shared_ptr<CSurfaceManager>& surfaces = stage.Surfaces();
        std::shared_ptr<ISurface> image, mask;
        bool cached = false;
        // Only an image from the cache is marked cached. A blank image from BlankImage needs no
        // release, so it gets no hold.
        if (tag.Has("file") && surfaces) cached = (image = surfaces->Acquire(tag.Get("file"))) != nullptr;
        if (!image && tag.Has("width") && tag.Has("height") && tag.Has("color"))
            image = BlankImage(*stage.Renderer(), tag);
        if (!image) {
            e.LogTag(1, tag, e.Text(kBadImage));
            return;
        }
        // A mask must be an 8-bit cache image. When it is missing or has another depth, every
        // cache image acquired so far is released before logging, so a refused tag leaves no cache
        // use behind.
        if (tag.Has("mask")) {
            if (surfaces) mask = surfaces->Acquire(tag.Get("mask"));
            if (!mask || mask->PixelBits() != ISurface::PIXEL_BITS_8) {
                if (mask) surfaces->Release(mask);
                if (cached) surfaces->Release(image);
                e.LogTag(1, tag, e.Text(kBadImage));
                return;
            }
        }
        // economize: surfaces here have no reserved hook to pass the images to.
        if (cached) HoldSurface(*node, "image", surfaces, image);
        if (mask) HoldSurface(*node, "mask", surfaces, mask);
        node->SetSurface(image);
        if (mask) node->SetMaskSurface(mask);
        // Width and Height are read after SetSurface, so the anchor is the image's centre: a
        // 640×480 image is anchored at 320, 240.
        node->SetAnchorX(node->Width() * 0.5f);
        node->SetAnchorY(node->Height() * 0.5f);
    }
    // The old layer at id and its descendants are removed before the new node is set, and the log
    // entry for id then restarts from this lyc tag.
    DeleteLayer(stage, id, quiet);
    stage.Root()->SetChild(id, node);
    if (!quiet) stage.TagLog().Reset(id, tag);
}

void Lyrename(CVelmora& e, CStage& stage, const CScriptBlock& tag, bool quiet) {
    const std::string& id = tag.Get("id");
    const std::string& to = tag.Get("to");
    // The node keeps its children: DeleteLayer detaches the whole subtree at id and lists its ids
    // in moved, then the same node is hung under the new name, and the log is given both names and
    // those ids.
    std::shared_ptr<CLayerSet> node = stage.FindLayer(id);
    if (!node) {
        e.LogTag(1, tag, e.Text(kLayerNotFound));
        return;
    }
    std::vector<std::string> moved;
    stage.DeleteLayer(id, moved);
    stage.Root()->SetChild(to, node);
    if (!quiet) stage.TagLog().Rename(id, to, moved);
}

void Lyprop(CVelmora& e, CStage& stage, const CScriptBlock& tag, bool quiet) {
    const std::string& id = tag.Get("id");
    const int charset = GetEngineCharset();
    // A target is either a message window, which takes only the common layer properties, or a
    // node, which also takes the node-only properties below.
    STagTarget target = FindTagTarget(stage, id);
    if (!target) {
        e.LogTag(1, tag, e.Text(kLayerNotFound));
        return;
    }
    if (target.message) {
        ApplyLayerProperties(*target.message, tag.Attributes(), charset);
        if (!quiet) stage.TagLog().Append(id, tag);
        return;
    }
    CVelmoraLayer& node = *target.node;
    node.ApplyProperties(tag.Attributes(), charset);
    if (tag.Has("clickablethreshold"))
        node.SetClickableThreshold(CIni::ToInteger(tag.Get("clickablethreshold")));
    if (tag.Has("draggable")) node.SetDraggable(IsTrue(tag.Get("draggable")));
    if (tag.Has("dragarea")) {
        // dragarea needs exactly four numbers, passed in list order to FromEdges. Any other count
        // leaves the drag area as it was.
        const std::vector<double> n = ParseNumberList(tag.Get("dragarea"), charset);
        if (n.size() == 4)
            node.SetDragArea(TRectF::FromEdges(static_cast<float>(n[0]), static_cast<float>(n[1]),
                                               static_cast<float>(n[2]), static_cast<float>(n[3])));
    }
    if (tag.Has("intermediate_render")) node.SetIntermediateRender(IsTrue(tag.Get("intermediate_render")));
    if (tag.Has("intermediate_render_mask")) {
        std::shared_ptr<ISurface> mask;
        if (stage.Surfaces()) mask = stage.Surfaces()->Acquire(tag.Get("intermediate_render_mask"));
        // A mask that cannot be acquired is logged but does not stop the tag: the other properties
        // stay applied, and the tag is still appended to the log.
        if (mask) {
            HoldSurface(node, "intermediate_render_mask", stage.Surfaces(), mask);
            node.SetMaskSurface(mask);
        } else
            e.LogTag(1, tag, e.Text(kBadImage));
    }
    // alpha is on a 0–255 scale: 255 gives 1.0 and 128 gives about 0.502.
    if (tag.Has("alpha")) node.SetShownOpacity(static_cast<float>(ParseNumber(tag.Get("alpha")) / 255.0));
    if (!quiet) stage.TagLog().Append(id, tag);
}

void Lyedit(CVelmora& e, CStage& stage, const CScriptBlock& tag, bool quiet) {
    const std::string& id = tag.Get("id");
    // Only a CVelmoraLayer can take pixel edits. Any other node found under id is reported as not
    // found.
    auto node = std::dynamic_pointer_cast<CVelmoraLayer>(stage.FindLayer(id));
    if (!node) {
        e.LogTag(1, tag, e.Text(kLayerNotFound));
        return;
    }
    SPixelEdit edit;
    edit.mode = tag.Get("mode");
    edit.color = ParseColor(tag.Get("color"));
    edit.left = CIni::ToInteger(tag.Get("left"));
    edit.top = CIni::ToInteger(tag.Get("top"));
    CSurfaceManager* surfaces = stage.Surfaces().get();
    // Only blend mode reads a source image. It comes from the surface cache and is released once
    // EditPixels returns, whatever the result.
    if (edit.mode == "blend") {
        if (surfaces) edit.source = surfaces->Acquire(tag.Get("file"));
        if (!edit.source) {
            e.LogTag(1, tag, e.Text(kBadImage));
            return;
        }
    }
    const EPixelEditResult result = node->EditPixels(edit);
    if (edit.source) surfaces->Release(edit.source);
    const char* message = nullptr;
    switch (result) {
        case EPixelEditResult::OK:
            break;
        case EPixelEditResult::NO_SURFACE:
            message = "このレイヤーにはサーフェイスがありません。";
            break;
        case EPixelEditResult::NOT_LOCKABLE:
            message = "このレイヤーはピクセル操作できません。";
            break;
        case EPixelEditResult::SOURCE_UNUSABLE:
            message = "この画像は別のレイヤーに economize=\"1\" で読み込まれているため、使用できません。";
            break;
    }
    if (message) e.LogTag(1, tag, e.Text(message));
    // The tag enters the log when the edit succeeded. During a debug skip it is logged even when
    // the edit failed, because Lyc then makes layers without images.
    if (!quiet && (!message || e.IsDebugSkipping())) stage.TagLog().Append(id, tag);
}

// file names a path below the save directory; ".png" is added when the name
// has no extension. True on failure.
bool WritePng(ISurface& image, const std::string& file) {
    // The image is encoded into memory first, so an encoding failure returns before any directory
    // or file is touched.
    SPngMemoryBuffer buffer;
    if (CPng().Save(image, buffer, -1)) return true;
    const int charset = GetEngineCharset();
    std::string name = NormalizeSeparators(file, charset);
    const size_t slash = name.rfind('\\');
    // Only a dot after the last backslash counts as an extension: "shots\\a" becomes
    // "shots\\a.png", "a.bmp" is kept, and a dot in a directory name such as "v.2\\a" does not
    // count.
    if (name.find('.', slash == std::string::npos ? 0 : slash + 1) == std::string::npos) name += ".png";
    // When the SaveDataPath variable is set, it is joined to the name with a backslash; when it is
    // empty, the name is used as given.
    std::string save = CDynamicVariables::Instance().GetString("SaveDataPath");
    if (!save.empty()) save = NormalizeSeparators(save, charset) + "\\";
    const std::filesystem::path path = ToNativePath(save + name, charset);
    std::error_code ec;
    // Errors from creating directories are kept in ec and not returned. A path that still cannot
    // be written makes the stream fail, and the final check reports that.
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(buffer.data.get()), static_cast<std::streamsize>(buffer.size));
    // True means failure, the same convention as the CPng().Save check above.
    return !out.good();
}

void Lysave(CVelmora& e, CStage& stage, const CScriptBlock& tag) {
    std::shared_ptr<CLayerSet> node = stage.FindLayer(tag.Get("id"));
    if (!node) {
        e.LogTag(1, tag, e.Text(kLayerNotFound));
        return;
    }
    // Only the node's own surface is written. A node without one is reported, and nothing is
    // written.
    std::shared_ptr<ISurface> image = node->Surface();
    if (!image) {
        e.LogTag(1, tag, e.Text("このレイヤーにはサーフェイスがありません。"));
        return;
    }
    if (WritePng(*image, tag.Get("file"))) e.LogTag(1, tag, e.Text("指定されたファイルが開けません。"));
}

// flip, and trans type 0 before its wait. Nothing happens in a debug skip.
void Flip(CStage& stage) {
    // Commit is what makes back-page changes visible; both flip and trans type 0 go through it.
    stage.Commit();
}

}  // namespace

void RegisterLayerTags(CVelmora& engine) {
    CVelmora* e = &engine;
    // Each handler is wrapped so it runs only while the engine has a stage; with no stage, the tag
    // does nothing. The wrapper keeps a raw pointer to the engine, so the engine must outlive its
    // registrations.
    auto on = [e](const char* name, void (*handler)(CVelmora&, CStage&, const CScriptBlock&, bool)) {
        e->RegisterTag(name, [e, handler](const CScriptBlock& tag, bool quiet) {
            if (CStage* stage = e->Stage()) handler(*e, *stage, tag, quiet);
        });
    };
    on("lyc", Lyc);
    // lydel and animedel behave the same: the layer at id and everything under it are removed.
    on("lydel", [](CVelmora&, CStage& stage, const CScriptBlock& tag, bool quiet) {
        DeleteLayer(stage, tag.Get("id"), quiet);
    });
    on("animedel", [](CVelmora&, CStage& stage, const CScriptBlock& tag, bool quiet) {
        DeleteLayer(stage, tag.Get("id"), quiet);
    });
    on("lyrename", Lyrename);
    on("lyprop", Lyprop);
    on("lyedit", Lyedit);
    // lysave, lydrag, uidel, flip and trans ignore the quiet flag and never touch the tag log.
    on("lysave", [](CVelmora& e, CStage& stage, const CScriptBlock& tag, bool) { Lysave(e, stage, tag); });
    on("lydrag", [](CVelmora& e, CStage& stage, const CScriptBlock& tag, bool) {
        std::shared_ptr<CLayerSet> node = stage.FindLayer(tag.Get("id"));
        if (node)
            node->BeginDrag();
        else
            e.LogTag(1, tag, e.Text(kLayerNotFound));
    });
    on("uidel", [](CVelmora&, CStage& stage, const CScriptBlock& tag, bool) {
        // Widgets are keyed by the integer value of id; an id with no widget erases nothing.
        stage.Widgets().erase(CIni::ToInteger(tag.Get("id")));
    });
    on("flip", [](CVelmora& e, CStage& stage, const CScriptBlock&, bool) {
        if (!e.IsDebugSkipping()) Flip(stage);
    });
    on("trans", [](CVelmora& e, CStage& stage, const CScriptBlock& tag, bool) {
        if (e.IsDebugSkipping()) return;
        // Types 1 (cross-fade) and 2 (rule) come with the timed transitions.
        if (tag.Get("type") != "0") return;
        Flip(stage);
        // A WAIT_LOCK that is already set is kept as it is; the flip has still happened.
        if (e.WaitReason() == CVelmora::WAIT_LOCK) return;
        // The operation wait ends on the next frame: its deadline is now.
        e.SetWaitReason(CVelmora::WAIT_OPERATION);
        // A zero frame time is replaced by 1, so waitTime is never zero.
        e.Caret().waitTime = e.FrameTime() ? e.FrameTime() : 1;
    });
    RegisterTweenTags(engine);
}

}  // namespace velmora
