/*
 * Maps the script encoding words to iconv names and guesses an encoding with uchardet, folding
 * each guess into those four names.
 */
#include "script/script_encoding.h"

#include <uchardet.h>

#include <cctype>

namespace velmora {

const char* ScriptEncodingName(const std::string& word) {
    if (word == "sjis") return "CP932";
    if (word == "euc") return "EUC-JP";
    if (word == "jis") return "ISO-2022-JP";
    if (word == "utf8") return "UTF-8";
    return nullptr;
}

const char* DetectScriptEncoding(const std::string& text) {
    uchardet_t detector = uchardet_new();
    // Feeding at most 8192 bytes bounds the work on a long script.
    uchardet_handle_data(detector, text.data(), text.size() < 8192 ? text.size() : 8192);
    uchardet_data_end(detector);
    std::string found = uchardet_get_charset(detector);
    uchardet_delete(detector);
    // Upper-casing lets a reply such as "Shift_JIS" match "SHIFT_JIS" below.
    for (char& c : found) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (found == "SHIFT_JIS" || found == "CP932" || found == "WINDOWS-31J") return "CP932";
    if (found == "EUC-JP") return "EUC-JP";
    if (found == "ISO-2022-JP") return "ISO-2022-JP";
    return "UTF-8";  // ASCII and anything else read as UTF-8
}

}  // namespace velmora
