#include "shell/main_window.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "core/charset.h"
#include "core/encoding.h"
#include "display/module/layer_module.h"
#include "display/stage.h"
#include "files/velmora_pack_file.h"
#include "graphics/image_loader.h"
#include "graphics/png.h"
#include "graphics/surface.h"
#include "graphics/surface_manager.h"
#include "input/input.h"
#include "input/module/input_module.h"
#include "input/touch.h"
#include "lua/module/lua_module.h"
#include "net/module/debug_link_module.h"
#include "net/module/debug_server_module.h"
#include "net/module/velmora_http.h"
#include "platform/clock.h"
#include "platform/platform.h"
#include "render/gpu/gpu_renderer.h"
#include "save/module/save_module.h"
#include "script/engine_services.h"
#include "script/play_modes.h"
#include "script/save_data.h"
#include "script/text_entry.h"
#include "script/velmora.h"
#include "shell/fps.h"
#include "shell/live_reload.h"
#include "shell/renderer_choice.h"
#include "sound/module/sound_module.h"
#include "speech/module/speech_module.h"
#include "text/font_renderer.h"
#include "text/module/message_module.h"
#include "video/module/video_module.h"
#include "widgets/module/widget_module.h"

namespace velmora {

CGameApplication::~CGameApplication() = default;

int CGameApplication::Run(IPlatform& platform, long long frameLimit) {
    CVirtualClock* virtualClock = platform.VirtualClock();
    m_fps = std::make_unique<CFps>(platform.Clock(), [&platform](uint32_t ms) { platform.SleepMs(ms); });
    for (uint64_t frame = 0; frameLimit < 0 || frame < static_cast<uint64_t>(frameLimit); ++frame) {
        if (virtualClock) virtualClock->SetFrame(frame);
        if (HandleEvents(frame)) break;
        // A headless run updates and draws every frame at its virtual time.
        bool draw = true;
        uint32_t frameTime = platform.Clock().NowMs();
        if (!virtualClock) {
            draw = m_fps->Pace();
            frameTime = m_fps->FrameTime();
        }
        bool quit = Update(frameTime);
        m_fps->SetUnthrottled(Unthrottled());
        if (draw) Draw(frame);
        if (quit) break;
    }
    return 0;
}

CMainWindow::CMainWindow(IPlatform& platform, std::shared_ptr<CGameContext> context, SOptions options)
    : CGameWindow(platform),
      m_platform(platform),
      m_context(std::move(context)),
      m_options(std::move(options)) {}

CMainWindow::~CMainWindow() {
    // Closing the window saves as the end of the script does.
    if (m_engine && m_engine->Executor().WaitReason() != CVelmora::WAIT_EXIT)
        if (ISaveData* saveData = m_engine->Services().Find<ISaveData>()) saveData->AutoSave();
    // The engine (with the glyph cache's atlas pages) and the stage go
    // before their renderer, and the renderer before its window (and GL
    // context).
    m_engine.reset();
    m_stage.reset();
    m_renderer.reset();
    Destroy();
}

CMainWindow::ECreateResult CMainWindow::Create(std::string& detail) {
    const SGameConfig& config = m_context->Config();
    if (!m_options.inputFile.empty() && m_replay.Load(m_options.inputFile, detail)) {
        detail = "-input: " + detail;
        return ECreateResult::BadOption;
    }
    SWindowDesc desc;
    desc.clientWidth = config.width;
    desc.clientHeight = config.height;
    desc.style = config.frameless   ? EWindowStyle::Frameless
                 : config.resizable ? EWindowStyle::Resizable
                                    : EWindowStyle::Fixed;
    ERendererRequest request;
    if (ChooseRendererRequest(config.arguments, config.forceSoftwareRender, m_platform.IsHeadless(), request,
                              detail))
        return ECreateResult::BadOption;
    desc.openGL = request == ERendererRequest::Gpu;
    const std::string width = std::to_string(desc.clientWidth), height = std::to_string(desc.clientHeight);
    if (CGameWindow::Create(desc)) {
        // Text that is no number reads as 0.
        detail = desc.clientWidth < 1 || desc.clientHeight < 1
                     ? "system.ini: WIDTH and HEIGHT must be numbers of pixels from 1 up, not " + width +
                           " and " + height
                     : "the system could not open a window of " + width + " x " + height;
        return ECreateResult::NoWindow;
    }
    SetFixedAspect(config.fixedAspectRatio);
    // The GPU renderer unless software is asked for or OpenGL fails, and the stage it draws.
    bool softwareMode = true;
    m_renderer = CreateGraphicsRenderer(Window(), request, softwareMode);
    if (!m_renderer) {
        detail = "no renderer can draw into the window";
        return ECreateResult::NoWindow;
    }
    m_softwareMode = softwareMode;
    // For comparing pictures, or a display that loses what it showed.
    if (config.arguments.count("fullredraw")) m_renderer->SetIncremental(false);
    if (softwareMode) {
        // The software renderer draws the configured size only: a window that
        // had to shrink cannot be used, and one that fits cannot be resized.
        if (ClientWidth() != desc.clientWidth || ClientHeight() != desc.clientHeight) {
            detail = "system.ini: WIDTH=" + width + " and HEIGHT=" + height +
                     " do not fit the desktop; the window could only be " + std::to_string(ClientWidth()) +
                     " x " + std::to_string(ClientHeight());
            return ECreateResult::ScreenTooSmall;
        }
        if (desc.style == EWindowStyle::Resizable)
            Window()->Reposition(Window()->Left(), Window()->Top(), desc.clientWidth, desc.clientHeight,
                                 EWindowStyle::Fixed);
    }
    auto loaders =
        CImageLoaders::CreateDefault(std::make_shared<CVelmoraPackFileFactory>(m_context->Files()));
    auto surfaces = std::make_shared<CSurfaceManager>(m_renderer, loaders, config.surfaceCacheSize);
    m_stage = std::make_shared<CStage>(m_renderer, surfaces, config.width, config.height, config.sideCut,
                                       config.sidePicture);
    m_screenSaver = config.screenSaver;
    m_engine = std::make_unique<CVelmora>(m_platform, this, m_stage, m_options.logFile, m_context);
    // Live reload first: what changed is taken before anything else runs in a frame.
    if (m_options.reload || config.debugMode != 0) {
        auto reload = std::make_shared<CLiveReloadModule>(*m_engine, m_stage);
        std::string why;
        if (reload->Start(config.gameDataPath, why))
            std::fprintf(stderr, "velmora: live reload is off: cannot watch the game folder (%s)\n",
                         why.c_str());
        else
            m_engine->AddModule(std::move(reload));
    }
    // The subsystems above the executor; the engine owns them.
    auto inputModule = std::make_shared<CInputModule>(*m_engine);
    m_inputModule = inputModule.get();
    m_engine->AddModule(std::move(inputModule));
    m_engine->AddModule(std::make_shared<CLayerModule>(*m_engine, m_stage));
    m_engine->AddModule(std::make_shared<CMessageModule>(*m_engine));
    m_engine->AddModule(std::make_shared<CWidgetModule>(*m_engine));
    // The audio output opens once, here, and lives as long as the engine.
    auto soundModule = CSoundModule::Create(*m_engine, m_options.audioOut, detail);
    if (!soundModule) {
        detail = "-audioout \"" + m_options.audioOut + "\" cannot be written (" + detail + ")";
        return ECreateResult::BadOption;
    }
    m_soundModule = soundModule.get();
    auto mixer = soundModule->Mixer();
    m_engine->AddModule(std::move(soundModule));
    m_engine->AddModule(std::make_shared<CVelmoraHttp>(*m_engine));
    // After the sound: a movie's voice is refilled once the output has taken its share.
    m_engine->AddModule(std::make_shared<CVideoModule>(*m_engine, mixer));
    m_engine->AddModule(std::make_shared<CLuaModule>(*m_engine));
    // A headless run has no audio: it reads into the -speechout file, or not at all.
    m_engine->AddModule(std::make_shared<CSpeechModule>(
        *m_engine, [speechOut = m_options.speechOut, audio = !m_platform.IsHeadless()](std::string& why) {
            return CreateSpeech(speechOut, audio, why);
        }));
    m_engine->AddModule(std::make_shared<CDebugLinkModule>(*m_engine, config.debugLink));
    auto debugServer = std::make_shared<CDebugServerModule>(*m_engine, config.debugServerAddress);
    m_engine->AddModule(debugServer);
    if (m_options.debugServer != 0) {
        const std::string option = "-debugserver " + std::to_string(m_options.debugServer) + ": ";
        if (const std::string problem = debugServer->RootProblem(m_options.debugRoot); !problem.empty()) {
            detail = option + problem;
            return ECreateResult::BadOption;
        }
        if (debugServer->Start(m_options.debugServer, m_options.debugRoot, detail)) {
            detail = option + "cannot listen (" + detail + ")";
            return ECreateResult::BadOption;
        }
    }
    // Last: a loaded game reads every other module's part first.
    m_engine->AddModule(std::make_shared<CSaveModule>(*m_engine));
    m_engine->ConnectModules();
    // The engine's own tests check that every attribute a handler reads is
    // declared in its tag's table (the tables feed the reference and lint).
    if (const char* check = std::getenv("VELMORA_CHECK_ATTRIBUTES"); check && std::string(check) == "1")
        m_engine->SetCheckAttributes(true);
    FitToClient();
    return m_engine->Boot(false) ? ECreateResult::BootFailed : ECreateResult::Ok;
}

bool CMainWindow::CloseAudio(std::string& why) {
    return m_soundModule && m_soundModule->Close(why);
}

bool CMainWindow::HandleEvents(uint64_t frame) {
    m_replay.Apply(frame, m_platform);
    std::vector<SWindowEvent> events;
    m_platform.PollEvents(events);
    bool quit = false;
    for (const auto& e : events) quit = OnEvent(e) || quit;
    return quit;
}

bool CMainWindow::ScreenSaverEnds(const SWindowEvent& e) {
    switch (e.type) {
        case SWindowEvent::KeyDown:
        case SWindowEvent::Wheel:
            return true;
        case SWindowEvent::PointerMove:
            if (!m_screenSaverPointerSeen) {
                m_screenSaverPointerSeen = true;
                m_screenSaverX = e.x;
                m_screenSaverY = e.y;
                return false;
            }
            return e.x != m_screenSaverX || e.y != m_screenSaverY;
        default:
            return false;
    }
}

bool CMainWindow::OnEvent(const SWindowEvent& e) {
    if (m_screenSaver && ScreenSaverEnds(e)) return true;
    // Typing goes to the widget that has the keyboard; the window still
    // sees its keys (Alt+Enter, Alt+F4) and the pointer.
    ITextEntry* entry = m_engine->Services().Find<ITextEntry>();
    if (entry) entry->OnWindowEvent(e);
    CVelmoraInput& input = m_engine->Input();
    // What the entry takes is not queued for the game, which would see it as
    // a fresh press once the entry closes.
    const bool entryTakes = entry && (entry->IsModal() || !CInputBase::IsPointerKey(e.key));
    const uint32_t now = m_platform.Clock().NowMs();
    switch (e.type) {
        case SWindowEvent::Close:
            return !m_engine->PlayModes().WindowButton(0);
        case SWindowEvent::KeyUp:
            if (!entryTakes) input.QueueKey(e.key, false);
            return false;
        case SWindowEvent::FocusLost:
            input.DropQueuedKeys();
            return false;
        case SWindowEvent::KeyDown:
            if (!e.repeat && !entryTakes) input.QueueKey(e.key, true);
            if (((e.alt && e.key == 13) || e.key == kFullScreenKey) && !e.repeat) {
                if (!m_engine->PlayModes().WindowButton(1)) ToggleFullScreen();
            } else if (e.alt && e.key == 0x73) {  // Alt+F4
                return !m_engine->PlayModes().WindowButton(0);
            }
            return false;
        case SWindowEvent::Maximized:
            // Maximising means full screen.
            Window()->Restore();
            if (!m_engine->PlayModes().WindowButton(1) && !IsFullScreen()) ToggleFullScreen();
            return false;
        case SWindowEvent::Minimized:
            if (m_engine->PlayModes().WindowButton(2)) Window()->Restore();
            return false;
        case SWindowEvent::Resized:
            KeepAspect(e.width, e.height);
            // The GPU back buffer follows the window; the software one keeps the game size.
            if (auto gpu = std::dynamic_pointer_cast<CGpuRenderer>(m_renderer)) gpu->Reattach(Window());
            FitToClient();
            return false;
        case SWindowEvent::PointerMove:
            input.SetPointer(e.x, e.y);
            m_inputModule->PointerMoved();
            return false;
        case SWindowEvent::Wheel:
            // One notch at a time: other deltas are not wheel steps.
            if (e.delta == 120) input.RaiseWheel(1);
            if (e.delta == -120) input.RaiseWheel(-1);
            return false;
        case SWindowEvent::TouchDown:
            m_engine->Touch().Down(e.touchId, static_cast<float>(e.x), static_cast<float>(e.y), now);
            return false;
        case SWindowEvent::TouchMove:
            m_engine->Touch().Move(e.touchId, static_cast<float>(e.x), static_cast<float>(e.y), now);
            return false;
        case SWindowEvent::TouchUp:
            m_engine->Touch().Up(e.touchId, static_cast<float>(e.x), static_cast<float>(e.y), now);
            return false;
        default:
            return false;
    }
}

bool CMainWindow::Update(uint32_t frameTime) {
    m_engine->UpdateFrame(frameTime);
    return m_engine->Executor().WaitReason() == CVelmora::WAIT_EXIT;
}

void CMainWindow::Draw(uint64_t frame) {
    m_stage->Draw();
    if (std::find(m_options.shots.begin(), m_options.shots.end(), frame) == m_options.shots.end()) return;
    char name[32];
    std::snprintf(name, sizeof name, "frame-%05llu.png", static_cast<unsigned long long>(frame));
    const std::string path = (std::filesystem::path(m_options.shotDir) / name).string();
    CSurface screen;
    m_renderer->Capture(screen);
    if (CPng().Save(screen, path, -1)) {
        std::fprintf(stderr, "velmora: cannot write \"%s\"\n", path.c_str());
        m_shotFailed = true;
    }
}

bool CMainWindow::Unthrottled() const {
    return m_engine && m_engine->Executor().IsSkipping();
}

void CMainWindow::SetCaption(const std::string& text) {
    Window()->SetTitle(EngineToUtf8(text, m_context->Charset()));
}

void CMainWindow::ToggleFullScreen() {
    CGameWindow::ToggleFullScreen();
    FitToClient();
}

void CMainWindow::FitToClient() {
    if (!m_softwareMode) {
        m_engine->FitToWindow(ClientWidth(), ClientHeight());
        return;
    }
    // The software renderer draws the game's size, which the window shows
    // scaled to fit with borders (full screen): the stage stays at its own
    // size and only the pointer follows the placement.
    const int gameWidth = m_engine->GameWidth(), gameHeight = m_engine->GameHeight();
    m_engine->FitToWindow(gameWidth, gameHeight);
    if (gameWidth <= 0 || gameHeight <= 0 || ClientWidth() <= 0 || ClientHeight() <= 0) return;
    const SPresentRect place = FitPicture(gameWidth, gameHeight, ClientWidth(), ClientHeight());
    if (place.width == gameWidth && place.height == gameHeight && place.left == 0 && place.top == 0) return;
    CVelmoraInput& input = m_engine->Input();
    input.SetScale(static_cast<float>(gameWidth) / static_cast<float>(place.width));
    input.SetOffset(static_cast<float>(place.left), static_cast<float>(place.top));
}

bool CMainWindow::IsMinimized() const {
    return Window()->IsMinimized();
}

void CMainWindow::ToggleMinimized() {
    if (Window()->IsMinimized())
        Window()->Restore();
    else
        Window()->Minimize();
}

void CMainWindow::WarpPointer(int x, int y) {
    Window()->WarpPointer(x, y);
}

void CMainWindow::ShowCursor(bool show) {
    Window()->ShowCursor(show);
}

}  // namespace velmora
