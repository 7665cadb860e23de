/*
 * Splits text at a delimiter, honouring escape characters and stepping one character of the given
 * charset at a time. pending marks where an uncopied run of literal bytes starts, and flush copies
 * that run into the last element at each escape, delimiter or the end.
 */
#include "core/text_split.h"

#include "core/charset.h"

namespace velmora {

std::vector<std::string> SplitEscaped(std::string_view text, std::string_view delimiter,
                                      std::string_view escapes, int charset) {
    std::vector<std::string> out(1);
    constexpr size_t kUnset = std::string_view::npos;
    size_t pending = kUnset;
    auto flush = [&](size_t end) {
        if (pending != kUnset && end > pending) out.back().append(text.substr(pending, end - pending));
    };
    size_t i = 0;
    while (i < text.size()) {
        const size_t n = CharLengthAt(charset, text, i);
        if (n == 1 && escapes.find(text[i]) != std::string_view::npos) {
            flush(i);
            ++i;
            if (i < text.size() && text[i] == '\n') {
                pending = kUnset;
                continue;
            }
            pending = i;
            // The escaped character is taken as it is, whole.
            i += CharLengthAt(charset, text, i);
            continue;
        }
        if (!delimiter.empty() && text.substr(i, delimiter.size()) == delimiter) {
            flush(i);
            pending = kUnset;
            out.emplace_back();
            i += delimiter.size();
            continue;
        }
        if (pending == kUnset) pending = i;
        i += n;
    }
    flush(text.size());
    return out;
}

}  // namespace velmora
