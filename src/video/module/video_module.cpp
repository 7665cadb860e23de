/*
 * Turns the video tag into either a whole-window movie or a movie-playing layer, and drives both
 * every frame. A whole-window movie is a CVideo owned here. While it plays, the executor waits
 * with WAIT_VIDEO, which OwnsWait claims so that UpdateWait can end it when it finishes or is
 * skipped. A layer movie is a CMja or CTheora source attached to a CVelmoraLayer on the stage. The
 * module keeps only weak references to it and advances it in Update until the layer goes or gets
 * another video. Failures to open or decode are logged with the file name, and the script goes on.
 */
#include "video/module/video_module.h"

#include <algorithm>

#include "display/renderer.h"
#include "display/stage.h"
#include "display/velmora_layer.h"
#include "files/velmora_pack_file.h"
#include "graphics/surface.h"
#include "input/input.h"
#include "input/key_config.h"
#include "platform/platform.h"
#include "script/tag_call.h"
#include "script/velmora.h"
#include "script/velmora_variables.h"
#include "video/mja.h"
#include "video/theora.h"
#include "video/video.h"

namespace velmora {

namespace {

using TVideoCall = TTagCall<CVideoModule>;

// Both texts pass through engine.Text in LogFile and are logged with the file name and an optional
// reason.
constexpr const char* kNotFound = "指定されたファイルは見つかりません。";
constexpr const char* kUnsupported = "指定されたファイルは非対応形式です。";

// "message(file: note)", the note being our own text.
void LogFile(const CTagCall& c, const char* message, const std::string& file, const std::string& note) {
    // Logged at level 1. The note also passes through engine.Text and is left out with its colon
    // when empty, which gives message(file).
    std::string text = c.engine.Text(message) + "(" + file;
    if (!note.empty()) text += ": " + c.engine.Text(note.c_str());
    c.LogText(1, text + ")");
}

// Handler for the video tag. Without id the movie fills the window and takes the skip mode, 1 by
// default. With id it becomes a layer, and skip is never read.
void Video(const TVideoCall& c) {
    // A debug skip runs past movies.
    if (c.engine.Executor().IsDebugSkipping()) return;
    if (!c.Has("id"))
        c.state.PlayWholeWindow(c.Text("file"), c.Int("skip", 1), c);
    else
        c.state.CreateLayer(c);
}

using T = EAttributeType;

// clang-format off
const TTagRow<CVideoModule> kTags[] = {
    {"video", Video, "plays a movie over the whole window, or in a video layer when id is given",
     {{"id", T::LAYER, "", "the video layer's path; missing: the movie fills the window"},
      {"file", T::FILE, "", "the movie; a video layer also tries the name with .mja and .ogv"},
      {"skip", T::INT, "1",
       "whole window: 0 cannot be skipped, 1 a click or skipping ends it, 2 the right-click keys end it"},
      {"loop", T::FLAG, "0", "video layer: the movie starts over at its end"},
      {"delaymargin", T::INT, "",
       "video layer: how late a frame may be, in milliseconds, before frames are dropped"}}},
};
// clang-format on

}  // namespace

// The mixer is shared with each whole-window CVideo this module creates.
CVideoModule::CVideoModule(CVelmora& engine, std::shared_ptr<CMixer> mixer)
    : m_engine(engine), m_mixer(std::move(mixer)) {}

// Only the whole-window movie is owned here; layer movies belong to their stage layers.
CVideoModule::~CVideoModule() {
    StopWholeWindow();
}

CModuleDescriptor CVideoModule::Describe() {
    return std::move(CModuleDescriptor("video").Tags(*this, TTagTable<CVideoModule>(kTags)));
}

// Claims the caret's wait only when it waits for a video and for nothing else: an appear,
// disappear or sound wait is left to other handling. With no stage or no such layer, the wait does
// not hold.
bool CVideoModule::HoldsWait(const CCaret& caret) {
    if (caret.waitAppear || caret.waitDisappear || !caret.waitSound.empty() || caret.waitVideo.empty())
        return false;
    // Until no layer of that name plays a movie.
    CStage* stage = m_engine.Stage();
    // dynamic_pointer_cast gives null for a layer that is not a CVelmoraLayer, and that also ends
    // the wait.
    auto node = stage ? std::dynamic_pointer_cast<CVelmoraLayer>(stage->FindLayer(caret.waitVideo)) : nullptr;
    return node && node->IsVideoPlaying();
}

void CVideoModule::Reset(bool) {
    // Video layers go with their layers.
    StopWholeWindow();
}

// Logged at level 1, with the problem passed through engine.Text like the other messages.
void CVideoModule::ReportProblem(const std::string& file, const std::string& problem) {
    m_engine.Log(1, m_engine.Text("動画の途中が壊れているため、再生を止めました。") + "(" + file + ": " +
                        m_engine.Text(problem.c_str()) + ")");
}

// Starting a new movie stops the one in progress first, so at most one whole-window movie exists.
// Open and Play both return true on failure. On either failure the text is logged and no wait is
// set, so the script continues at once.
void CVideoModule::PlayWholeWindow(const std::string& file, int skip, const CTagCall& call) {
    StopWholeWindow();
    CStage* stage = m_engine.Stage();
    if (!stage) return;
    // The movie comes through the file layer like every other file, so it
    // plays from the archives and their patches too.
    auto opened = CVelmoraPackFileFactory(m_engine.Context().Files()).CreatePackFile();
    if (file.empty() || opened->Open(file)) {
        LogFile(call, kNotFound, file, "");
        return;
    }
    auto movie = std::make_unique<CVideo>(stage->Renderer(), m_mixer, m_engine.Platform().Clock());
    // The volume is read from s.videovol here and again in every Update, so a change made while
    // the movie plays is heard.
    movie->SetVolume(m_engine.Variables().GetInt("s.videovol"));
    std::string why;
    // A movie that cannot be played is over before it starts: the script goes on.
    if (movie->Play(opened, m_engine.Platform().IsHeadless(), why)) {
        LogFile(call, kUnsupported, file, why);
        return;
    }
    // Only a movie that has started is kept. Its file name is kept for ReportProblem in case it
    // ends early.
    m_movie = std::move(movie);
    m_movieFile = file;
    m_skip = skip;
    stage->SetScreenVideo(m_movie->Layer());
    // Updating once before the wait begins puts a picture on screen in this same frame.
    m_movie->Update(m_engine.FrameTime());
    // WAIT_VIDEO makes the executor route the wait to OwnsWait, UpdateWait and EndWait below.
    m_engine.Executor().SetWaitReason(CVelmora::WAIT_VIDEO);
}

// Does nothing when no movie plays. Otherwise it stops the movie, drops it and takes its layer off
// the stage, if a stage still exists.
void CVideoModule::StopWholeWindow() {
    if (!m_movie) return;
    m_movie->Stop();
    m_movie.reset();
    if (CStage* stage = m_engine.Stage()) stage->SetScreenVideo(nullptr);
}

// Tries three names in order: for file op it tries op, then op.mja, then op.ogv, and keeps the
// first that opens. The existing layer at id is replaced only after a source has opened, so a
// failure leaves the stage unchanged.
void CVideoModule::CreateLayer(const CTagCall& c) {
    CStage* stage = m_engine.Stage();
    if (!stage) return;
    const std::string& id = c.Text("id");
    const std::string& file = c.Text("file");
    // The name as given, then with each movie extension.
    auto opened = CVelmoraPackFileFactory(m_engine.Context().Files()).CreatePackFile();
    std::string name;
    for (const std::string& candidate : {file, file + ".mja", file + ".ogv"}) {
        if (!candidate.empty() && !opened->Open(candidate)) {
            name = candidate;
            break;
        }
    }
    if (name.empty()) {
        LogFile(c, kNotFound, file, "");
        return;
    }
    const bool loop = c.Flag("loop", false);
    // On a headless platform the Theora source is told to wait for frames.
    const bool wait = m_engine.Platform().IsHeadless();
    std::shared_ptr<ISurface> surface = stage->Renderer()->CreateSurface();
    // The frame-sequence source knows its own files by their signature;
    // anything else is offered to the Theora source.
    std::shared_ptr<IVideoLayer> source;
    std::string why;
    auto mja = std::make_shared<CMja>();
    // Open returns false on success. A file with the frame-sequence signature that fails to open
    // keeps the MJA problem and is not offered to Theora. Without a surface no source is tried,
    // and the failure is logged with no reason.
    if (surface && !mja->Open(surface, opened, loop)) {
        source = mja;
    } else if (surface && CMjaIndex::HasSignature(*opened)) {
        why = mja->Problem();
    } else if (surface) {
        auto theora = std::make_shared<CTheora>();
        theora->SetWaitForFrames(wait);
        if (!theora->Open(surface, opened, loop))
            source = theora;
        else
            why = theora->Problem();
    }
    if (!source) {
        LogFile(c, kUnsupported, name, why);
        return;
    }
    // As lydel, then lyc with the movie's picture.
    std::vector<std::string> deleted;
    // DeleteLayer fills deleted with the names it removed. Unless the call is quiet, they are
    // erased from the tag log.
    stage->DeleteLayer(id, deleted);
    if (!c.quiet) stage->TagLog().Erase(deleted);
    auto node = std::make_shared<CVelmoraLayer>(stage->Renderer(), std::shared_ptr<IDisplayObject>());
    node->SetSurface(surface);
    node->SetVideo(source);
    // delaymargin is applied only when given; otherwise the source keeps its own margin.
    if (c.Has("delaymargin")) source->SetDelayMargin(c.Int("delaymargin"));
    // The anchor is the centre of the node, measured after the surface is set.
    node->SetAnchorX(node->Width() * 0.5f);
    node->SetAnchorY(node->Height() * 0.5f);
    stage->Root()->SetChild(id, node);
    // Unless the call is quiet, the tag log's entry for id is reset to this tag.
    if (!c.quiet) stage->TagLog().Reset(id, c.tag);
    // The first picture shows from this frame on.
    node->UpdateVideo(m_engine.FrameTime());
    // Held by weak pointers because the stage owns the layer. Update drops the entry once the
    // layer is gone.
    m_layers.push_back(SLayer{node, source, name, false});
}

// Advances the whole-window movie and each tracked layer movie once per frame, and always returns
// true.
bool CVideoModule::Update(uint32_t frameTime) {
    if (m_movie) {
        m_movie->SetVolume(m_engine.Variables().GetInt("s.videovol"));
        m_movie->Update(frameTime);
    }
    // Layers that went (lydel, a reset, a load) take their movies with them.
    std::erase_if(m_layers, [&](SLayer& layer) {
        std::shared_ptr<CVelmoraLayer> node = layer.node.lock();
        // An entry goes when its layer was destroyed or now shows another source, for instance
        // after a second video tag on the same id.
        if (!node || node->Video() != layer.source.lock()) return true;
        node->UpdateVideo(frameTime);
        const std::string& problem = node->Video()->Problem();
        // reported makes sure each layer's problem is logged at most once, even though Problem
        // stays set afterwards.
        if (!layer.reported && !problem.empty()) {
            layer.reported = true;
            ReportProblem(layer.file, problem);
        }
        return false;
    });
    return true;
}

// Only WAIT_VIDEO, the reason PlayWholeWindow sets, belongs to this module.
bool CVideoModule::OwnsWait(int reason) const {
    return reason == CVelmora::WAIT_VIDEO;
}

// Ends the wait when the movie has ended or is gone, first logging why it stopped early if it did.
// Otherwise skip mode 1 ends it on the Advance role or while the executor skips, mode 2 ends it
// only on the RightClick role, and mode 0 never ends it.
void CVideoModule::UpdateWait(int) {
    if (!m_movie || m_movie->Ended()) {
        if (m_movie && !m_movie->Problem().empty()) ReportProblem(m_movieFile, m_movie->Problem());
        StopWholeWindow();
        m_engine.Executor().SetWaitReason(CVelmora::WAIT_NONE);
        return;
    }
    CVelmoraKeyConfig& keys = m_engine.KeyConfig();
    const bool skip = (m_skip == 1 && (keys.RoleFired(CVelmoraKeyConfig::Advance, m_engine.Input()) ||
                                       m_engine.Executor().IsSkipping())) ||
                      (m_skip == 2 && keys.RoleFired(CVelmoraKeyConfig::RightClick, m_engine.Input()));
    if (!skip) return;
    StopWholeWindow();
    m_engine.Executor().SetWaitReason(CVelmora::WAIT_NONE);
    // s.clickskip is set to 1 only on this skip path, not when the movie ends by itself.
    m_engine.Variables().SetInt("s.clickskip", 1);
}

// A forced end of the wait: the movie stops whether or not it finished, and no problem is logged.
void CVideoModule::EndWait(int) {
    StopWholeWindow();
    m_engine.Executor().SetWaitReason(CVelmora::WAIT_NONE);
}

}  // namespace velmora
