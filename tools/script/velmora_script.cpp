// velmora-script: shows game authors what the engine makes of their scripts.
// It parses with the engine's own parser and loader, so what it prints is
// what the executor runs.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/charset.h"
#include "core/encoding.h"
#include "core/ini.h"
#include "core/native_path.h"
#include "files/file_system.h"
#include "files/loose_file_resolver.h"
#include "files/native_file.h"
#include "files/pack_file.h"
#include "script/compiled_script.h"
#include "script/script_loader.h"
#include "tool_usage.h"

namespace fs = std::filesystem;
using namespace velmora;

namespace {

const char* const kUsage =
    "usage:\n"
    "  velmora-script [-charset sjis|utf8] dump FILE\n"
    "  velmora-script [-charset sjis|utf8] compile IN OUT\n"
    "  velmora-script [-charset sjis|utf8] lint DIR\n"
    "\n"
    "dump     prints the parsed form of a text or compiled script as one JSON object:\n"
    "         "
    "{\"tags\":[{\"name\":...,\"line\":...,\"attrs\":{...}}...],\"labels\":{...},\"warnings\":[...]}\n"
    "         with tags in index order and names sorted, all text in UTF-8.\n"
    "compile  writes the compiled script format (labels and lowered jumps included);\n"
    "         parser warnings go to standard error as IN(LINE): MESSAGE.\n"
    "lint     parses every .iet script of a game directory, loose and in its .pfs\n"
    "         archives, and prints each parser warning (among them tags, quotes,\n"
    "         comments, lua, if and loop blocks left open, and bytes that are no\n"
    "         UTF-8 in a UTF-8 game), each jump or call to a missing file or\n"
    "         label, and each file a tag names (file, rule, mask, face, ...) that\n"
    "         is found only by ignoring letter case, as FILE(LINE): MESSAGE.\n"
    "\n"
    "-charset  the engine charset of the scripts (default utf8). tag.ini is read\n"
    "          from the script's directory (dump, compile) or the game directory (lint).\n"
    "\n"
    "-h, --help  this text; --version  the tool's version.\n"
    "\n"
    "Exit status: 0 success, 1 unreadable input or (lint) any finding, 2 wrong usage.\n";

const CToolUsage kTool("velmora-script", kUsage);

// Converts engine-charset text (Shift-JIS or UTF-8, per charset) to UTF-8 for output; every piece
// of script text passes through it before it is printed or put into JSON.
std::string Utf8(const std::string& text, int charset) {
    return EngineToUtf8(text, charset);
}

// JSON string of UTF-8 text; bytes that are not valid UTF-8 become U+FFFD so
// that the output stays valid JSON.
void PutJsonString(std::string& out, const std::string& text) {
    out += '"';
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            switch (c) {
                case '"':
                    out += "\\\"";
                    break;
                case '\\':
                    out += "\\\\";
                    break;
                case '\n':
                    out += "\\n";
                    break;
                case '\r':
                    out += "\\r";
                    break;
                case '\t':
                    out += "\\t";
                    break;
                case '\b':
                    out += "\\b";
                    break;
                case '\f':
                    out += "\\f";
                    break;
                default:
                    if (c < 0x20) {
                        char buffer[8];
                        std::snprintf(buffer, sizeof(buffer), "\\u%04x", c);
                        out += buffer;
                    } else {
                        out += static_cast<char>(c);
                    }
            }
            ++i;
            continue;
        }
        // Utf8CharLength gives the length of a valid sequence starting at i, or 0. On 0, only one
        // byte is replaced and skipped, so the bytes after it are checked afresh.
        if (const size_t n = Utf8CharLength(text, i)) {
            out.append(text, i, n);
            i += n;
        } else {
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    out += '"';
}

// Builds the whole dump as one string. Tags keep their index order, while attributes and labels
// are converted to UTF-8 first and then sorted. The output order therefore follows UTF-8 bytes
// rather than engine bytes, and it does not depend on the order of the loader's maps.
std::string DumpJson(const CParsedScript& script, int charset) {
    std::string out = "{\"tags\":[";
    for (size_t t = 0; t < script.tags.size(); ++t) {
        const CScriptBlock& tag = script.tags[t];
        if (t) out += ',';
        out += "{\"name\":";
        PutJsonString(out, Utf8(tag.GetName(), charset));
        out += ",\"line\":" + std::to_string(tag.GetLine()) + ",\"attrs\":{";
        std::vector<std::pair<std::string, std::string>> attrs;
        for (const auto& [key, value] : tag.Attributes())
            attrs.emplace_back(Utf8(key, charset), Utf8(value, charset));
        // Pairs sort by key and then by value, so the attrs object lists keys in byte order.
        std::sort(attrs.begin(), attrs.end());
        for (size_t a = 0; a < attrs.size(); ++a) {
            if (a) out += ',';
            PutJsonString(out, attrs[a].first);
            out += ':';
            PutJsonString(out, attrs[a].second);
        }
        out += "}}";
    }
    out += "],\"labels\":{";
    std::vector<std::pair<std::string, unsigned>> labels;
    for (const auto& [name, index] : script.labels) labels.emplace_back(Utf8(name, charset), index);
    std::sort(labels.begin(), labels.end());
    for (size_t l = 0; l < labels.size(); ++l) {
        if (l) out += ',';
        PutJsonString(out, labels[l].first);
        out += ':' + std::to_string(labels[l].second);
    }
    out += "},\"warnings\":[";
    for (size_t w = 0; w < script.warnings.size(); ++w) {
        if (w) out += ',';
        PutJsonString(out, Utf8(script.warnings[w], charset));
    }
    out += "]}\n";
    return out;
}

// Parses a script file the way the loader does, with tag.ini from its directory.
bool ParseFile(const std::string& path, int charset, CParsedScript& script) {
    // Returns true on failure, the same convention as ReadNativeFile. On a read failure, script is
    // left untouched and the reason goes to standard error.
    std::string data, why;
    if (ReadNativeFile(path, data, why)) {
        std::fprintf(stderr, "velmora-script: cannot read %s (%s)\n", path.c_str(), why.c_str());
        return true;
    }
    std::shared_ptr<CIni> tagIni;
    std::string iniText;
    // tag.ini is optional. If it cannot be read, tagIni stays null and the script is parsed
    // without it; no error is reported.
    if (!ReadNativeFile((fs::path(path).parent_path() / "tag.ini").string(), iniText, why)) {
        tagIni = std::make_shared<CIni>(charset);
        tagIni->Parse(iniText);
    }
    script = CScriptLoader::ParseData(data, tagIni, charset);
    return false;
}

// Exit status 1 when the file cannot be read, otherwise 0, whatever warnings the script has.
int Dump(const std::string& path, int charset) {
    CParsedScript script;
    if (ParseFile(path, charset, script)) return 1;
    const std::string json = DumpJson(script, charset);
    std::fwrite(json.data(), 1, json.size(), stdout);
    return 0;
}

int Compile(const std::string& in, const std::string& out, int charset) {
    CParsedScript script;
    if (ParseFile(in, charset, script)) return 1;
    // Each warning is printed with the input path in front of it. Warnings never stop the compile,
    // so the output file is still written and the status stays 0.
    for (const std::string& warning : script.warnings)
        std::fprintf(stderr, "%s%s\n", in.c_str(), Utf8(warning, charset).c_str());
    const std::string data = WriteCompiledScript(script);
    std::string why;
    if (WriteNativeFile(out, data, why)) {
        std::fprintf(stderr, "velmora-script: cannot write %s (%s)\n", out.c_str(), why.c_str());
        return 1;
    }
    return 0;
}

// Case-insensitive suffix test. extension must be given in lower case, since only the name's
// letters are folded. For example, "A.IET" matches ".iet", but ".IET" would never match.
bool HasExtension(const std::string& name, const char* extension) {
    const size_t n = std::char_traits<char>::length(extension);
    if (name.size() < n) return false;
    for (size_t i = 0; i < n; ++i) {
        char c = name[name.size() - n + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != extension[i]) return false;
    }
    return true;
}

// Script names of a game directory (the root of files): loose files with
// '\' separators, entries of the main archive as they are, entries of other
// archives behind the archive's path without ".pfs".
std::vector<std::string> FindScripts(const std::shared_ptr<CFileSystem>& files) {
    // A set removes duplicate names, for example a loose script that also sits in the main
    // archive, and returns them in sorted order.
    std::set<std::string> names;
    std::vector<std::string> archives;
    std::error_code ec;
    const std::string& root = files->GameRoot();
    for (auto it = fs::recursive_directory_iterator(root, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        std::string relative = it->path().lexically_relative(root).generic_string();
        // Paths on disk are UTF-8. They are turned into engine-charset names with backslashes so
        // that they match the spelling the loader and the archive entries use.
        std::string name = Utf8ToEngine(relative, files->Charset());
        std::replace(name.begin(), name.end(), '/', '\\');
        if (HasExtension(name, ".iet")) names.insert(name);
        if (HasExtension(name, ".pfs")) archives.push_back(name);
    }
    // Sorted so that archives are listed in a fixed order, whatever order the directory walk
    // produced.
    std::sort(archives.begin(), archives.end());
    for (const std::string& archive : archives) {
        CPackFile file(files);
        std::vector<CPackFile::CArchive::SEntry> entries;
        // An archive that cannot be listed is skipped without a finding.
        if (file.ListArchive(files->InGameRoot(ToNativePath(archive, files->Charset())), entries)) continue;
        const bool main = archive == files->MainPackPath();
        // The 4 characters cut are ".pfs". For example, "bgm\\voice.pfs" gives the prefix
        // "bgm\\voice\\".
        const std::string prefix = main ? std::string() : archive.substr(0, archive.size() - 4) + "\\";
        for (const auto& entry : entries)
            if (HasExtension(entry.first, ".iet")) names.insert(prefix + entry.first);
    }
    return {names.begin(), names.end()};
}

// Attributes whose values name files of the game.
bool NamesAFile(const std::string& key) {
    // Besides the fixed keys, any key starting with "file" (such as "file2") or ending in "_path"
    // counts.
    return key == "file" || key == "rule" || key == "mask" || key == "face" || key == "rubyface" ||
           key == "storage" || key.starts_with("file") || key.ends_with("_path");
}

// Whether a name that a tag gives finds its loose file only because the
// lookup ignores letter case (it would fail where case counts); onDisk is
// then the file's name on disk in UTF-8. The loaders' extensions are tried
// after the name as given, as they do.
bool FoundOnlyIgnoringCase(CFileSystem& files, const std::string& value, std::string& onDisk) {
    // The empty string comes first, so the name as written is tried before any extension is
    // appended.
    static const char* const kExtensions[] = {"",     ".iet", ".png", ".jpg", ".jpeg", ".psd", ".ogg", ".wav",
                                              ".mja", ".ogv", ".mp4", ".rft", ".ttf",  ".otf", ".ttc"};
    const std::string native = ToNativePath(value, files.Charset());
    for (const char* extension : kExtensions) {
        const std::string candidate = native + extension;
        std::string found;
        // The first candidate that resolves in any way decides the result. Only a candidate that
        // is not found at all moves on to the next extension.
        switch (files.LooseFiles().Resolve(candidate, found)) {
            case CLooseFileResolver::MATCH_NONE:
                continue;
            case CLooseFileResolver::MATCH_CASE:
                onDisk = CLooseFileResolver::Characters(found);
                return true;
            default:
                return false;
        }
    }
    return false;
}

// Returns 1 when the directory cannot be entered or any finding was recorded, otherwise 0.
// Findings are collected in order and printed at the end.
int Lint(const std::string& directory, int charset) {
    std::error_code ec;
    const fs::path root = fs::absolute(directory, ec);
    if (ec || !fs::is_directory(root, ec)) {
        std::fprintf(stderr, "velmora-script: cannot enter %s\n", directory.c_str());
        return 1;
    }
    auto files = std::make_shared<CFileSystem>(charset, root.lexically_normal().string());
    std::vector<std::string> findings;
    CScriptLoader loader(files);
    // During the first pass, the loader's parser warnings for every script go straight into
    // findings.
    loader.SetLogger([&](const std::string& line) { findings.push_back(line); });
    const std::vector<std::string> scripts = FindScripts(files);
    std::vector<std::string> loaded;
    for (std::string name : scripts) {
        // Load returns true on failure. Only scripts that loaded are checked further, so Find on
        // them below does not come back empty.
        if (loader.Load(name)) {
            findings.push_back(name + ": cannot read the script");
            continue;
        }
        loaded.push_back(name);
    }
    // Jumps and calls whose targets are plain text (expressions are not known
    // before the game runs).
    for (const std::string& name : loaded) {
        std::vector<std::string> logged;
        // Warnings from scripts that load for the first time as jump targets are caught here. They
        // are appended after this script's jump findings, so they follow the script that referred
        // to them.
        loader.SetLogger([&](const std::string& line) { logged.push_back(line); });
        for (const CScriptBlock& tag : loader.Find(name)->tags) {
            if (tag.GetName() != "jump" && tag.GetName() != "call") continue;
            std::string file = tag.Get("file");
            const std::string& label = tag.Get("label");
            // A '$' in either attribute marks an expression whose value is only known at run time,
            // so the tag is skipped.
            if (file.starts_with('$') || label.starts_with('$')) continue;
            const std::string where =
                name + "(" + std::to_string(tag.GetLine()) + "): " + tag.GetName() + ": ";
            // The file layer reads '/' as '\'; one spelling keeps one cache entry.
            std::replace(file.begin(), file.end(), '/', '\\');
            // A jump without a file stays in the current script, so its label is looked up there.
            if (file.empty()) file = name;
            // Loading again is cheap for scripts already in the loader, and it brings in targets
            // outside the scan, such as names inside archives that are spelled differently.
            if (loader.Load(file)) {
                findings.push_back(where + "file \"" + file + "\" not found");
            } else if (!label.empty() && !loader.Find(file)->labels.count(label)) {
                findings.push_back(where + "label \"" + label + "\" not found in \"" + file + "\"");
            }
        }
        // Warnings of scripts first loaded as jump targets.
        findings.insert(findings.end(), logged.begin(), logged.end());
        for (const CScriptBlock& tag : loader.Find(name)->tags)
            for (const auto& [key, value] : tag.Attributes()) {
                // Values starting with '$' or ':' are skipped just like expressions, and so are
                // empty values.
                if (!NamesAFile(key) || value.empty() || value.starts_with('$') || value.starts_with(':'))
                    continue;
                std::string onDisk;
                if (!FoundOnlyIgnoringCase(*files, value, onDisk)) continue;
                // onDisk is UTF-8, while findings are kept in the engine charset and converted at
                // print time. It is therefore converted back here so that it does not get
                // converted twice.
                findings.push_back(name + "(" + std::to_string(tag.GetLine()) + "): " + tag.GetName() + ": " +
                                   key + "=\"" + value + "\" is found only by ignoring letter case, as \"" +
                                   Utf8ToEngine(onDisk, charset) + "\"");
            }
    }
    // Findings are in the engine charset (script names, values, loader messages) and become UTF-8
    // only here.
    for (const std::string& line : findings) std::printf("%s\n", Utf8(line, charset).c_str());
    return findings.empty() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args;
    int charset = CHARSET_UTF8;
    // Standard options (-h, --help, --version) are answered first, and a status is returned for
    // them before any other parsing.
    if (const auto status = kTool.AnswerStandardOptions(argc, argv)) return *status;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // -charset may appear anywhere among the arguments. If it is given more than once, the
        // last value wins.
        if (arg == "-charset") {
            if (++i >= argc) return kTool.Usage("-charset needs a value");
            std::string value = argv[i];
            if (value == "sjis")
                charset = CHARSET_SJIS;
            else if (value == "utf8")
                charset = CHARSET_UTF8;
            else
                return kTool.Usage("-charset is sjis or utf8");
            continue;
        }
        // A lone "-" is not an option and is kept as a positional argument.
        if (arg.size() > 1 && arg[0] == '-') return kTool.Usage("unknown option " + arg);
        args.push_back(std::move(arg));
    }
    if (args.empty()) return kTool.Usage();
    const std::string& command = args[0];
    // Each command requires an exact argument count. Any other count falls through to the usage
    // message, which exits with status 2.
    if (command == "dump" && args.size() == 2) return Dump(args[1], charset);
    if (command == "compile" && args.size() == 3) return Compile(args[1], args[2], charset);
    if (command == "lint" && args.size() == 2) return Lint(args[1], charset);
    return kTool.Usage("unknown command or wrong number of arguments");
}
