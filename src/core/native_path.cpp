#include "core/native_path.h"

#include "core/charset.h"
#include "core/encoding.h"

namespace velmora {

namespace {

std::string ReplaceSeparator(std::string_view path, int charset, char from, char to) {
    std::string out;
    out.reserve(path.size());
    for (size_t i = 0; i < path.size();) {
        size_t n = CharLengthAt(charset, path, i);
        if (n == 1 && path[i] == from)
            out += to;
        else
            out.append(path.substr(i, n));
        i += n;
    }
    return out;
}

}  // namespace

std::string ToNativePath(std::string_view enginePath, int charset) {
    return EngineToUtf8(ReplaceSeparator(enginePath, charset, '\\', '/'), charset);
}

std::string NormalizeSeparators(std::string_view path, int charset) {
    return ReplaceSeparator(path, charset, '/', '\\');
}

}  // namespace velmora
