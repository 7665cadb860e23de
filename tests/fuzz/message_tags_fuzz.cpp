// Runs the input as a script of message and layer tags in an engine with a
// small software-rendered stage, then draws a few frames with the click-wait
// glyph shown and hidden: scripts choose box sizes, fonts, kerning, ruby,
// indents, links and tween lists, and none of them may crash the engine.
// The engine and its stage are made once and start over for every input;
// glyph cells stay cached between inputs, as they do for a whole game.
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/charset.h"
#include "display/module/layer_module.h"
#include "display/stage.h"
#include "motion/tween.h"
#include "platform/platform.h"
#include "render/soft/gdi_renderer.h"
#include "script/engine_services.h"
#include "script/velmora.h"
#include "script/velmora_parser.h"
#include "text/font_renderer.h"
#include "text/module/message_module.h"

namespace {

using namespace velmora;

// Tags that only touch the stage and the message layers: nothing here may
// write files, load libraries or start programs.
const std::set<std::string> kAllowed = {
    "print",    "rt",    "rp",        "@",          "scein",       "sceout",    "scetween", "fontdefault",
    "fontinit", "font",  "/font",     "prohibit",   "indent",      "wordparts", "ruby",     "/ruby",
    "link",     "/link", "linkreset", "linkenable", "linkdisable", "chgmsg",    "/chgmsg",  "glyph",
    "automode", "lyc",   "lyprop",    "lydel",      "flip",        "stop"};
constexpr size_t kMaxTags = 300;
// Atlas pages the glyph cache may fill before it starts over.
constexpr long long kMaxPageBytes = 16LL << 20;

class CFuzzStage {
public:
    CFuzzStage() {
        auto renderer = std::make_shared<CGdiRenderer>();
        renderer->InitializeSize(96, 64);
        m_stage = std::make_shared<CStage>(renderer, nullptr, 96, 64, false, "");
        m_engine = std::make_unique<CVelmora>(*m_platform, nullptr, m_stage);
        m_engine->AddModule(std::make_shared<CLayerModule>(*m_engine, m_stage));
        auto messages = std::make_shared<CMessageModule>(*m_engine);
        m_messages = messages.get();
        m_engine->AddModule(std::move(messages));
    }

    // Back to the state a game starts in: the executor and its modules, no
    // layers, nothing animating and the default font of the tests.
    void Reset() {
        m_engine->Context().Tweens()->Clear();
        m_engine->Boot(true);
        std::vector<std::string> names;
        for (const auto& [name, node] : m_stage->Root()->BackChildren()) names.push_back(name);
        for (const std::string& name : names) m_stage->Root()->SetChild(name, nullptr);
        m_stage->Commit();
        m_stage->TagLog().Clear();
        m_stage->MessageLayerTweens().clear();
        m_stage->Widgets().clear();
        auto& glyphs = *m_engine->Services().Find<std::shared_ptr<CFontRenderer::CGlyphCache>>();
        if (glyphs->PageBytes() - m_pageBytesAtClear > kMaxPageBytes) {
            glyphs->Clear();
            m_pageBytesAtClear = glyphs->PageBytes();
        }
        m_engine->Executor().RunTag(CScriptBlock("fontdefault", {{"face", "IPAGothic"}, {"size", "12"}}, 0),
                                    false);
    }

    void Run(const CParsedScript& script) {
        size_t run = 0;
        uint32_t now = 1000;
        for (const CScriptBlock& tag : script.tags) {
            if (run++ == kMaxTags) break;
            if (!kAllowed.count(tag.GetName())) continue;
            m_engine->Executor().RunTag(tag, false);
            m_engine->Executor().Caret().queue.clear();  // overflow continuations would repeat the same text
            m_engine->Context().Tweens()->Update(now += 16);
        }
        for (int frame = 0; frame < 3; ++frame) {
            if (frame == 1) m_messages->ShowClickGlyph();
            m_engine->Context().Tweens()->Update(now += 500);
            m_stage->Prepare();
            m_stage->Draw();
        }
        m_messages->RemoveClickGlyph();
    }

private:
    std::shared_ptr<IPlatform> m_platform = CreateHeadlessPlatform();
    std::shared_ptr<CStage> m_stage;
    std::unique_ptr<CVelmora> m_engine;
    CMessageModule* m_messages = nullptr;
    long long m_pageBytesAtClear = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Never destroyed: the tween registry and the caches it uses may go first at exit.
    static CFuzzStage& stage = *new CFuzzStage;
    stage.Reset();
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    stage.Run(CVelmoraParser::ParseScript(text, nullptr, CHARSET_UTF8));
    return 0;
}
