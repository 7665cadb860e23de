// The var tag and the utility tags file, macroadd, macrodel and openbrowser.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <random>

#include "core/charset.h"
#include "core/clamp.h"
#include "core/encoding.h"
#include "core/hash.h"
#include "core/ini.h"
#include "core/native_path.h"
#include "core/text_codec.h"
#include "core/text_split.h"
#include "display/stage.h"
#include "display/velmora_layer.h"
#include "files/file_system.h"
#include "files/native_file.h"
#include "files/velmora_pack_file.h"
#include "platform/system.h"
#include "script/engine_window.h"
#include "script/executor_tags.h"
#include "script/script_encoding.h"
#include "script/tag_table.h"
#include "script/velmora.h"
#include "script/velmora_variables.h"

namespace velmora {

namespace {

// "yyyy"/"yy", "MM"/"M", "dd"/"d", "hh"/"h", "mm"/"m", "ss"/"s": two letters
// zero-padded, one letter not.
std::string FormatFileTime(const std::string& format, const std::tm& t) {
    // Scans left to right and takes the longest token at each position: "yyyy" first, then a
    // letter pair, then one letter. Any other character is copied. With month 3, "MMM" becomes
    // "033", since "MM" gives "03" and the last M gives "3".
    std::string out;
    for (size_t i = 0; i < format.size();) {
        const char c = format[i];
        if (format.compare(i, 4, "yyyy") == 0) {
            out += std::to_string(t.tm_year + 1900);
            i += 4;
            continue;
        }
        int value;
        switch (c) {
            case 'y':
                value = (t.tm_year + 1900) % 100;
                break;
            case 'M':
                value = t.tm_mon + 1;
                break;
            case 'd':
                value = t.tm_mday;
                break;
            case 'h':
                value = t.tm_hour;
                break;
            case 'm':
                value = t.tm_min;
                break;
            case 's':
                value = t.tm_sec;
                break;
            default:
                out += format[i++];
                continue;
        }
        const bool pair = i + 1 < format.size() && format[i + 1] == c;
        if (c == 'y' && !pair) {
            out += c;  // a single 'y' is no token
            ++i;
            continue;
        }
        char buf[16];
        std::snprintf(buf, sizeof buf, pair ? "%02d" : "%d", value);
        out += buf;
        i += pair ? 2 : 1;
    }
    return out;
}

// base: the system folder relative paths start in; empty: the game root.
bool OpenThroughArchives(CVelmora& engine, const std::string& path, const std::string& base = std::string()) {
    // Open returns nonzero on failure, hence the negation. The base directory is set before Open
    // so that a relative path resolves against it.
    CVelmoraPackFile file(engine.Context().Files());
    file.SetBaseDirectory(base);
    return !file.Open(path);
}

// The var operations: each reads its attributes and writes the variable
// that the var tag's name attribute names.
struct SVarOperations {
    using TCall = TTagCall<CVelmora>;

    static CVelmoraVariables& Vars(const TCall& c) { return c.engine.Variables(); }
    static std::string Name(const TCall& c) { return c.Text("name"); }
    // The text an operation made, unless it is past the limit of string
    // operations: that is logged and the variable keeps its value.
    static void SetText(const TCall& c, std::string_view text) {
        // LogText's void result is returned, which ends the function without writing the variable.
        if (text.size() > CCompute::kMaxStringBytes) return c.LogText(1, c.engine.StringLimitText());
        Vars(c).SetString(Name(c), text);
    }

