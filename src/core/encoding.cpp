#include "core/encoding.h"

#include <iconv.h>

#include <cerrno>
#include <string>

#include "core/charset.h"

namespace velmora {

namespace {

// Converts as much as possible. With keepInvalid, a byte that cannot be
// converted is copied as it is and conversion resumes after it.
bool Convert(const char* from, const char* to, std::string_view in, std::string& out, bool keepInvalid) {
    out.clear();
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return true;
    bool failed = false;
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    char buffer[4096];
    while (srcLeft > 0) {
        char* dst = buffer;
        size_t dstLeft = sizeof(buffer);
        size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        out.append(buffer, dst - buffer);
        if (r != static_cast<size_t>(-1) || errno == E2BIG) continue;
        failed = true;
        if (!keepInvalid) break;
        out += *src;  // EILSEQ or EINVAL: keep the byte, move on
        ++src;
        --srcLeft;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    // Flush a pending shift state (ISO-2022-JP ends in ASCII).
    char* dst = buffer;
    size_t dstLeft = sizeof(buffer);
    iconv(cd, nullptr, nullptr, &dst, &dstLeft);
    out.append(buffer, dst - buffer);
    iconv_close(cd);
    return failed;
}

}  // namespace

bool ConvertEncoding(std::string_view from, std::string_view to, std::string_view in, std::string& out) {
    return Convert(std::string(from).c_str(), std::string(to).c_str(), in, out, false);
}

const char* EngineCharsetName(int charset) {
    switch (charset) {
        case CHARSET_SJIS:
            return "CP932";
        case CHARSET_EUCJP:
            return "EUC-JP";
        default:
            return "UTF-8";
    }
}

std::string EngineToUtf8(std::string_view text, int charset) {
    if (charset == CHARSET_UTF8) return std::string(text);
    std::string out;
    Convert(EngineCharsetName(charset), "UTF-8", text, out, true);
    return out;
}

std::string Utf8ToEngine(std::string_view text, int charset) {
    if (charset == CHARSET_UTF8) return std::string(text);
    std::string out;
    Convert("UTF-8", EngineCharsetName(charset), text, out, true);
    return out;
}

}  // namespace velmora
