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
#include "files/native_file.h"
#include "files/pack_file.h"
#include "files/velmora_pack_file.h"
#include "platform/system.h"
#include "script/engine_window.h"
#include "script/executor_tags.h"
#include "script/script_encoding.h"
#include "script/velmora.h"
#include "script/velmora_variables.h"

namespace velmora {

namespace {

// "yyyy"/"yy", "MM"/"M", "dd"/"d", "hh"/"h", "mm"/"m", "ss"/"s": two letters
// zero-padded, one letter not.
std::string FormatFileTime(const std::string& format, const std::tm& t) {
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

// base: the system folder relative paths start in; empty: the game folder.
bool OpenThroughArchives(const std::string& path, const std::string& base = std::string()) {
    CVelmoraPackFile file;
    file.SetBaseDirectory(base);
    return !file.Open(path);
}

class CVarTag {
public:
    explicit CVarTag(const CTagCall& call)
        : m_call(call), m_engine(call.engine), m_vars(call.engine.Variables()) {}

    void Run() {
        const CScriptBlock& tag = m_call.tag;
        const std::string& name = tag.Get("name");
        if (tag.Has("data")) {
            m_vars.SetString(name, tag.Get("data"));
            return;
        }
        const std::string& op = tag.Get("system");
        const int charset = GetEngineCharset();
        if (op == "var_exist") {
            const std::string& target = tag.Get("target");
            bool exists;
            if (m_call.Flag("local", false)) {
                CVelmoraVariables* scope = m_vars.GetTopScope();
                exists = scope && scope->Find(target) != nullptr;
            } else {
                exists = m_vars.Find(target) != nullptr;
            }
            m_vars.SetInt(name, exists ? 1 : 0);
        } else if (op == "delete") {
            m_vars.Delete(name);
        } else if (op == "array") {
            m_vars.SetInt(name + ".size", 0);
        } else if (op == "random") {
            std::uniform_int_distribution<int> draw(0, 65535);
            int value = draw(m_engine.Random());
            if (tag.Has("min") || tag.Has("max")) {
                int64_t lo = m_call.Int("min"), hi = m_call.Int("max");
                int64_t span = hi - lo + 1;
                // An empty or inverted range gives the lower bound.
                value = span > 0 ? static_cast<int>(value % span + lo) : static_cast<int>(lo);
            }
            m_vars.SetInt(name, value);
        } else if (op == "length") {
            m_vars.SetInt(name, static_cast<int>(tag.Get("source").size()));
        } else if (op == "find") {
            size_t at = tag.Get("source").find(tag.Get("string"));
            m_vars.SetInt(name, at == std::string::npos ? -1 : static_cast<int>(at));
        } else if (op == "substr") {
            const std::string& source = tag.Get("source");
            int64_t position = m_call.Int("position"), length = m_call.Int("length");
            if (position < 0 || length < 0) {
                Report("positionパラメータまたはlengthパラメータに負の値が設定されています。");
            } else if (position + length > static_cast<int64_t>(source.size())) {
                Report(
                    "positionパラメータとlengthパラメータの合計が、sourceパラメータの長さを超えています。");
            } else {
                m_vars.SetString(name,
                                 source.substr(static_cast<size_t>(position), static_cast<size_t>(length)));
            }
        } else if (op == "implode") {
            if (!tag.Has("source")) return;
            const std::string& array = tag.Get("source");
            std::string delimiter = tag.Has("delimiter") ? tag.Get("delimiter") : ",";
            std::string out;
            int size = m_vars.GetInt(array + ".size");
            for (int i = 0; i < size; ++i) {
                if (i) out += delimiter;
                out += m_vars.GetString(array + "." + std::to_string(i));
            }
            m_vars.SetString(name, out);
        } else if (op == "explode") {
            if (!tag.Has("source")) return;
            std::string delimiter = tag.Has("delimiter") ? tag.Get("delimiter") : ",";
            std::string escape = tag.Has("escape") ? tag.Get("escape") : "\\";
            auto items = SplitEscaped(tag.Get("source"), delimiter, escape, charset);
            m_vars.SetInt(name + ".size", static_cast<int>(items.size()));
            for (size_t i = 0; i < items.size(); ++i)
                m_vars.SetString(name + "." + std::to_string(i), items[i]);
        } else if (op == "convert_encoding") {
            ConvertEncodingOp(tag, name);
        } else if (op == "to_utf8" || op == "to_sjis") {
            std::string out;
            bool toUtf8 = op == "to_utf8";
            ConvertEncoding(toUtf8 ? "CP932" : "UTF-8", toUtf8 ? "UTF-8" : "CP932", tag.Get("source"), out);
            m_vars.SetString(name, out);
        } else if (op == "character_reference_to_utf8") {
            m_vars.SetString(name, CharacterReferencesToUtf8(tag.Get("source")));
        } else if (op == "url_encode") {
            m_vars.SetString(name, UrlEncode(tag.Get("source")));
        } else if (op == "url_decode") {
            m_vars.SetString(name, UrlDecode(tag.Get("source")));
        } else if (op == "base64_encode") {
            m_vars.SetString(name, Base64Encode(tag.Get("source")));
        } else if (op == "hmac_sha1_base64") {
            const std::string& key = tag.Get("key");
            if (key.size() < 20) {
                m_vars.SetString(name, "");
            } else {
                CSha1Digest digest = HmacSha1(key, tag.Get("message"));
                m_vars.SetString(
                    name, Base64Encode(std::string_view(reinterpret_cast<const char*>(digest.data()), 20)));
            }
        } else if (op == "date") {
            std::time_t now = std::time(nullptr);
            std::tm local{};
            localtime_r(&now, &local);
            m_vars.SetInt(name + ".year", local.tm_year + 1900);
            m_vars.SetInt(name + ".month", local.tm_mon + 1);
            m_vars.SetInt(name + ".day", local.tm_mday);
            m_vars.SetInt(name + ".hour", local.tm_hour);
            m_vars.SetInt(name + ".minute", local.tm_min);
            m_vars.SetInt(name + ".second", local.tm_sec);
        } else if (op == "unixtime") {
            m_vars.SetInt(name, static_cast<int>(std::time(nullptr)));
        } else if (op == "os") {
            // Games test for "windows"; they run unchanged here.
            m_vars.SetString(name, "windows");
        } else if (op == "fullscreen" || op == "minimize") {
            IEngineWindow* window = m_engine.Window();
            const bool on = window && (op == "fullscreen" ? window->IsFullScreen() : window->IsMinimized());
            m_vars.SetInt(name, on ? 1 : 0);
        } else if (op == "screen_width" || op == "screen_height") {
            m_vars.SetInt(name, op == "screen_width" ? m_engine.GameWidth() : m_engine.GameHeight());
        } else if (op == "get_exe_parameter") {
            for (const auto& [key, value] : m_engine.Context().Config().arguments)
                m_vars.SetString(name + "." + key, value);
        } else if (op == "file_exists" || op == "file_exist") {
            const std::string& file = tag.Get("file");
            const bool exists = m_call.Flag("save", false)
                                    ? OpenThroughArchives(file, m_engine.Context().Config().saveDataPath)
                                    : OpenThroughArchives(file);
            m_vars.SetInt(name, exists ? 1 : 0);
        } else if (op == "file_update_time") {
            FileUpdateTime(tag, name);
        } else if (op == "file_crc") {
            FileCrc(tag, name);
        } else if (op == "get_layer_info") {
            LayerInfo(tag, name);
        } else if (const CVelmora::CVarOperation* run = m_engine.VarOperation(op)) {
            (*run)(m_call);
        } else if (!op.empty()) {
            m_call.LogText(3, m_engine.Text("systemパラメータの値が不明なため、何もしません。(") + op + ")");
        }
    }

private:
    void Report(const char* message) { m_call.Log(1, message); }

    void ConvertEncodingOp(const CScriptBlock& tag, const std::string& name) {
        if (!tag.Has("to")) return Report("変換先文字コード(to)の指定がありません。");
        if (!tag.Has("source")) return Report("変換元(source)の指定がありません。");
        const char* to = ScriptEncodingName(tag.Get("to"));
        if (!to) return Report("変換先文字コード(to)の指定が不正です。");
        const std::string& source = tag.Get("source");
        const char* from = ScriptEncodingName(tag.Get("from"));
        if (!from) from = DetectScriptEncoding(source);
        std::string out;
        ConvertEncoding(from, to, source, out);
        m_vars.SetString(name, out);
    }

    void FileUpdateTime(const CScriptBlock& tag, const std::string& name) {
        // Relative to the save folder.
        const std::filesystem::path native = std::filesystem::path(m_engine.Context().Config().saveDataPath) /
                                             ToNativePath(tag.Get("file"), GetEngineCharset());
        struct stat info {};
        const bool exists = stat(native.c_str(), &info) == 0;
        if (!exists) {
            m_vars.SetString(name, tag.Get("noexist"));
            return;
        }
        std::tm local{};
        std::time_t when = info.st_mtime;
        localtime_r(&when, &local);
        m_vars.SetString(
            name, FormatFileTime(tag.Has("format") ? tag.Get("format") : "yyyy/MM/dd hh:mm:ss", local));
    }

    // The properties of a layer's back-page object under prefix.
    void WriteLayer(const std::string& prefix, const CLayerSet& node) {
        const IDisplayObject* o = node.BackObject().get();
        if (!o) return;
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
        for (const auto& [key, value] : values) m_vars.SetInt(prefix + "." + key, value);
    }

    void LayerInfo(const CScriptBlock& tag, const std::string& name) {
        CStage* stage = m_engine.Stage();
        if (!stage) return;
        if (tag.Has("id")) {
            if (auto node = stage->FindLayer(tag.Get("id"))) WriteLayer(name, *node);
            return;
        }
        CVelmoraLayer::TLayerMap layers;
        stage->Root()->CollectLayers(std::string(), layers);
        m_vars.SetInt(name + ".size", static_cast<int>(layers.size()));
        const bool byPath = tag.Get("style") == "map";
        int position = 0;
        for (const auto& [path, node] : layers) {
            const std::string key = name + "." + (byPath ? path : std::to_string(position++));
            m_vars.SetString(key + ".id", path);
            WriteLayer(key, *node);
        }
    }

    void FileCrc(const CScriptBlock& tag, const std::string& name) {
        std::string why;
        std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(
            OpenNativeRegular(ToNativePath(tag.Get("file"), GetEngineCharset()), why), &std::fclose);
        if (!in) {
            m_vars.SetString(name, "");
            return;
        }
        std::vector<char> chunk(1 << 20);
        uint32_t crc = 0;
        for (size_t got; (got = std::fread(chunk.data(), 1, chunk.size(), in.get())) > 0;)
            crc = Crc32(chunk.data(), got, crc);
        if (std::ferror(in.get())) {
            m_vars.SetString(name, "");
            return;
        }
        char buf[16];
        std::snprintf(buf, sizeof buf, m_call.Flag("caps", false) ? "%X" : "%x", crc);
        m_vars.SetString(name, (m_call.Flag("zerox", false) ? "0x" : "") + std::string(buf));
    }

    const CTagCall& m_call;
    CVelmora& m_engine;
    CVelmoraVariables& m_vars;
};

}  // namespace

void FileTag(const TTagCall<CVelmora>& c) {
    CVelmora& engine = c.engine;
    const CScriptBlock& tag = c.tag;
    const std::string& command = tag.Get("command");
    const int charset = GetEngineCharset();
    if (command == "copy") {
        CVelmoraPackFile source;
        if (source.Open(tag.Get("src"))) {
            engine.LogTag(1, tag, engine.Text("ファイルが見つかりません。"));
            return;
        }
        std::string destination;
        if (SaveFolderPath(engine.Context().Config(), tag.Get("dst"), charset, EWriteBase::GAME_FOLDER,
                           destination)) {
            const std::string note = OutsideSaveFolderNote(tag.Get("dst"), charset);
            engine.LogTag(1, tag, engine.Text("書き込み先ファイルが作成できません。") + note);
            return;
        }
        std::error_code ec;
        std::filesystem::path parent = std::filesystem::path(destination).parent_path();
        if (!parent.empty()) std::filesystem::create_directories(parent, ec);
        // Written beside the destination and renamed over it, so a full disk never leaves half a file.
        CReplacingFile out;
        std::string why;
        bool failed = out.Open(destination, why);
        std::vector<char> chunk(1 << 20);
        while (!failed) {
            const size_t n = source.Read(chunk.data(), chunk.size());
            if (n == 0) break;
            if (std::fwrite(chunk.data(), 1, n, out.Handle()) != n) {
                why = std::strerror(errno);
                failed = true;
            }
        }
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
        std::remove(target.c_str());
    } else if (command == "clear_cache") {
        CPackFile::ClearCaches();
    }
}

void VarTag(const TTagCall<CVelmora>& c) {
    CVarTag(c).Run();
}

void MacroAdd(const TTagCall<CVelmora>& c) {
    c.engine.AddMacroFile(c.Text("file"));
}

void MacroDel(const TTagCall<CVelmora>& c) {
    c.engine.RemoveMacroFile(c.Text("file"));
}

void OpenBrowser(const TTagCall<CVelmora>& c) {
    OpenWithDefaultHandler(c.Text("url"));
}

}  // namespace velmora
