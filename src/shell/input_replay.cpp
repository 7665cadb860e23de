/*
 * Parses a replay script into a map from frame number to the window events of that frame, and
 * Apply feeds one frame's list to the platform per call. Parse works line by line: it cuts
 * comments, reads the frame and event word, and checks the arguments. Events that release in the
 * next frame are appended to that frame's list, so each frame's events stay in file order.
 */
#include "shell/input_replay.h"

#include <sstream>
#include <string_view>

#include "core/charset.h"
#include "files/native_file.h"

namespace velmora {

namespace {

SWindowEvent Make(SWindowEvent::EType type, int key = 0, int x = 0, int y = 0) {
    SWindowEvent e;
    e.type = type;
    e.key = key;
    e.x = x;
    e.y = y;
    return e;
}

// What follows the event word and one space, to the end of the raw line.
std::string TypedText(const std::string& raw, const std::string& event) {
    // Takes the first occurrence of the event word, which the frame digits cannot contain. For "7
    // text" with nothing after it, the start passes the end and the result is empty.
    const size_t at = raw.find(event);
    const size_t start = at + event.size() + 1;
    return start < raw.size() ? raw.substr(start) : std::string();
}

bool IsUtf8(std::string_view text) {
    for (size_t pos = 0; pos < text.size();) {
        const size_t length = Utf8CharLength(text, pos);
        // A zero length marks an invalid byte sequence.
        if (length == 0) return false;
        pos += length;
    }
    return true;
}

size_t CountChars(std::string_view text) {
    size_t count = 0;
    // Must run only after IsUtf8 has accepted the text, because a zero length would never advance
    // pos.
    for (size_t pos = 0; pos < text.size(); pos += Utf8CharLength(text, pos)) ++count;
    return count;
}

}  // namespace

bool CInputReplay::Parse(const std::string& text, std::string& error) {
    // Replaces any earlier events. On failure, the events of the lines before the bad one remain.
    m_events.clear();
    std::istringstream in(text);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Typed text runs to the end of the line, '#' and all.
        const std::string raw = line;
        if (size_t hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        std::istringstream words(line);
        long long frame;
        std::string event;
        // A line whose first word is not a number is skipped only when it has no words at all, so
        // blank and comment-only lines pass.
        if (!(words >> frame)) {
            words.clear();
            std::string rest;
            if (words >> rest) {
                error = "line " + std::to_string(number) + ": expected a frame number";
                return true;
            }
            continue;  // blank or comment
        }
        auto fail = [&](const std::string& what) {
            error = "line " + std::to_string(number) + ": " + what;
            return true;
        };
        if (frame < 0) return fail("negative frame number");
        if (!(words >> event)) return fail("missing event");
        // Both references stay valid because map insertion never moves elements. The next-frame
        // entry is created eagerly and erased below when nothing was put into it.
        auto& now = m_events[static_cast<uint64_t>(frame)];
        auto& next = m_events[static_cast<uint64_t>(frame) + 1];
        int a = 0, b = 0;
        auto key = [&](int& k) { return (words >> k) && k > 0 && k < 256; };
        if (event == "move" || event == "click") {
            if (!(words >> a >> b)) return fail(event + " needs X and Y");
            now.push_back(Make(SWindowEvent::PointerMove, 0, a, b));
            if (event == "click") {
                now.push_back(Make(SWindowEvent::KeyDown, 1, a, b));
                next.push_back(Make(SWindowEvent::KeyUp, 1, a, b));
            }
        } else if (event == "down" || event == "up" || event == "key") {
            if (!key(a)) return fail(event + " needs a key index from 1 to 255");
            if (event == "up") {
                now.push_back(Make(SWindowEvent::KeyUp, a));
            } else {
                now.push_back(Make(SWindowEvent::KeyDown, a));
                if (event == "key") next.push_back(Make(SWindowEvent::KeyUp, a));
            }
        } else if (event == "wheel") {
            if (!(words >> a) || (a != 1 && a != -1)) return fail("wheel needs 1 or -1");
            SWindowEvent e = Make(SWindowEvent::Wheel);
            // One notch is a delta of 120, the only magnitude the main window treats as a wheel
            // step.
            e.delta = 120 * a;
            now.push_back(e);
        } else if (event == "close") {
            now.push_back(Make(SWindowEvent::Close));
        } else if (event == "text" || event == "compose") {
            std::string typed = TypedText(raw, event);
            if (event == "text" && typed.empty()) return fail("text needs the text typed");
            if (!IsUtf8(typed)) return fail(event + " needs UTF-8 text");
            SWindowEvent e = Make(event == "text" ? SWindowEvent::TextInput : SWindowEvent::TextEditing);
            // The cursor counts characters, not bytes: "héllo" is six bytes and puts the cursor at
            // 5.
            e.cursor = int(CountChars(typed));
            e.text = std::move(typed);
            now.push_back(std::move(e));
            if (next.empty()) m_events.erase(static_cast<uint64_t>(frame) + 1);
            // The text took the rest of the line, so the trailing-word check is skipped.
            continue;
        } else {
            return fail("unknown event \"" + event + "\"");
        }
        std::string extra;
        if (words >> extra) return fail("unexpected \"" + extra + "\"");
        if (next.empty()) m_events.erase(static_cast<uint64_t>(frame) + 1);
    }
    return false;
}

bool CInputReplay::Load(const std::string& path, std::string& error) {
    std::string text, why;
    if (ReadNativeFile(path, text, why)) {
        error = "cannot read " + path + " (" + why + ")";
        return true;
    }
    if (Parse(text, error)) {
        error = path + ": " + error;
        return true;
    }
    return false;
}

void CInputReplay::Apply(uint64_t frame, IPlatform& platform) const {
    auto it = m_events.find(frame);
    if (it == m_events.end()) return;
    for (const auto& e : it->second) platform.InjectEvent(e);
}

}  // namespace velmora
