// Runs the input as a script of message and layer tags in an engine with a
// software-rendered stage, then draws a few frames with the click-wait glyph
// shown and hidden: scripts choose box sizes, fonts, kerning, ruby, indents,
// links and tween lists, and none of them may crash the engine.
#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "core/charset.h"
#include "display/stage.h"
#include "display/tags/layer_module.h"
#include "display/tween.h"
#include "graphics/soft/gdi_renderer.h"
#include "platform/platform.h"
#include "script/velmora.h"
#include "script/velmora_parser.h"
#include "text/font_renderer.h"
#include "text/tags/message_module.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace velmora;
    // Tags that only touch the stage and the message layers: nothing here
    // may write files, load libraries or start programs.
    static const std::set<std::string> kAllowed = {
        "print",    "rt",    "rp",        "@",          "scein",       "sceout",    "scetween", "fontdefault",
        "fontinit", "font",  "/font",     "prohibit",   "indent",      "wordparts", "ruby",     "/ruby",
        "link",     "/link", "linkreset", "linkenable", "linkdisable", "chgmsg",    "/chgmsg",  "glyph",
        "automode", "lyc",   "lyprop",    "lydel",      "flip",        "stop"};
    constexpr size_t kMaxTags = 300;

    SetEngineCharset(CHARSET_UTF8);
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    CParsedScript script = CVelmoraParser::ParseScript(text, nullptr);

    auto platform = CreateHeadlessPlatform();
    auto renderer = std::make_shared<CGdiRenderer>();
    if (renderer->InitializeSize(160, 120)) return 0;
    auto stage = std::make_shared<CStage>(renderer, nullptr, 160, 120, false, "");
    {
        CVelmora engine(*platform, nullptr, stage);
        engine.AddModule(std::make_shared<CLayerModule>(stage));
        auto messages = std::make_shared<CMessageModule>(engine);
        CMessageModule& text = *messages;
        engine.AddModule(std::move(messages));
        engine.RunTag(CScriptBlock("fontdefault", {{"face", "IPAGothic"}, {"size", "12"}}, 0), false);
        size_t run = 0;
        uint32_t now = 1000;
        for (const CScriptBlock& tag : script.tags) {
            if (run++ == kMaxTags) break;
            if (!kAllowed.count(tag.GetName())) continue;
            engine.RunTag(tag, false);
            engine.Caret().queue.clear();  // overflow continuations would repeat the same text
            CTweenRegistry::Instance().Update(now += 16);
        }
        for (int frame = 0; frame < 3; ++frame) {
            if (frame == 1) text.ShowClickGlyph();
            CTweenRegistry::Instance().Update(now += 500);
            stage->Prepare();
            stage->Draw();
        }
        text.RemoveClickGlyph();
        text.Reset(true);
    }
    CTweenRegistry::Instance().Clear();
    CFontRenderer::ClearGlyphCache();
    return 0;
}
