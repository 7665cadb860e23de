// Handlers of engine events: setonpush and delonpush for keys, and the seton
// and delon tags of the event slots (auto mode, skips, hide, backlog, the
// window button and the screen direction). Each stores a copy
// of its tag that the engine runs as a handler when the event comes.
#include <string>

#include "script/executor_tags.h"
#include "script/handler_attributes.h"
#include "script/velmora.h"

namespace velmora {

namespace {

using TCall = TTagCall<CVelmora>;

// Without a key nothing is stored. Any keyrepeat value other than "0" picks the repeat map. Each
// map keeps one handler per key, so a second setonpush for the same key and map replaces the
// first. The other map's entry stays: setonpush key=5 and then setonpush key=5 keyrepeat=1 leave
// key 5 with one handler in each map. HandlerBlock stores a copy of the whole tag, with the file
// filled in when only a label is given.
void Setonpush(const TCall& c) {
    if (!c.Has("key")) {
        c.Log(1, "パラメータが不足しているか、間違っています。(key)");
        return;
    }
    const bool repeat = c.Has("keyrepeat") && c.Text("keyrepeat") != "0";
    c.engine.Executor().KeyHandlers(repeat)[c.Int("key")] = c.engine.Executor().HandlerBlock(c.tag);
}

// Erases the key from both the plain map and the repeat map, so a handler set with or without
// keyrepeat goes. Erasing a key that has no handler changes nothing.
void Delonpush(const TCall& c) {
    const int key = c.Int("key");
    c.engine.Executor().KeyHandlers(false).erase(key);
    c.engine.Executor().KeyHandlers(true).erase(key);
}

// The slot name is a template argument, so each table row gets its own plain function. The stored
// copy replaces any handler the slot had.
template <const char* kSlot>
void SetonSlot(const TCall& c) {
    c.engine.Executor().SetEventHandler(kSlot, c.engine.Executor().HandlerBlock(c.tag));
}
// Passes a default-constructed block. SetEventHandler erases the slot when the block's name is
// empty, so a slot that has no handler stays empty.
template <const char* kSlot>
void DelonSlot(const TCall& c) {
    c.engine.Executor().SetEventHandler(kSlot, CScriptBlock());
}

// These names are the keys of the executor's event-handler map. They are arrays with static
// storage so that they can serve as template arguments of SetonSlot and DelonSlot.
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
using T = EAttributeType;
// A handler hands every attribute of its tag on to the tag named by its
// handler attribute, so the seton rows are open.
const TTagRow<CVelmora> kEventHandlerTags[] = {
    {"setonpush", Setonpush, "sets what runs when a key is pressed",
     {{"key", T::INT, "", "the key's index; required"},
      {"keyrepeat", T::FLAG, "0", "run again while the key is held"},
      VELMORA_HANDLER_ATTRIBUTES}, true},
    {"delonpush", Delonpush, "removes what runs when a key is pressed",
     {{"key", T::INT, "0", "the key's index"}}},
    {"setonautomodein", SetonSlot<kAutomodein>, "sets what runs when auto mode starts", {VELMORA_HANDLER_ATTRIBUTES}, true},
    {"delonautomodein", DelonSlot<kAutomodein>, "removes what runs when auto mode starts"},
    {"setonautomodeout", SetonSlot<kAutomodeout>, "sets what runs when auto mode ends", {VELMORA_HANDLER_ATTRIBUTES}, true},
    {"delonautomodeout", DelonSlot<kAutomodeout>, "removes what runs when auto mode ends"},
    {"setoncommandskipin", SetonSlot<kCommandskipin>, "sets what runs when skipping starts", {VELMORA_HANDLER_ATTRIBUTES}, true},
    {"deloncommandskipin", DelonSlot<kCommandskipin>, "removes what runs when skipping starts"},
    {"setoncommandskipout", SetonSlot<kCommandskipout>, "sets what runs when skipping ends", {VELMORA_HANDLER_ATTRIBUTES}, true},
    {"deloncommandskipout", DelonSlot<kCommandskipout>, "removes what runs when skipping ends"},
    {"setoncontrolskipin", SetonSlot<kControlskipin>, "sets what runs when the player starts holding the skip key", {VELMORA_HANDLER_ATTRIBUTES}, true},
    {"deloncontrolskipin", DelonSlot<kControlskipin>, "removes what runs when the player starts holding the skip key"},
    {"setoncontrolskipout", SetonSlot<kControlskipout>, "sets what runs when the player lets go of the skip key", {VELMORA_HANDLER_ATTRIBUTES}, true},
    {"deloncontrolskipout", DelonSlot<kControlskipout>, "removes what runs when the player lets go of the skip key"},
    {"setonhidein", SetonSlot<kHidein>, "sets what runs when the player hides the message window", {VELMORA_HANDLER_ATTRIBUTES}, true},
    {"delonhidein", DelonSlot<kHidein>, "removes what runs when the player hides the message window"},
    {"setonhideout", SetonSlot<kHideout>, "sets what runs when the message window shows again", {VELMORA_HANDLER_ATTRIBUTES}, true},
    {"delonhideout", DelonSlot<kHideout>, "removes what runs when the message window shows again"},
    {"setonbacklogin", SetonSlot<kBacklogin>, "sets what runs when the backlog opens", {VELMORA_HANDLER_ATTRIBUTES}, true},
    {"delonbacklogin", DelonSlot<kBacklogin>, "removes what runs when the backlog opens"},
    {"setonbacklogout", SetonSlot<kBacklogout>, "sets what runs when the backlog closes", {VELMORA_HANDLER_ATTRIBUTES}, true},
    {"delonbacklogout", DelonSlot<kBacklogout>, "removes what runs when the backlog closes"},
    {"setonwindowbutton", SetonSlot<kWindowbutton>, "sets what runs when the window button is pressed", {VELMORA_HANDLER_ATTRIBUTES}, true},
    {"delonwindowbutton", DelonSlot<kWindowbutton>, "removes what runs when the window button is pressed"},
    {"setondirchg", SetonSlot<kDirchg>, "sets what runs when the screen direction changes", {VELMORA_HANDLER_ATTRIBUTES}, true},
    {"delondirchg", DelonSlot<kDirchg>, "removes what runs when the screen direction changes"},
};
// clang-format on

}  // namespace

// Wraps the static array, which lives as long as the program, in the table the engine registers.
TTagTable<CVelmora> EventHandlerTags() {
    return TTagTable<CVelmora>(kEventHandlerTags);
}

}  // namespace velmora
