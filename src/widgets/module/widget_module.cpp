/*
 * Runs the dialog and ime tags for the script engine. Each tag builds its widget, puts it topmost
 * on the stage, registers the module as the text entry and sets the executor waiting.
 * OnWindowEvent only queues input events; Update drains the queue once a frame, feeds the dialog
 * or field and calls Finish when it ends, which stores the answer, takes the widget down through
 * Close and resumes when asked.
 */
#include "widgets/module/widget_module.h"

#include <algorithm>

#include "core/charset.h"
#include "core/encoding.h"
#include "display/stage.h"
#include "input/input.h"
#include "script/engine_services.h"
#include "script/play_modes.h"
#include "script/read_aloud.h"
#include "script/tag_call.h"
#include "script/velmora.h"
#include "script/velmora_variables.h"
#include "text/font_renderer.h"
#include "widgets/dialog.h"
#include "widgets/text_field.h"
#include "widgets/widget_painter.h"

namespace velmora {

namespace {

constexpr int kEnter = 13;
// A line without a box: its height, and its gap to the screen's edges.
constexpr int kLineHeight = 32;
constexpr int kLineMargin = 8;

// The first limit characters of engine-charset text (limit 0 or less: all).
std::string FirstChars(const std::string& text, int limit, int charset) {
    // Steps by CharLengthAt and stops at the text's end, so limit 3 on five characters keeps
    // three.
    if (limit <= 0) return text;
    size_t pos = 0;
    for (int n = 0; n < limit && pos < text.size(); ++n) pos += CharLengthAt(charset, text, pos);
    return text.substr(0, pos);
}

}  // namespace

// Static forwarders the tag table binds to the tag names; c.state is this module.
struct CWidgetModule::STags {
    static void Dialog(const TTagCall<CWidgetModule>& c) { c.state.OpenDialog(c); }
    static void Ime(const TTagCall<CWidgetModule>& c) { c.state.OpenEntry(c); }
    static const TTagRow<CWidgetModule> kRows[];
};

using T = EAttributeType;

// clang-format off
const TTagRow<CWidgetModule> CWidgetModule::STags::kRows[] = {
    {"dialog", STags::Dialog, "shows a message box with OK and Cancel and waits for the player's answer",
     {{"title", T::TEXT, "", "the box's title"},
      {"message", T::TEXT, "", "the message"},
      {"varname", T::VARIABLE, "", "the integer variable set to 1 for OK, else 0"},
      {"textfield", T::VARIABLE, "",
       "given: the box has a text field, and this text variable gets what was typed"},
      {"textfieldsize", T::INT, "0", "the most characters kept from the text field; 0 keeps all"}}},
    {"ime", STags::Ime, "lets the player type a line of text and waits for Enter",
     {{"type", T::TEXT, "", "field: a box over the game screen; else a line along the screen's foot"},
      {"left", T::INT, "0", "the box's left edge"},
      {"top", T::INT, "0", "the box's top edge"},
      {"width", T::INT, "0", "the box's width"},
      {"height", T::INT, "0", "the box's height"},
      {"default", T::TEXT, "", "the text at the start"},
      {"varname", T::VARIABLE, "", "the text variable that gets what was typed"}}},
};
// clang-format on

CWidgetModule::CWidgetModule(CVelmora& engine) : m_engine(engine) {}

CWidgetModule::~CWidgetModule() {
    // Withdrawn here so the services keep no pointer to a destroyed module.
    m_engine.Services().Withdraw<ITextEntry>(this);
}

CModuleDescriptor CWidgetModule::Describe() {
    return std::move(CModuleDescriptor("widgets").Tags(*this, TTagTable<CWidgetModule>(STags::kRows)));
}

// Pointer input is cut only while a dialog is open; an ime entry leaves the stage's pointer events
// alone, and withdrawing always hands them back.
void CWidgetModule::TakeTyping(bool take) {
    CEngineServices& services = m_engine.Services();
    if (take)
        services.Offer<ITextEntry>(this);
    else
        services.Withdraw<ITextEntry>(this);
    // A modal entry takes the pointer as well: the stage's pointer events stop.
    if (CStage* stage = m_engine.Stage())
        stage->SetPointerInput(take && IsModal() ? nullptr : &m_engine.Input());
}

void CWidgetModule::Reset(bool) {
    // Close, not Finish: no variable is written and the executor is not resumed.
    if (m_dialog || m_field) Close();
}

const std::shared_ptr<CWidgetPainter>& CWidgetModule::Painter() {
    // Built once, on first use; the config font wins over kDefaultFont, and the glyph cache is
    // shared only when that service is registered.
    if (!m_painter) {
        std::string face = m_engine.Context().Config().dialogFont;
        if (face.empty()) face = kDefaultFont;
        // The dialogs' glyphs share the message layers' cache.
        const auto* glyphs = m_engine.Services().Find<std::shared_ptr<CFontRenderer::CGlyphCache>>();
        m_painter = std::make_shared<CWidgetPainter>(m_engine.Stage()->Renderer(), face,
                                                     m_engine.Context().Files(), glyphs ? *glyphs : nullptr);
    }
    return m_painter;
}

TPointF CWidgetModule::GamePoint(int x, int y) const {
    const CInputBase& input = m_engine.Input();
    // Window pixels to game pixels: offset 100 and scale 0.5 turn x 300 into 100.
    return {(float(x) - input.OffsetX()) * input.Scale(), (float(y) - input.OffsetY()) * input.Scale()};
}

void CWidgetModule::StartTyping(const TRectF& box) {
    IPlatform& platform = m_engine.Platform();
    const CInputBase& input = m_engine.Input();
    // The inverse of GamePoint, with a scale of zero or less taken as 1; offset 100 and scale 0.5
    // turn left 100 into 300.
    const float scale = input.Scale() > 0 ? input.Scale() : 1.0f;
    platform.SetTextInputRect(int(box.left / scale + input.OffsetX()), int(box.top / scale + input.OffsetY()),
                              int(box.width / scale), int(box.height / scale));
    platform.StartTextInput();
}

void CWidgetModule::OpenDialog(const CTagCall& call) {
    CStage* stage = m_engine.Stage();
    // During a debug skip or without a stage nothing opens: no variable changes and no wait
    // begins.
    if (m_engine.Executor().IsDebugSkipping() || !stage) return;
    // A widget still open is answered first with what it holds, without resuming.
    if (m_dialog || m_field) Finish(false);
    const int charset = m_engine.Context().Charset();
    m_resultVariable = call.Text("varname");
    m_textVariable = call.Text("textfield");
    m_textLimit = call.Int("textfieldsize", 0);
    m_dialog = std::make_shared<CDialog>(Painter(), charset, EngineToUtf8(call.Text("title"), charset),
                                         EngineToUtf8(call.Text("message"), charset), call.Has("textfield"),
                                         m_engine.GameWidth(), m_engine.GameHeight(), m_engine.FrameTime());
    int x, y;
    m_engine.Input().RawPoint(x, y);
    // Starts from the raw pointer position so a click before any movement is hit-tested where the
    // pointer really is.
    m_pointer = GamePoint(x, y);
    stage->SetTopmost(m_dialog);
    TakeTyping(true);
    if (m_dialog->HasField()) StartTyping(m_dialog->FieldRect());
    m_engine.Executor().SetWaitReason(CVelmora::WAIT_DIALOG);
    // Read aloud: the title, the message, then what has the focus.
    std::string spoken;
    // Title and message each end with a newline, and empty ones are skipped.
    for (const std::string& part : {call.Text("title"), call.Text("message")})
        if (!part.empty()) spoken += EngineToUtf8(part, charset) + "\n";
    ReadFocus(spoken);
}

void CWidgetModule::ReadFocus(const std::string& before) {
    m_spokenFocus = m_dialog->Focus();
    IReadAloud* reader = m_engine.Services().Find<IReadAloud>();
    if (!reader) return;
    std::string text = before;
    switch (m_spokenFocus) {
        case CDialog::FOCUS_OK:
            text += "OK";
            break;
        case CDialog::FOCUS_CANCEL:
            text += "Cancel";
            break;
        case CDialog::FOCUS_FIELD:
            text += m_dialog->Text().empty() ? "Text box" : "Text box: " + m_dialog->Text();
            break;
    }
    reader->Say(text, true);
}

void CWidgetModule::OpenEntry(const CTagCall& call) {
    CStage* stage = m_engine.Stage();
    if (!stage) return;
    const int charset = m_engine.Context().Charset();
    const std::string initial = call.Text("default");
    if (m_engine.Executor().IsDebugSkipping()) {
        // Nobody types during a debug skip: the entry ends at once.
        if (call.Has("varname")) m_engine.Variables().SetString(call.Text("varname"), initial);
        // The variable, when named, already holds the default text, and no wait begins.
        return;
    }
    const bool boxed = call.Text("type") == "field";
    const int gameWidth = m_engine.GameWidth(), gameHeight = m_engine.GameHeight();
    int left = call.Int("left"), top = call.Int("top"), width = call.Int("width"),
        height = call.Int("height");
    // A box needs a positive width and height; otherwise an error is logged and nothing opens or
    // waits.
    if (boxed && (width <= 0 || height <= 0)) {
        call.Log(1, "パラメータが不足しているか、間違っています。");
        return;
    }
    if (!boxed) {
        // Without a box the line runs along the foot of the screen unless placed.
        if (!call.Has("left")) left = kLineMargin;
        if (!call.Has("top")) top = gameHeight - kLineHeight - kLineMargin;
        if (width <= 0) width = gameWidth - left - kLineMargin;
        if (height <= 0) height = kLineHeight;
    }
    // Nothing wider or taller than the screen is of use.
    width = std::clamp(width, 1, std::max(gameWidth, 1));
    // Height gets the same limit as width; max(..., 1) keeps each range valid on a zero-sized
    // screen.
    height = std::clamp(height, 1, std::max(gameHeight, 1));
    // Only after the checks, so a rejected call leaves an open widget alone.
    if (m_dialog || m_field) Finish(false);
    m_field = std::make_shared<CTextField>(Painter(), charset, width, height, boxed);
    m_field->SetLeft(float(left));
    m_field->SetTop(float(top));
    m_field->SetFocus(true);
    m_field->Edit().SetText(EngineToUtf8(initial, charset));
    m_field->Changed();
    m_resultVariable = call.Text("varname");
    m_textVariable.clear();
    stage->SetTopmost(m_field);
    TakeTyping(true);
    StartTyping(TRectF(float(left), float(top), float(width), float(height)));
    m_engine.Executor().SetWaitReason(CVelmora::WAIT_OPERATION);
    // The caret and call-stack depth at this moment let WaitingForField tell whether this wait is
    // still the current one.
    m_waitFile = m_engine.Executor().Caret().file;
    m_waitIndex = m_engine.Executor().Caret().index;
    m_waitDepth = m_engine.Executor().CallStack().size();
}

// Any difference, such as a jump from a handler or a different wait, means the box's wait has
// ended elsewhere.
bool CWidgetModule::WaitingForField() const {
    const CCaret& caret = m_engine.Executor().Caret();
    return caret.reason == CVelmora::WAIT_OPERATION && caret.file == m_waitFile &&
           caret.index == m_waitIndex && m_engine.Executor().CallStack().size() == m_waitDepth;
}

void CWidgetModule::OnWindowEvent(const SWindowEvent& event) {
    // Only input events are queued, and only while a widget is open; they are handled in Update,
    // not here.
    if (!m_dialog && !m_field) return;
    switch (event.type) {
        case SWindowEvent::KeyDown:
        case SWindowEvent::KeyUp:
        case SWindowEvent::PointerMove:
        case SWindowEvent::TextInput:
        case SWindowEvent::TextEditing:
            m_events.push_back(event);
            break;
        default:
            break;
    }
}

bool CWidgetModule::FieldEvent(const SWindowEvent& e) {
    CTextEdit& edit = m_field->Edit();
    switch (e.type) {
        case SWindowEvent::KeyDown:
            // While the input method composes, its keys are its own.
            if (edit.Composing()) return false;
            if (e.key == kEnter) return true;
            if (edit.Key(e.key)) m_field->Changed();
            return false;
        case SWindowEvent::TextInput:
            edit.Insert(e.text);
            m_field->Changed();
            return false;
        case SWindowEvent::TextEditing:
            edit.SetComposition(e.text, e.cursor);
            m_field->Changed();
            return false;
        default:
            return false;
    }
}

bool CWidgetModule::Update(uint32_t frameTime) {
    std::vector<SWindowEvent> events;
    // Swapped out first, so the queue empties every frame, even when nothing is open.
    events.swap(m_events);
    if (!m_dialog && !m_field) return true;
    if (m_field && !WaitingForField()) {
        // The text typed so far is stored, but the wait stays as the other action set it.
        Finish(false);
        return true;
    }
    // Avoid mode shows its picture in the same place; the widget comes back after it.
    if (CStage* stage = m_engine.Stage(); stage && !m_engine.PlayModes().IsAvoidMode())
        stage->SetTopmost(m_dialog ? std::shared_ptr<IDisplayObject>(m_dialog) : m_field);
    for (const SWindowEvent& e : events) {
        if (e.type == SWindowEvent::PointerMove) m_pointer = GamePoint(e.x, e.y);
        if (m_dialog) {
            m_dialog->OnEvent(e, m_pointer, frameTime);
            if (m_dialog->Closed()) {
                Finish(true);
                // The widget is gone after Finish, so the frame's remaining events are dropped.
                break;
            }
            if (m_dialog->Focus() != m_spokenFocus) ReadFocus(std::string());
        } else if (FieldEvent(e)) {
            Finish(true);
            break;
        }
    }
    return true;
}

// Only a dialog is dismissed, as Cancel, and the executor resumes; an open ime entry stays.
void CWidgetModule::Dismiss() {
    if (m_dialog) {
        m_dialog->Close(0);
        Finish(true);
    }
}

void CWidgetModule::Finish(bool resume) {
    const int charset = m_engine.Context().Charset();
    CVelmoraVariables& variables = m_engine.Variables();
    // Remembered before Close resets m_dialog, to pick the way of resuming.
    const bool dialog = m_dialog != nullptr;
    if (dialog) {
        // Anything but 1 stores 0, including -1 when a dialog is cut short while still open.
        if (!m_resultVariable.empty()) variables.SetInt(m_resultVariable, m_dialog->Result() == 1 ? 1 : 0);
        // The text is cut to m_textLimit characters after conversion to the engine charset.
        if (!m_textVariable.empty())
            variables.SetString(m_textVariable,
                                FirstChars(Utf8ToEngine(m_dialog->Text(), charset), m_textLimit, charset));
    } else if (m_field && !m_resultVariable.empty()) {
        variables.SetString(m_resultVariable, Utf8ToEngine(m_field->Edit().Text(), charset));
    }
    Close();
    if (!resume) return;
    // A dialog is resumed; an entry's operation wait is cleared instead.
    if (dialog)
        m_engine.Executor().Resume();
    else
        m_engine.Executor().SetWaitReason(CVelmora::WAIT_NONE);
}

void CWidgetModule::Close() {
    if (CStage* stage = m_engine.Stage(); stage && !m_engine.PlayModes().IsAvoidMode())
        stage->SetTopmost(nullptr);
    // Withdraws only if this module is still the registered entry; text input stops in any case.
    if (m_engine.Services().Find<ITextEntry>() == this) TakeTyping(false);
    m_engine.Platform().StopTextInput();
    m_dialog.reset();
    m_field.reset();
    m_events.clear();
}

}  // namespace velmora
