// lyc, lydel, animedel, lyrename, lyprop, lyedit, lysave, lydrag, slider and
// uidel. Scene changes go to the back page; flip and trans show them.
#include "display/module/layer_handlers.h"

#include <algorithm>
#include <filesystem>

#include "core/charset.h"
#include "core/native_path.h"
#include "display/layer_properties.h"
#include "display/module/tag_target.h"
#include "display/renderer.h"
#include "display/stage.h"
#include "display/ui_slider.h"
#include "files/file_name.h"
#include "files/native_file.h"
#include "graphics/image_loader.h"
#include "graphics/png.h"
#include "graphics/surface.h"
#include "graphics/surface_manager.h"
#include "script/velmora.h"
#include "script/velmora_variables.h"

namespace velmora {

namespace {

// A blank image of the given size filled with a colour: without alpha for a
// six-digit colour, with alpha otherwise. Null when the size is refused.
std::shared_ptr<ISurface> BlankImage(IGraphicsRenderer& renderer, const TLayerCall& c) {
    const std::string& color = c.Text("color");
    std::shared_ptr<ISurface> image = renderer.CreateSurface();
    // Create reports a refused size with a non-zero result, and then no image is returned. A
    // six-digit colour gives a 24-bit surface and any other colour text a 32-bit one.
    if (!image ||
        image->Create(c.Int("width"), c.Int("height"),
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
    // The hold is a null shared_ptr whose deleter gives the surface back to the cache, so the
    // release happens when the node drops its last copy of the hold.
    node.KeepWhileAlive(role, SurfaceHold(surfaces, std::move(surface)));
}

// Why lyc has no image: the file it could not load, and why no blank image
// was made in its place.
void ReportNoImage(const TLayerCall& c, const SImageProblem& problem) {
    std::string note = ImageProblemNote(problem);
    // The note says what was missing. With width, height and colour all given, the blank image
    // itself was refused. Without a file, there was nothing to load. Otherwise the image loader's
    // own problem stands.
    if (c.Has("width") && c.Has("height") && c.Has("color"))
        note = "幅 " + std::to_string(c.Int("width")) + "、高さ " + std::to_string(c.Int("height")) +
               " の画像は作れません";
    else if (!c.Has("file"))
        note = "file か、width と height と color の指定が必要です";
    LogWithDetail(c, kBadImage, c.Text("file"), note);
}

// Removes the layer at id and what is below it; their log lists go too.
void DeleteLayer(CStage& stage, const std::string& id, bool quiet) {
    std::vector<std::string> deleted;
    stage.DeleteLayer(id, deleted);
    // In quiet mode the log lists of the removed layers stay as they are.
    if (!quiet) stage.TagLog().Erase(deleted);
}

}  // namespace

// Builds the new layer before touching the stage. It takes the image from the cache, or else makes
// a blank image from width, height and colour. Any failure returns before the delete, so the old
// layer at id stays on screen.
void Lyc(const TLayerCall& c) {
    CVelmora& e = c.engine;
    CStage& stage = c.state.Stage();
    const CScriptBlock& tag = c.tag;
    const bool quiet = c.quiet;
    const std::string& id = tag.Get("id");
    auto node = std::make_shared<CVelmoraLayer>(stage.Renderer(), std::shared_ptr<IDisplayObject>());
    // A debug skip makes the layer without loading its image.
    if (!e.Executor().IsDebugSkipping()) {
        const std::shared_ptr<CSurfaceManager>& surfaces = stage.Surfaces();
        std::shared_ptr<ISurface> image, mask;
        SImageProblem problem;
        bool cached = false;
        // cached is true only for a cache image. A blank image is not the cache's, so it gets no
        // hold and no release.
        if (tag.Has("file") && surfaces)
            cached = (image = surfaces->Acquire(tag.Get("file"), &problem)) != nullptr;
        if (!image && tag.Has("width") && tag.Has("height") && tag.Has("color"))
            image = BlankImage(*stage.Renderer(), c);
        if (!image) {
            ReportNoImage(c, problem);
            return;
        }
        if (tag.Has("mask")) {
            if (surfaces) mask = surfaces->Acquire(tag.Get("mask"), &problem);
            if (!mask || mask->PixelBits() != ISurface::PIXEL_BITS_8) {
                LogWithDetail(c, kBadImage, tag.Get("mask"),
                              mask ? "8ビットの画像ではありません" : ImageProblemNote(problem));
                // Every cache use taken so far is given back, because no node will hold these
                // images.
                if (mask) surfaces->Release(mask);
                if (cached) surfaces->Release(image);
                return;
            }
        }
        // economize: surfaces here have no reserved hook to pass the images to.
        if (cached) HoldSurface(*node, "image", surfaces, image);
        if (mask) HoldSurface(*node, "mask", surfaces, mask);
        node->SetSurface(image);
        if (mask) node->SetMaskSurface(mask);
        // The anchor starts at the centre: a 200x100 image gets an anchor of (100, 50). In a debug
        // skip the node has no image, and these calls are skipped.
        node->SetAnchorX(node->Width() * 0.5f);
        node->SetAnchorY(node->Height() * 0.5f);
    }
    // Deleting first drops the old layer and the log lists of what was below it. The log for id
    // then restarts with this lyc, so a replay makes the layer afresh.
    DeleteLayer(stage, id, quiet);
    stage.Root()->SetChild(id, node);
    if (!quiet) stage.TagLog().Reset(id, tag);
}

void Lyrename(const TLayerCall& c) {
    CStage& stage = c.state.Stage();
    const CScriptBlock& tag = c.tag;
    const bool quiet = c.quiet;
    const std::string& id = tag.Get("id");
    const std::string& to = tag.Get("to");
    std::shared_ptr<CLayerSet> node = stage.FindLayer(id);
    if (!node) {
        c.Log(1, kLayerNotFound);
        return;
    }
    // The layer leaves its old id with the ids below it, and is attached under the root as to. The
    // log lists of the moved ids follow the new name.
    std::vector<std::string> moved;
    stage.DeleteLayer(id, moved);
    stage.Root()->SetChild(to, node);
    if (!quiet) stage.TagLog().Rename(id, to, moved);
}

void Lyprop(const TLayerCall& c) {
    CStage& stage = c.state.Stage();
    const CScriptBlock& tag = c.tag;
    const bool quiet = c.quiet;
    const std::string& id = tag.Get("id");
    const int charset = c.engine.Context().Charset();
    STagTarget target = FindTagTarget(stage, id);
    if (!target) {
        c.Log(1, kLayerNotFound);
        return;
    }
    // A message text layer takes only the common layer properties. The drag, click, mask and
    // intermediate-render attributes apply only to tree layers.
    if (target.message) {
        ApplyLayerProperties(*target.message, tag.Attributes(), charset);
        if (!quiet) stage.TagLog().Append(id, tag);
        return;
    }
    CVelmoraLayer& node = *target.node;
    node.ApplyProperties(tag.Attributes(), charset);
    if (tag.Has("clickablethreshold"))
        node.SetClickableThreshold(std::clamp(c.Int("clickablethreshold"), 0, 255));
    if (tag.Has("draggable")) node.SetDraggable(c.Flag("draggable", true));
    if (tag.Has("dragarea")) {
        const std::vector<double> n = ParseNumberList(tag.Get("dragarea"), charset);
        // Any count other than four numbers leaves the drag area unchanged, without a log line.
        if (n.size() == 4)
            node.SetDragArea(TRectF::FromEdges(static_cast<float>(n[0]), static_cast<float>(n[1]),
                                               static_cast<float>(n[2]), static_cast<float>(n[3])));
    }
    if (tag.Has("intermediate_render")) node.SetIntermediateRender(c.Flag("intermediate_render", true));
    if (tag.Has("intermediate_render_mask")) {
        std::shared_ptr<ISurface> mask;
        SImageProblem problem;
        if (stage.Surfaces()) mask = stage.Surfaces()->Acquire(tag.Get("intermediate_render_mask"), &problem);
        if (mask) {
            // The node holds the mask so the cache use ends with the node.
            HoldSurface(node, "intermediate_render_mask", stage.Surfaces(), mask);
            node.SetMaskSurface(mask);
        } else
            LogWithDetail(c, kBadImage, tag.Get("intermediate_render_mask"), ImageProblemNote(problem));
    }
    // alpha 128 gives a shown opacity of 128/255, about 0.502.
    if (tag.Has("alpha")) node.SetShownOpacity(static_cast<float>(c.Float("alpha") / 255.0));
    // Appending keeps every lyprop after the layer's lyc, so a replay applies them in order.
    if (!quiet) stage.TagLog().Append(id, tag);
}

void Lyedit(const TLayerCall& c) {
    CVelmora& e = c.engine;
    CStage& stage = c.state.Stage();
    const CScriptBlock& tag = c.tag;
    const bool quiet = c.quiet;
    const std::string& id = tag.Get("id");
    auto node = std::dynamic_pointer_cast<CVelmoraLayer>(stage.FindLayer(id));
    if (!node) {
        c.Log(1, kLayerNotFound);
        return;
    }
    SPixelEdit edit;
    edit.mode = tag.Get("mode");
    edit.color = c.Color("color", 0);
    edit.left = c.Int("left");
    edit.top = c.Int("top");
    CSurfaceManager* surfaces = stage.Surfaces().get();
    // Only blend reads a source image. It is given back to the cache right after EditPixels.
    if (edit.mode == "blend") {
        SImageProblem problem;
        if (surfaces) edit.source = surfaces->Acquire(tag.Get("file"), &problem);
        if (!edit.source) {
            LogWithDetail(c, kBadImage, tag.Get("file"), ImageProblemNote(problem));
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
        case EPixelEditResult::FRAME_WITHOUT_SURFACE:
            message = "このアニメーションレイヤーにはサーフェイスが含まれていないフレームがあります。";
            break;
        case EPixelEditResult::FRAME_NOT_LOCKABLE:
            message = "このアニメーションレイヤーにはピクセル操作できないフレームがあります。";
            break;
    }
    if (message) c.Log(1, message);
    // In a debug skip, lyc makes layers without images, so an edit that fails there is still
    // logged and replays with the layer later. Outside a debug skip, only a successful edit is
    // logged.
    if (!quiet && (!message || e.Executor().IsDebugSkipping())) stage.TagLog().Append(id, tag);
}

namespace {

// Writes the image as a PNG file at a system path, creating the missing
// folders on the way. True on failure.
bool WritePng(ISurface& image, const std::filesystem::path& path) {
    SPngMemoryBuffer buffer;
    // Both the encoder and the write report failure as true. A folder that cannot be created is
    // not reported here; the write then fails instead.
    if (CPng().Save(image, buffer, -1)) return true;
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    std::string why;
    return WriteNativeFile(path.string(),
                           std::string(reinterpret_cast<const char*>(buffer.data.get()), buffer.size), why);
}

}  // namespace

std::shared_ptr<void> SurfaceHold(const std::shared_ptr<CSurfaceManager>& surfaces,
                                  std::shared_ptr<ISurface> surface) {
    // The weak pointer keeps the hold from keeping the cache alive. If the cache is gone first,
    // the deleter releases nothing.
    std::weak_ptr<CSurfaceManager> weak = surfaces;
    return std::shared_ptr<void>(nullptr, [weak, surface](void*) {
        if (auto manager = weak.lock()) manager->Release(surface);
    });
}

void SavePngToSaveFolder(const TLayerCall& c, ISurface& image, const std::string& name) {
    // A path below the save folder; ".png" is added when the name has no extension.
    const int charset = c.engine.Context().Charset();
    std::string file = NormalizeSeparators(name, charset);
    // "shots/a" becomes "shots/a.png", while "a.bmp" keeps its own extension.
    if (CFileName(file, '\\', charset).GetPathWithoutExtension() == file) file += ".png";
    const char* const kCannotOpen = "指定されたファイルが開けません。";
    std::string path;
    // A true result means the name leads outside the save folder, so nothing is written.
    if (SaveFolderPath(c.engine.Context().Config(), file, charset, EWriteBase::SAVE_FOLDER, path))
        c.LogText(1, c.engine.Text(kCannotOpen) + OutsideSaveFolderNote(file, charset));
    else if (WritePng(image, path))
        LogWithDetail(c, kCannotOpen, file);
}

void Lysave(const TLayerCall& c) {
    CStage& stage = c.state.Stage();
    const CScriptBlock& tag = c.tag;
    std::shared_ptr<CLayerSet> node = stage.FindLayer(tag.Get("id"));
    if (!node) {
        c.Log(1, kLayerNotFound);
        return;
    }
    std::shared_ptr<ISurface> image = node->Surface();
    if (!image) {
        c.Log(1, "このレイヤーにはサーフェイスがありません。");
        return;
    }
    SavePngToSaveFolder(c, *image, tag.Get("file"));
}

void Lydel(const TLayerCall& c) {
    DeleteLayer(c.state.Stage(), c.Text("id"), c.quiet);
}

void Lydrag(const TLayerCall& c) {
    CStage& stage = c.state.Stage();
    std::shared_ptr<CLayerSet> node = stage.FindLayer(c.Text("id"));
    if (node) {
        CPointerEvents::CScope pointer(stage.Pointer());
        node->BeginDrag();
    } else
        c.Log(1, kLayerNotFound);
}

void Slider(const TLayerCall& c) {
    CStage& stage = c.state.Stage();
    // A width makes the slider horizontal. A vertical one must then have a height instead.
    const bool horizontal = c.Has("width");
    const std::string& varName = c.Text("var_name");
    const std::shared_ptr<CSurfaceManager>& surfaces = stage.Surfaces();
    const std::shared_ptr<IGraphicsRenderer>& renderer = stage.Renderer();
    if (!c.Has("id") || (!horizontal && !c.Has("height")) || !c.Has("var_min") || !c.Has("var_max") ||
        varName.empty() || !surfaces || !renderer) {
        c.Log(1, "パラメータが不足しているか、間違っています。");
        return;
    }
    // Both images stay in the cache's use while the slider lives.
    std::shared_ptr<ISurface> images[2] = {surfaces->Acquire(c.Text("background_path")),
                                           surfaces->Acquire(c.Text("controller_path"))};
    std::weak_ptr<CSurfaceManager> weak = surfaces;
    std::shared_ptr<void> keepAlive(nullptr, [weak, images](void*) {
        if (auto manager = weak.lock())
            for (const auto& image : images)
                if (image) manager->Release(image);
    });
    CUISlider::SDesc desc;
    desc.horizontal = horizontal;
    // The loop stops at the first missing image. With no background image, neither layer is made,
    // and Create's failure is explained by the first case below.
    for (int i = 0; i < 2 && images[i]; ++i) {
        std::shared_ptr<ILayer> layer = renderer->CreateLayer();
        if (layer) layer->SetSurface(images[i]);
        (i == 0 ? desc.background : desc.knob) = layer;
    }
    desc.minimum = c.Int("var_min");
    desc.maximum = c.Int("var_max");
    CVelmoraVariables& vars = c.engine.Variables();
    // The slider starts at the variable's current value, and its callback writes each new value
    // back to that variable.
    desc.value = vars.GetInt(varName);
    desc.keepAlive = keepAlive;
    std::shared_ptr<CUISlider> slider =
        CUISlider::Create(desc, [&vars, varName](int value) { vars.SetInt(varName, value); });
    if (!slider) {
        // The cause is picked in order: missing images first, then an empty range, and otherwise a
        // knob larger than its track.
        const std::string why = !images[0] || !images[1]       ? "画像を読み込めません"
                                : desc.minimum == desc.maximum ? "var_min と var_max が同じです"
                                                               : "つまみがトラックより大きいため動かせません";
        c.LogText(1, c.engine.Text("パラメータが不足しているか、間違っています。(") +
                         c.engine.Text(why.c_str()) + ")");
        return;
    }
    slider->SetLeft(static_cast<float>(c.Float("x")));
    slider->SetTop(static_cast<float>(c.Float("y")));
    // Widgets are keyed by the integer id, so a second slider with the same id replaces the first.
    stage.Widgets()[c.Int("id")] = slider;
}

void Uidel(const TLayerCall& c) {
    // Erasing an id that has no widget changes nothing.
    c.state.Stage().Widgets().erase(c.Int("id"));
}

}  // namespace velmora
