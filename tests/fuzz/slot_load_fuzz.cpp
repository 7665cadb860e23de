// Loads the input as a whole slot save: the file's header and compressed
// data, then the position, the call stack, every module's fields and the
// scene record, whose tags replay into an engine with a small
// software-rendered stage and message layers. No save file, however
// damaged or foreign, may crash the engine or run a tag its lists never hold.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "core/charset.h"
#include "display/module/layer_module.h"
#include "display/stage.h"
#include "motion/tween.h"
#include "platform/platform.h"
#include "render/soft/gdi_renderer.h"
#include "save/module/save_module.h"
#include "save/save_container.h"
#include "script/velmora.h"
#include "text/font_renderer.h"
#include "text/module/message_module.h"

namespace {

using namespace velmora;

class CFuzzGame {
public:
    // The engine finds a game's files from the working directory: it runs in
    // an empty folder that is gone at once, so no script or picture of a
    // game is found and only the save speaks. The fuzzer's own directory is
    // back between inputs, as libFuzzer reads and writes relative paths there.
    class CInEmptyFolder {
    public:
        explicit CInEmptyFolder(int folder) : m_back(open(".", O_RDONLY | O_DIRECTORY)) {
            if (m_back < 0 || folder < 0 || fchdir(folder) != 0) {
                std::perror("slot_load_fuzz: no empty folder to run in");
                std::abort();
            }
        }
        ~CInEmptyFolder() {
            if (fchdir(m_back) != 0) std::abort();
            close(m_back);
        }
        CInEmptyFolder(const CInEmptyFolder&) = delete;
        CInEmptyFolder& operator=(const CInEmptyFolder&) = delete;

    private:
        int m_back;
    };

    static int EmptyFolder() {
        char folder[] = "/tmp/velmora-slot-fuzz-XXXXXX";
        if (!mkdtemp(folder)) return -1;
        const int fd = open(folder, O_RDONLY | O_DIRECTORY);
        rmdir(folder);
        return fd;
    }

    CFuzzGame() {
        CInEmptyFolder here(m_folder);
        SetEngineCharset(CHARSET_UTF8);
        auto renderer = std::make_shared<CGdiRenderer>();
        renderer->InitializeSize(96, 64);
        m_stage = std::make_shared<CStage>(renderer, nullptr, 96, 64, false, "");
        m_engine = std::make_unique<CVelmora>(*m_platform, nullptr, m_stage);
        m_engine->AddModule(std::make_shared<CLayerModule>(*m_engine, m_stage));
        m_engine->AddModule(std::make_shared<CMessageModule>(*m_engine));
        auto save = std::make_shared<CSaveModule>(*m_engine);
        m_save = save.get();
        m_engine->AddModule(std::move(save));
        m_engine->Boot(false);
    }

    void Load(const uint8_t* data, size_t size) {
        CInEmptyFolder here(m_folder);
        m_engine->Context().Tweens()->Clear();
        CSaveContainer::SContent content;
        if (CSaveContainer::Decode(data, size, content) || content.kind != CSaveContainer::KIND_SLOT) return;
        if (m_save->Restore(content.data, content.layout)) return;
        uint32_t now = 1000;
        for (int frame = 0; frame < 2; ++frame) {
            m_engine->Context().Tweens()->Update(now += 500);
            m_stage->Prepare();
            m_stage->Draw();
        }
        if (CFontRenderer::PageBytes() > (16LL << 20)) CFontRenderer::ClearGlyphCache();
    }

private:
    int m_folder = EmptyFolder();
    std::shared_ptr<IPlatform> m_platform = CreateHeadlessPlatform();
    std::shared_ptr<CStage> m_stage;
    std::unique_ptr<CVelmora> m_engine;
    CSaveModule* m_save = nullptr;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Never destroyed: the tween registry and the caches it uses may go first at exit.
    static CFuzzGame& game = *new CFuzzGame;
    game.Load(data, size);
    return 0;
}