    static void VarExist(const TCall& c) {
        CVelmoraVariables& vars = Vars(c);
        const std::string target = c.Text("target");
        bool exists;
        // With local set, only the innermost scope counts, and a null scope reads as not found.
        if (c.Flag("local", false)) {
            CVelmoraVariables* scope = vars.GetTopScope();
            exists = scope && scope->Find(target) != nullptr;
        } else {
            exists = vars.Find(target) != nullptr;
        }
        vars.SetInt(Name(c), exists ? 1 : 0);
    }
    static void Delete(const TCall& c) { Vars(c).Delete(Name(c)); }
    // Only name.size is written; items name.0, name.1 and so on left from before stay as they are.
    static void Array(const TCall& c) { Vars(c).SetInt(Name(c) + ".size", 0); }
    static void Random(const TCall& c) {
        // The base draw is uniform over 0..65535 from the engine's generator, and it is used as is
        // when neither bound is given.
        std::uniform_int_distribution<int> draw(0, 65535);
        int value = draw(c.engine.Random());
        if (c.Has("min") || c.Has("max")) {
            int64_t lo = c.Int("min"), hi = c.Int("max");
            // int64_t keeps hi - lo + 1 from overflowing int. min=1 max=6 gives span 6, so a draw
            // of 40000 becomes 40000 % 6 + 1 = 5. min=5 alone leaves max at 0, so span is -4 and
            // the result is 5.
            int64_t span = hi - lo + 1;
            // An empty or inverted range gives the lower bound.
            value = span > 0 ? static_cast<int>(value % span + lo) : static_cast<int>(lo);
        }
        Vars(c).SetInt(Name(c), value);
    }
    // size() counts bytes, so a multibyte character adds more than one.
    static void Length(const TCall& c) { Vars(c).SetInt(Name(c), static_cast<int>(c.Text("source").size())); }
    static void Find(const TCall& c) {
        // A byte offset; an empty string is found at 0.
        size_t at = c.Text("source").find(c.Text("string"));
        Vars(c).SetInt(Name(c), at == std::string::npos ? -1 : static_cast<int>(at));
    }
    static void Substr(const TCall& c) {
        const std::string source = c.Text("source");
        int64_t position = c.Int("position"), length = c.Int("length");
        // Both checks work in int64_t so position + length cannot wrap, and on either warning the
        // variable keeps its value. For a 5-byte source, position 3 length 2 cuts the last two
        // bytes, while length 3 is refused.
        if (position < 0 || length < 0) {
            c.Log(1, "positionパラメータまたはlengthパラメータに負の値が設定されています。");
        } else if (position + length > static_cast<int64_t>(source.size())) {
            c.Log(1, "positionパラメータとlengthパラメータの合計が、sourceパラメータの長さを超えています。");
        } else {
            Vars(c).SetString(Name(c),
                              source.substr(static_cast<size_t>(position), static_cast<size_t>(length)));
        }
    }
    static void Implode(const TCall& c) {
        // Without source nothing is written, not even an empty text.
        if (!c.Has("source")) return;
        CVelmoraVariables& vars = Vars(c);
        const std::string array = c.Text("source");
        const std::string delimiter = c.Text("delimiter", ",");
        std::string out;
        // A size of 0 or below skips the loop and writes an empty text.
        int size = vars.GetInt(array + ".size");
        for (int i = 0; i < size; ++i) {
            if (i) out += delimiter;
            out += vars.GetString(array + "." + std::to_string(i));
            // Each item counts as a byte at least, so that a huge size of
            // empty items ends too.
            if (out.size() + static_cast<size_t>(i) > CCompute::kMaxStringBytes)
                return c.LogText(1, c.engine.StringLimitText());
        }
        vars.SetString(Name(c), out);
    }
    static void Explode(const TCall& c) {
        if (!c.Has("source")) return;
        CVelmoraVariables& vars = Vars(c);
        const std::string name = Name(c);
        // The items are stored as SplitEscaped returns them; unlike CTagCall::List, empty ones are
        // not dropped.
        auto items = SplitEscaped(c.Text("source"), c.Text("delimiter", ","), c.Text("escape", "\\"),
                                  c.engine.Context().Charset());
        // The new size is written before the items. Items of an earlier, longer array past the new
        // size are not removed.
        vars.SetInt(name + ".size", static_cast<int>(items.size()));
        for (size_t i = 0; i < items.size(); ++i) vars.SetString(name + "." + std::to_string(i), items[i]);
    }
    static void ConvertEncodingOp(const TCall& c) {
        // The checks run in this order: to present, source present, to a known encoding. Each
        // failure logs and writes nothing.
        if (!c.Has("to")) return c.Log(1, "変換先文字コード(to)の指定がありません。");
        if (!c.Has("source")) return c.Log(1, "変換元(source)の指定がありません。");
        const char* to = ScriptEncodingName(c.Text("to"));
        if (!to) return c.Log(1, "変換先文字コード(to)の指定が不正です。");
        const std::string source = c.Text("source");
        // A from that is missing or unknown falls back to detecting the source's encoding.
        const char* from = ScriptEncodingName(c.Text("from"));
        if (!from) from = DetectScriptEncoding(source);
        std::string out;
        ConvertEncoding(from, to, source, out);
        SetText(c, out);
    }
    template <bool toUtf8>
    static void ToUtf8OrSjis(const TCall& c) {
        std::string out;
        // CP932 stands for Shift_JIS here, and the template flag picks the direction.
        ConvertEncoding(toUtf8 ? "CP932" : "UTF-8", toUtf8 ? "UTF-8" : "CP932", c.Text("source"), out);
        SetText(c, out);
    }
    template <std::string (*convert)(std::string_view)>
    static void Convert(const TCall& c) {
        // Any text function of this signature plugs in, and its result still passes through
        // SetText's length limit.
        SetText(c, convert(c.Text("source")));
    }
    static void HmacSha1Base64(const TCall& c) {
        const std::string key = c.Text("key");
        // A key under 20 bytes writes an empty text rather than a digest.
        if (key.size() < 20) {
            Vars(c).SetString(Name(c), "");
            return;
        }
        CSha1Digest digest = HmacSha1(key, c.Text("message"));
        // The 20-byte SHA-1 digest encodes to 28 Base64 characters, one padding sign included.
        Vars(c).SetString(Name(c),
                          Base64Encode(std::string_view(reinterpret_cast<const char*>(digest.data()), 20)));
    }
    static void Date(const TCall& c) {
        CVelmoraVariables& vars = Vars(c);
        const std::string name = Name(c);
        std::time_t now = std::time(nullptr);
        std::tm local{};
        // localtime_r fills the caller's struct. tm counts years from 1900 and months from 0,
        // hence the offsets.
        localtime_r(&now, &local);
        vars.SetInt(name + ".year", local.tm_year + 1900);
        vars.SetInt(name + ".month", local.tm_mon + 1);
        vars.SetInt(name + ".day", local.tm_mday);
        vars.SetInt(name + ".hour", local.tm_hour);
        vars.SetInt(name + ".minute", local.tm_min);
        vars.SetInt(name + ".second", local.tm_sec);
    }
    static void UnixTime(const TCall& c) { Vars(c).SetInt(Name(c), static_cast<int>(std::time(nullptr))); }
    // Games test for "windows"; they run unchanged here.
    static void Os(const TCall& c) { Vars(c).SetString(Name(c), "windows"); }
    template <bool fullScreen>
    static void WindowState(const TCall& c) {
        IEngineWindow* window = c.engine.Window();
        // Without a window both states read as 0.
        const bool on = window && (fullScreen ? window->IsFullScreen() : window->IsMinimized());
        Vars(c).SetInt(Name(c), on ? 1 : 0);
    }
    template <bool width>
    static void ScreenSize(const TCall& c) {
        // The game screen's size, not the window's.
        Vars(c).SetInt(Name(c), width ? c.engine.GameWidth() : c.engine.GameHeight());
    }
    static void ExeParameter(const TCall& c) {
        const std::string name = Name(c);
        // Every argument becomes name.KEY. Nothing is cleared first and no size is written.
        for (const auto& [key, value] : c.engine.Context().Config().arguments)
            Vars(c).SetString(name + "." + key, value);
    }
    static void FileExists(const TCall& c) {
        const std::string file = c.Text("file");
        // With save, the relative path starts in the save folder; otherwise the empty base means
        // the game root.
        const bool exists =
            c.Flag("save", false)
                ? OpenThroughArchives(c.engine, file, c.engine.Context().Config().saveDataPath)
                : OpenThroughArchives(c.engine, file);
        Vars(c).SetInt(Name(c), exists ? 1 : 0);
    }
    static void FileUpdateTime(const TCall& c) {
        // Relative to the save folder.
        const std::filesystem::path native = std::filesystem::path(c.engine.Context().Config().saveDataPath) /
                                             ToNativePath(c.Text("file"), c.engine.Context().Charset());
        // The script path is converted to a native path in the engine charset and joined to the
        // save folder. A stat failure of any kind counts as a missing file.
        struct stat info {};
        const bool exists = stat(native.c_str(), &info) == 0;
        // A missing file writes the noexist value, which is empty by default.
        if (!exists) {
            Vars(c).SetString(Name(c), c.Text("noexist"));
            return;
        }
        std::tm local{};
        std::time_t when = info.st_mtime;
        localtime_r(&when, &local);
        // The modification time in local time, formatted with FormatFileTime's tokens.
        Vars(c).SetString(Name(c), FormatFileTime(c.Text("format", "yyyy/MM/dd hh:mm:ss"), local));
    }
    // The properties of a layer's back-page object under prefix.
    static void WriteLayer(CVelmoraVariables& vars, const std::string& prefix, const CLayerSet& node) {
        const IDisplayObject* o = node.BackObject().get();
        // A layer without a back-page object writes nothing, not even zeros.
        if (!o) return;
        // Alpha is scaled by 255 and the scales by 100, so an xscale of 1.5 is written as 150.
        // Each value goes through ClampToInt before it is stored.
        const std::pair<const char*, int> values[] = {
            {"left", ClampToInt(o->Left())},
            {"top", ClampToInt(o->Top())},
            {"width", ClampToInt(o->Width())},
            {"height", ClampToInt(o->Height())},
            {"alpha", ClampToInt(o->Alpha() * 255)},
            {"xscale", ClampToInt(o->XScale() * 100)},
            {"yscale", ClampToInt(o->YScale() * 100)},
            {"rotate", ClampToInt(o->Rotate())},
            {"layermode", o->LayerMode()},
            {"negative", o->Negative() ? 1 : 0},
            {"grayscale", o->Grayscale() ? 1 : 0},
            {"colormultiply", o->ColorMultiply()},
            {"visible", o->Visible() ? 1 : 0},
        };
        for (const auto& [key, value] : values) vars.SetInt(prefix + "." + key, value);
    }

