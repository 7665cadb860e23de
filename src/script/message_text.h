// What the executor asks of the message layers at its waits: whether the
// current layer's text has finished appearing or clearing, to reveal it, and
// the click-wait glyph, and keeping the tags that made its text. Without message layers all text counts as shown.
#pragma once

#include <string>

namespace velmora {

class CScriptBlock;

class IMessageText {
public:
    virtual ~IMessageText() = default;
    // Every appearing character is shown.
    virtual bool AppearDone() = 0;
    // The clearing animation ended.
    virtual bool DisappearDone() = 0;
    // Shows the appearing text at once.
    virtual void FinishAppear() = 0;
    // Starts the appearance of the characters not yet shown; at once when
    // immediate is set.
    virtual void StartReveal(bool immediate) = 0;
    virtual void ShowClickGlyph() = 0;
    virtual void RemoveClickGlyph() = 0;
    // The text (UTF-8) the current layer shows now, ruby readings in place
    // of their base text, as a player would hear it.
    virtual std::string ShownText() { return std::string(); }
    // Keeps a tag of another subsystem (a voice and its end) with the
    // current layer's text, as the text tags keep theirs.
    virtual void RecordTag(const CScriptBlock& tag) = 0;
};

}  // namespace velmora
