/*
 * Builds the sound subsystem in a fixed order: the mixer first, because both the output and the
 * voice factory are given it, then an output chosen by whether the platform is headless, then the
 * loaders and the voice factory. Each frame pumps the output, and Close drops it, so a later Close
 * returns false and reports nothing.
 */
#include "sound/sound_module.h"

#include <cstdio>

#include "files/velmora_pack_file.h"
#include "platform/audio_output.h"
#include "platform/platform.h"
#include "script/velmora.h"
#include "sound/mixer.h"
#include "sound/sound_loader.h"
#include "sound/sound_player.h"

namespace velmora {

namespace {

// Without a device a stall (a debugger, a suspended machine) is not made up
// for all at once.
constexpr uint32_t kSilentCatchUpMs = 1000;

}  // namespace

std::shared_ptr<CSoundModule> CSoundModule::Create(CVelmora& engine, const std::string& recordPath,
                                                   std::string& why) {
    // Built with new because the constructor is private and make_shared could not reach it.
    std::shared_ptr<CSoundModule> module(new CSoundModule());
    module->m_mixer = std::make_shared<CMixer>();
    IPlatform& platform = engine.Platform();
    if (platform.IsHeadless()) {
        module->m_output = CreateClockedAudioOutput(platform.Clock(), module->m_mixer, recordPath, 0, why);
        if (!module->m_output) return nullptr;
    } else {
        // The device's problem goes into its own string so that why is left for the silent
        // fallback, whose failure is the only one on this path that Create reports.
        std::string problem;
        module->m_output = CreateSdlAudioOutput(module->m_mixer, problem);
        if (!module->m_output) {
            std::fprintf(stderr, "velmora: no audio device (%s), playing without sound\n", problem.c_str());
            module->m_output = CreateClockedAudioOutput(platform.Clock(), module->m_mixer, std::string(),
                                                        kSilentCatchUpMs, why);
            if (!module->m_output) return nullptr;
        }
    }
    module->m_loaders =
        CSoundLoaders::CreateDefault(std::make_shared<CVelmoraPackFileFactory>(),
                                     [&engine](const std::string& line) { engine.Log(1, line); });
    module->m_players = std::make_shared<CSoundPlayerFactory>(module->m_mixer, platform.Clock());
    return module;
}

CSoundModule::~CSoundModule() {
    std::string why;
    // The destructor throws away why, so a recording that could not be written is reported only to
    // a caller that closed the module first.
    Close(why);
}

bool CSoundModule::Update(uint32_t) {
    if (m_output) m_output->Pump();
    return true;
}

bool CSoundModule::Close(std::string& why) {
    if (!m_output) return false;
    const bool failed = m_output->Close(why);
    // The output is released even when closing failed, so a second Close, such as the
    // destructor's, returns false at once.
    m_output.reset();
    return failed;
}

}  // namespace velmora