    static void LayerInfo(const TCall& c) {
        CStage* stage = c.engine.Stage();
        // Without a stage nothing is written.
        if (!stage) return;
        CVelmoraVariables& vars = Vars(c);
        const std::string name = Name(c);
        if (c.Has("id")) {
            // With id, the properties go straight under name, and an unknown id writes nothing.
            if (auto node = stage->FindLayer(c.Text("id"))) WriteLayer(vars, name, *node);
            return;
        }
        CVelmoraLayer::TLayerMap layers;
        // CollectLayers fills the map from the root with path keys, and the array order is the
        // map's iteration order.
        stage->Root()->CollectLayers(std::string(), layers);
        vars.SetInt(name + ".size", static_cast<int>(layers.size()));
        const bool byPath = c.Text("style") == "map";
        int position = 0;
        for (const auto& [path, node] : layers) {
            // For a layer at path bg, style=map writes name.bg.id and name.bg.left; otherwise the
            // first layer gets name.0.id and name.0.left.
            const std::string key = name + "." + (byPath ? path : std::to_string(position++));
            vars.SetString(key + ".id", path);
            WriteLayer(vars, key, *node);
        }
    }

    static void FileCrc(const TCall& c) {
        std::string why;
        // The file is read from the game root as a native file, not through the archives. A failed
        // open writes an empty text.
        std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(
            OpenNativeRegular(c.engine.Context().Files()->InGameRoot(
                                  ToNativePath(c.Text("file"), c.engine.Context().Charset())),
                              why),
            &std::fclose);
        if (!in) {
            Vars(c).SetString(Name(c), "");
            return;
        }
        // The file is read in 1 MiB chunks, and each call to Crc32 continues from the previous
        // value, so the result covers the whole file.
        std::vector<char> chunk(1 << 20);
        uint32_t crc = 0;
        for (size_t got; (got = std::fread(chunk.data(), 1, chunk.size(), in.get())) > 0;)
            crc = Crc32(chunk.data(), got, crc);
        // A read error writes an empty text rather than a CRC of the part read.
        if (std::ferror(in.get())) {
            Vars(c).SetString(Name(c), "");
            return;
        }
        char buf[16];
        // %x does not pad: a CRC of 0xABCD becomes "abcd", "ABCD" with caps and "0xabcd" with
        // zerox.
        std::snprintf(buf, sizeof buf, c.Flag("caps", false) ? "%X" : "%x", crc);
        Vars(c).SetString(Name(c), (c.Flag("zerox", false) ? "0x" : "") + std::string(buf));
    }
};

using V = SVarOperations;
using T = EAttributeType;

// clang-format off
const TTagRow<CVelmora> kVarOperations[] = {
    {"var_exist", V::VarExist, "1 when the variable target exists, else 0",
     {{"target", T::VARIABLE, "", "the variable asked for"},
      {"local", T::FLAG, "0", "look only among the current call's local variables"}}},
    {"delete", V::Delete, "deletes the variable name"},
    {"array", V::Array, "makes name an empty array (name.size = 0)"},
    {"random", V::Random, "a random integer: 0 to 65535, or min to max when either is given",
     {{"min", T::INT, "0", "the smallest value"}, {"max", T::INT, "0", "the largest value"}}},
    {"length", V::Length, "the length of source in bytes", {{"source", T::TEXT, "", "the text measured"}}},
    {"find", V::Find, "the byte position of string in source, -1 when it is not there",
     {{"source", T::TEXT, "", "the text searched"}, {"string", T::TEXT, "", "the text looked for"}}},
    {"substr", V::Substr, "length bytes of source from position",
     {{"source", T::TEXT, "", "the text cut"},
      {"position", T::INT, "0", "the first byte, from 0"},
      {"length", T::INT, "0", "how many bytes"}}},
    {"implode", V::Implode, "joins the items of the array source into one text",
     {{"source", T::VARIABLE, "", "the array's name"},
      {"delimiter", T::TEXT, ",", "put between the items"}}},
    {"explode", V::Explode, "splits source into the array name",
     {{"source", T::TEXT, "", "the text split"},
      {"delimiter", T::TEXT, ",", "what separates the items"},
      {"escape", T::TEXT, "\\", "what makes the next delimiter part of an item"}}},
    {"convert_encoding", V::ConvertEncodingOp, "converts source from one character encoding to another",
     {{"source", T::TEXT, "", "the text converted"},
      {"to", T::TEXT, "", "the encoding converted to (utf-8, sjis, euc-jp, jis, utf-16)"},
      {"from", T::TEXT, "", "the encoding of source; detected when missing"}}},
    {"to_utf8", V::ToUtf8OrSjis<true>, "converts source from Shift_JIS to UTF-8",
     {{"source", T::TEXT, "", "the text converted"}}},
    {"to_sjis", V::ToUtf8OrSjis<false>, "converts source from UTF-8 to Shift_JIS",
     {{"source", T::TEXT, "", "the text converted"}}},
    {"character_reference_to_utf8", V::Convert<CharacterReferencesToUtf8>,
     "replaces the character references (&#...;) of source with UTF-8", {{"source", T::TEXT, "", "the text"}}},
    {"url_encode", V::Convert<UrlEncode>, "percent-encodes source", {{"source", T::TEXT, "", "the text"}}},
    {"url_decode", V::Convert<UrlDecode>, "decodes the percent escapes of source",
     {{"source", T::TEXT, "", "the text"}}},
    {"base64_encode", V::Convert<Base64Encode>, "source in Base64", {{"source", T::TEXT, "", "the bytes"}}},
    {"hmac_sha1_base64", V::HmacSha1Base64, "the HMAC-SHA1 of message with key, in Base64 (empty for a key under 20 bytes)",
     {{"key", T::TEXT, "", "the key, at least 20 bytes"}, {"message", T::TEXT, "", "the message"}}},
    {"date", V::Date, "the local date and time in name.year, .month, .day, .hour, .minute and .second"},
    {"unixtime", V::UnixTime, "seconds since 1970-01-01 UTC"},
    {"os", V::Os, "the operating system's name as games expect it (\"windows\")"},
    {"fullscreen", V::WindowState<true>, "1 while the window is full screen"},
    {"minimize", V::WindowState<false>, "1 while the window is minimised"},
    {"screen_width", V::ScreenSize<true>, "the game screen's width in pixels"},
    {"screen_height", V::ScreenSize<false>, "the game screen's height in pixels"},
    {"get_exe_parameter", V::ExeParameter,
     "the command line's options the engine does not know, as name.OPTION = value"},
    {"file_exists", V::FileExists, "1 when the file exists (loose or in an archive), else 0",
     {{"file", T::FILE, "", "the file"}, {"save", T::FLAG, "0", "look in the save folder"}}},
    {"file_exist", V::FileExists, "the same as file_exists",
     {{"file", T::FILE, "", "the file"}, {"save", T::FLAG, "0", "look in the save folder"}}},
    {"file_update_time", V::FileUpdateTime, "the time a file of the save folder was last written",
     {{"file", T::FILE, "", "the file"},
      {"format", T::TEXT, "yyyy/MM/dd hh:mm:ss", "yyyy yy MM M dd d hh h mm m ss s: the parts, two letters zero-padded"},
      {"noexist", T::TEXT, "", "the value when the file does not exist"}}},
    {"file_crc", V::FileCrc, "the CRC-32 of a file in hexadecimal (empty when it cannot be read)",
     {{"file", T::FILE, "", "the file"},
      {"caps", T::FLAG, "0", "capital hexadecimal digits"},
      {"zerox", T::FLAG, "0", "starts with 0x"}}},
    {"get_layer_info", V::LayerInfo,
     "a layer's properties (left, top, width, height, alpha, xscale, yscale, rotate, layermode, negative, grayscale, colormultiply, visible) under name, or every layer's as an array",
     {{"id", T::LAYER, "", "the layer; every layer when missing"},
      {"style", T::TEXT, "", "map: every layer under name.PATH instead of name.N"}}},
};
// clang-format on

}  // namespace

void FileTag(const TTagCall<CVelmora>& c) {
    // command picks the action: copy, delete or clear_cache. Any other value does nothing.
    CVelmora& engine = c.engine;
    const CScriptBlock& tag = c.tag;
    const std::string& command = tag.Get("command");
    const int charset = engine.Context().Charset();
    if (command == "copy") {
        CVelmoraPackFile source(engine.Context().Files());
        // Open returns nonzero on failure, and the source may be loose or inside an archive.
        if (source.Open(tag.Get("src"))) {
            engine.LogTag(1, tag, engine.Text("ファイルが見つかりません。"));
            return;
        }
        std::string destination;
        // SaveFolderPath returns true when dst cannot be placed under the save folder, and the log
        // then carries OutsideSaveFolderNote's text.
        if (SaveFolderPath(engine.Context().Config(), tag.Get("dst"), charset, EWriteBase::GAME_FOLDER,
                           destination)) {
            const std::string note = OutsideSaveFolderNote(tag.Get("dst"), charset);
            engine.LogTag(1, tag, engine.Text("書き込み先ファイルが作成できません。") + note);
            return;
        }
        std::error_code ec;
        std::filesystem::path parent = std::filesystem::path(destination).parent_path();
        // Errors of create_directories stay in ec; a folder that could not be made shows up as
        // Open failing.
        if (!parent.empty()) std::filesystem::create_directories(parent, ec);
        // Written beside the destination and renamed over it, so a full disk never leaves half a file.
        CReplacingFile out;
        std::string why;
        bool failed = out.Open(destination, why);
        std::vector<char> chunk(1 << 20);
        // The loop reads until Read returns 0. A short fwrite records errno's text and stops the
        // loop.
        while (!failed) {
            const size_t n = source.Read(chunk.data(), chunk.size());
            if (n == 0) break;
            if (std::fwrite(chunk.data(), 1, n, out.Handle()) != n) {
                why = std::strerror(errno);
                failed = true;
            }
        }
        // Commit runs only when every write succeeded, and it returns true on failure with the
        // reason in why.
        if (failed || out.Commit(why)) {
            engine.LogTag(1, tag, engine.Text("書き込み先ファイルが作成できません。") + " (" + why + ")");
            return;
        }
    } else if (command == "delete") {
        std::string target;
        if (SaveFolderPath(engine.Context().Config(), tag.Get("target"), charset, EWriteBase::GAME_FOLDER,
                           target)) {
            const std::string note = OutsideSaveFolderNote(tag.Get("target"), charset);
            engine.LogTag(1, tag, engine.Text("ファイルを削除できません。") + note);
            return;
        }
        // The target is resolved like copy's destination, and remove's result is not reported.
        std::remove(target.c_str());
    } else if (command == "clear_cache") {
        engine.Context().Files()->ClearCaches();
    }
}

void VarTag(const TTagCall<CVelmora>& c) {
    // data takes precedence: with it, the tag sets name to that text and system is ignored.
    if (c.Has("data")) {
        c.engine.Variables().SetString(c.Text("name"), c.Text("data"));
        return;
    }
    const std::string operation = c.Text("system");
    // Var operations are looked up in the engine's tag table, so any module's registered
    // operations are reachable. An empty system does nothing, and an unknown one logs at level 3.
    if (const STagEntry* entry = c.engine.Tags().FindVarOperation(operation))
        entry->run(c);
    else if (!operation.empty())
        c.LogText(3, c.engine.Text("systemパラメータの値が不明なため、何もしません。(") + operation + ")");
}

TTagTable<CVelmora> VarOperations() {
    // Builds the table of var operations from kVarOperations.
    return TTagTable<CVelmora>(kVarOperations);
}

void MacroAdd(const TTagCall<CVelmora>& c) {
    // A file already listed is not added twice.
    c.engine.Tags().AddMacroFile(c.Text("file"));
}

void MacroDel(const TTagCall<CVelmora>& c) {
    // Only the first match is removed. An unlisted file is ignored, and macro.iet itself can be
    // removed.
    c.engine.Tags().RemoveMacroFile(c.Text("file"));
}

void OpenBrowser(const TTagCall<CVelmora>& c) {
    // Hands the url to the system's default handler unchanged.
    OpenWithDefaultHandler(c.Text("url"));
}

}  // namespace velmora
