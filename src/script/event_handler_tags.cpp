// Handlers of engine events: setonpush and delonpush for keys, and the seton
// and delon tags of the event slots (auto mode, skips, hide, backlog, the
// window button and the screen direction). Each stores a copy
// of its tag that the engine runs as a handler when the event comes.
#include <string>

#include "script/executor_tags.h"
#include "script/velmora.h"

namespace velmora {

namespace {

using TCall = TTagCall<CVelmora>;

void Setonpush(const TCall& c) {
    if (!c.Has("key")) {
        c.Log(1, "パラメータが不足しているか、間違っています。(key)");
        return;
    }
    const bool repeat = c.Has("keyrepeat") && c.Text("keyrepeat") != "0";
    c.engine.KeyHandlers(repeat)[c.Int("key")] = c.engine.HandlerBlock(c.tag);
}

void Delonpush(const TCall& c) {
    const int key = c.Int("key");
    c.engine.KeyHandlers(false).erase(key);
    c.engine.KeyHandlers(true).erase(key);
}

template <const char* kSlot>
void SetonSlot(const TCall& c) {
    c.engine.SetEventHandler(kSlot, c.engine.HandlerBlock(c.tag));
}
template <const char* kSlot>
void DelonSlot(const TCall& c) {
    c.engine.SetEventHandler(kSlot, CScriptBlock());
}

constexpr char kAutomodein[] = "automodein";
constexpr char kAutomodeout[] = "automodeout";
constexpr char kCommandskipin[] = "commandskipin";
constexpr char kCommandskipout[] = "commandskipout";
constexpr char kControlskipin[] = "controlskipin";
constexpr char kControlskipout[] = "controlskipout";
constexpr char kHidein[] = "hidein";
constexpr char kHideout[] = "hideout";
constexpr char kBacklogin[] = "backlogin";
constexpr char kBacklogout[] = "backlogout";
constexpr char kWindowbutton[] = "windowbutton";
constexpr char kDirchg[] = "dirchg";

// clang-format off
const TTagRow<CVelmora> kEventHandlerTags[] = {
    {"setonpush", Setonpush},
    {"delonpush", Delonpush},
    {"setonautomodein", SetonSlot<kAutomodein>},
    {"delonautomodein", DelonSlot<kAutomodein>},
    {"setonautomodeout", SetonSlot<kAutomodeout>},
    {"delonautomodeout", DelonSlot<kAutomodeout>},
    {"setoncommandskipin", SetonSlot<kCommandskipin>},
    {"deloncommandskipin", DelonSlot<kCommandskipin>},
    {"setoncommandskipout", SetonSlot<kCommandskipout>},
    {"deloncommandskipout", DelonSlot<kCommandskipout>},
    {"setoncontrolskipin", SetonSlot<kControlskipin>},
    {"deloncontrolskipin", DelonSlot<kControlskipin>},
    {"setoncontrolskipout", SetonSlot<kControlskipout>},
    {"deloncontrolskipout", DelonSlot<kControlskipout>},
    {"setonhidein", SetonSlot<kHidein>},
    {"delonhidein", DelonSlot<kHidein>},
    {"setonhideout", SetonSlot<kHideout>},
    {"delonhideout", DelonSlot<kHideout>},
    {"setonbacklogin", SetonSlot<kBacklogin>},
    {"delonbacklogin", DelonSlot<kBacklogin>},
    {"setonbacklogout", SetonSlot<kBacklogout>},
    {"delonbacklogout", DelonSlot<kBacklogout>},
    {"setonwindowbutton", SetonSlot<kWindowbutton>},
    {"delonwindowbutton", DelonSlot<kWindowbutton>},
    {"setondirchg", SetonSlot<kDirchg>},
    {"delondirchg", DelonSlot<kDirchg>},
};
// clang-format on

}  // namespace

TTagTable<CVelmora> EventHandlerTags() {
    return TTagTable<CVelmora>(kEventHandlerTags);
}

}  // namespace velmora
