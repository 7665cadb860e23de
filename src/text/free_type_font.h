// Fonts from TrueType/OpenType files inside the game's archives, read whole
// through the file layer and rasterised by FreeType. Faces are shared
// process-wide through CFaceCache, keyed by face name.
#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "text/font.h"

struct FT_LibraryRec_;
struct FT_FaceRec_;

namespace velmora {

class CFileFactory;

class CFreeTypeFont : public CFont {
public:
    // One FreeType face opened from a whole font file held in memory, with
    // its own library instance.
    class COneFont {
    public:
        // Null when FreeType cannot read the data as a face, with FreeType's
        // reason in why when given.
        static std::shared_ptr<COneFont> Open(std::shared_ptr<const std::string> data, int faceIndex = 0,
                                              std::string* why = nullptr);
        ~COneFont();
        COneFont(const COneFont&) = delete;
        COneFont& operator=(const COneFont&) = delete;

        // Requests a cell of size pixels (height = size * 64, width 0) when
        // the face is at another size. True on failure.
        bool SetPixelSize(int size);
        int PixelSize() const { return m_pixelSize; }
        // Ascender scaled to the current size, in whole pixels.
        int Baseline() const;
        // Loads and renders the glyph of a Unicode value without hinting,
        // optionally made bold or slanted. The bitmap is converted to one byte
        // of coverage per pixel in scratch. True on failure.
        bool Render(uint32_t charcode, bool embolden, bool oblique, SGlyph& glyph);
        // Strike-out and underline (thickness, offset from the cell top) at
        // the current size, from the face's OS/2 and post tables.
        void LineMetrics(int ascent, int& strikeSize, int& strikeOffset, int& underSize,
                         int& underOffset) const;
        // The advance of an average character at the current size.
        int AverageWidth() const;
        // Whether the face maps the Unicode value to a glyph.
        bool HasChar(uint32_t charcode) const;
        FT_FaceRec_* Face() const { return m_face; }

    private:
        COneFont() = default;
        FT_LibraryRec_* m_library = nullptr;
        FT_FaceRec_* m_face = nullptr;
        std::shared_ptr<const std::string> m_data;
        int m_pixelSize = 0;
        std::vector<uint8_t> m_scratch;
    };

    // Told of a font file that is there but cannot be used, with the reason;
    // the font then fails and the next font in line draws the text.
    using TProblemSink = std::function<void(const std::string& file, const std::string& why)>;

    explicit CFreeTypeFont(std::shared_ptr<CFileFactory> files, TProblemSink problems = nullptr);

    // Bold and italic are ignored: a font file is drawn as it is.
    bool Select(const std::string& name, int charset, int size, bool bold, bool italic,
                bool monochrome) override;
    bool GetGlyph(int code, SGlyph& glyph) override;

    const std::string& FaceName() const { return m_name; }
    int Baseline() const { return m_baseline; }

private:
    std::shared_ptr<CFileFactory> m_files;
    TProblemSink m_problems;
    std::set<std::string> m_reported;  // each unusable file is told of once
    std::string m_name;
    std::shared_ptr<COneFont> m_face;
    unsigned m_generation = 0;  // CFaceCache's when the face was taken
    int m_baseline = 0;
};

}  // namespace velmora
