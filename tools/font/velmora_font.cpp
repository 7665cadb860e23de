// velmora-font: writes a pre-rendered font file (.rft) from a TrueType or
// OpenType file or from an installed font family, through the engine's own
// font classes, so the glyphs match what the engine would draw.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/charset.h"
#include "files/file.h"
#include "files/native_file.h"
#include "text/face_cache.h"
#include "text/free_type_font.h"
#include "text/rendered_font_writer.h"
#include "text/system_font.h"
#include "tool_usage.h"

using namespace velmora;

namespace {

const char* const kUsage =
    "usage:\n"
    "  velmora-font -v VERSION -s SIZE [-c sjis|utf8] [--range FIRST-LAST] -o OUT.rft FONTFILE\n"
    "  velmora-font -v VERSION -s SIZE [-c sjis|utf8] [--range FIRST-LAST] -o OUT.rft --family NAME\n"
    "\n"
    "Renders every character code of the file version's ranges at SIZE pixels (1-255)\n"
    "into a pre-rendered font file. The engine looks for it as FACE_SIZE.rft, e.g.\n"
    "'MyFont_24.rft' for face 'MyFont' at 24 pixels.\n"
    "\n"
    "  -v VERSION  0, 1 or 2: Shift_JIS codes; 2 stores 32-bit colour glyphs (white,\n"
    "              coverage as alpha). 3: with a property text (line metrics, charset).\n"
    "  -c CHARSET  version 3 only: sjis (Shift_JIS codes, the default) or utf8 (UTF-16\n"
    "              units 0x80-0xD7FF and 0xE000-0xFFFF).\n"
    "  --range     only codes FIRST-LAST (decimal or 0x hexadecimal) get glyphs.\n"
    "  --family    an installed family; a name no family carries takes fontconfig's\n"
    "              best match for it.\n"
    "\n"
    "  -h, --help  this text\n"
    "  --version   the tool's version\n"
    "\n"
    "Spaces and codes the font has no glyph for get no entry.\n"
    "Exit status: 0 success, 1 the font could not be read or the file written, 2 wrong usage.\n";

const CToolUsage kTool("velmora-font", kUsage);

// Parses one --range code in decimal or 0x hexadecimal (strtol base 0, so a leading 0 means octal)
// and returns true on failure. The empty test is needed because strtol then consumes nothing and
// end rests on the terminating zero. "0x7E" gives 126, while "70000", "-1" and "12a" fail.
bool ParseCode(const std::string& s, int& out) {
    char* end = nullptr;
    const long v = std::strtol(s.c_str(), &end, 0);
    if (s.empty() || *end || v < 0 || v > 0xFFFF) return true;
    out = int(v);
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (const auto status = kTool.AnswerStandardOptions(argc, argv)) return *status;
    // With no arguments at all, the whole usage is shown instead of a single error line.
    if (argc < 2) return kTool.Usage();
    int version = -1, size = 0;
    bool utf8 = false;
    std::string output, file, family;
    SRenderedFontOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the option's value from the next argument and moves i past it; returns true when
        // the option is last and has no value.
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) return true;
            out = argv[++i];
            return false;
        };
        std::string v;
        if (arg == "-v") {
            // The value must be exactly one digit from 0 to 3, so the length check refuses "10"
            // and "03".
            if (value(v) || v.size() != 1 || v[0] < '0' || v[0] > '3')
                return kTool.Usage("-v takes 0, 1, 2 or 3");
            version = v[0] - '0';
        } else if (arg == "-s") {
            // atoi gives 0 for text that is not a number, so such text fails the lower bound just
            // as "0" does.
            if (value(v) || (size = std::atoi(v.c_str())) < 1 || size > 255)
                return kTool.Usage("-s takes 1-255");
        } else if (arg == "-c") {
            if (value(v) || (v != "sjis" && v != "utf8")) return kTool.Usage("-c takes sjis or utf8");
            utf8 = v == "utf8";
        } else if (arg == "--range") {
            // A missing value becomes npos and so gives the same error as a text without a dash.
            // The text is split at its first dash: "0x20-0x7E" gives first 32 and last 126, while
            // "200-100" is refused.
            const size_t dash = value(v) ? std::string::npos : v.find('-');
            if (dash == std::string::npos || ParseCode(v.substr(0, dash), options.first) ||
                ParseCode(v.substr(dash + 1), options.last) || options.first > options.last)
                return kTool.Usage("--range takes FIRST-LAST");
        } else if (arg == "-o") {
            if (value(output)) return kTool.Usage("-o takes a file name");
        } else if (arg == "--family") {
            if (value(family)) return kTool.Usage("--family takes a name");
        } else if (!arg.empty() && arg[0] != '-' && file.empty()) {
            file = arg;
        } else {
            return kTool.Usage((arg.starts_with("-") ? "unknown option " : "unexpected argument ") + arg);
        }
    }
    // Comparing the two emptiness tests refuses both a font file together with --family and
    // neither of them.
    if (version < 0 || size == 0 || output.empty() || file.empty() == family.empty())
        return kTool.Usage("give -v, -s, -o and either a font file or --family");
    if (utf8 && version != 3) return kTool.Usage("-c utf8 needs version 3");

    if (!family.empty()) {
        int index = 0;
        // The family becomes a font file path, which then goes through the same checks as a file
        // given directly.
        file = CSystemFont::MatchFile(family, CHARSET_UTF8, index);
        if (file.empty()) {
            std::fprintf(stderr, "velmora-font: no installed font matches %s\n", family.c_str());
            return 1;
        }
    }
    if (const std::string why = NativeReadProblem(file); !why.empty()) {
        std::fprintf(stderr, "velmora-font: cannot read %s (%s)\n", file.c_str(), why.c_str());
        return 1;
    }
    CFreeTypeFont font(std::make_shared<CFileFactory>());
    // Select reports failure with true; size is the pixel size every glyph is rendered at.
    if (font.Select(file, 128, size, false, false, false)) {
        std::fprintf(stderr, "velmora-font: cannot read a font from %s\n", file.c_str());
        return 1;
    }
    const auto face = CFaceCache::Find(file);
    const int mode = utf8 ? CHARSET_UTF8 : CHARSET_SJIS;
    options.version = version;
    options.utf8 = utf8;
    // A code is kept only when the charset maps it to a non-zero character that the face has a
    // glyph for. face and mode are captured by reference, so the lambda holds only while main
    // runs.
    options.hasGlyph = [&](int code) {
        const uint32_t u = CodeToUnicode(mode, code);
        return u != 0 && face->HasChar(u);
    };
    std::string data;
    int glyphs = 0;
    // WriteRenderedFont fills data and the glyph count; true means failure and exit status 1.
    if (WriteRenderedFont(font, options, data, &glyphs)) return 1;
    // An earlier file of that name stays whole unless the new one is written completely.
    if (std::string why; WriteNativeFile(output, data, why)) {
        std::fprintf(stderr, "velmora-font: cannot write %s (%s)\n", output.c_str(), why.c_str());
        return 1;
    }
    std::printf("%s: rft%d, %d glyphs, %zu bytes\n", output.c_str(), version, glyphs, data.size());
    return 0;
}
