// The font sources behind the glyph cache: every font turns a 16-bit
// character code into a coverage (or colour) bitmap positioned in a cell of
// the font's size. Codes depend on the code mode, copied from the engine
// charset: 0 Shift_JIS bytes (lead * 256 + trail), 1 EUC-JP bytes packed the
// same way, 2 a UTF-16 code unit.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velmora {

class CFont {
public:
    // One glyph as GetGlyph hands it out; pixels stay valid until the next
    // call on the same font.
    struct SGlyph {
        const uint8_t* pixels = nullptr;
        int advance = 0;
        int cellHeight = 0;
        int left = 0;
        int top = 0;
        int width = 0;
        int rows = 0;
        int bytesPerPixel = 0;  // 0 none, 1 coverage, 4 blue-green-red-alpha
        int pitch = 0;
    };

    // Codes are UTF-8 until SetCodeMode (the font renderer sets its charset).
    CFont();
    virtual ~CFont() = default;
    CFont(const CFont&) = delete;
    CFont& operator=(const CFont&) = delete;

    // Makes this face and size current. True on failure.
    virtual bool Select(const std::string& name, int charset, int size, bool bold, bool italic,
                        bool monochrome) = 0;
    virtual int CodeMode() const { return m_codeMode; }
    virtual void SetCodeMode(int mode) { m_codeMode = mode; }
    // True on failure; the result is normalised (see Normalize).
    virtual bool GetGlyph(int code, SGlyph& glyph) = 0;
    virtual int Size() const { return m_size; }
    virtual int StrikeoutSize() const { return m_strikeoutSize; }
    virtual int StrikeoutPosition() const { return m_strikeoutPosition; }
    virtual int UnderlineSize() const { return m_underlineSize; }
    virtual int UnderlinePosition() const { return m_underlinePosition; }

protected:
    // Left and top at least 0, the advance covering the bitmap's width and the
    // cell height its rows.
    static void Normalize(SGlyph& glyph);
    void ClearLineMetrics();

    int m_codeMode;
    uint8_t m_size = 0;
    int m_strikeoutSize = 0;
    int m_strikeoutPosition = 0;
    int m_underlineSize = 0;
    int m_underlinePosition = 0;
};

// The code of the first character of text in the given code mode; 0 for
// empty text. charLength receives the bytes it takes (at least 1).
int DecodeCharCode(int codeMode, std::string_view text, size_t* charLength = nullptr);

// The Unicode scalar of a code of the given mode; 0 when it has none. Shift_JIS
// and EUC-JP codes go through the code page, UTF-16 units are returned as they are.
uint32_t CodeToUnicode(int codeMode, int code);

// True for the space and for the ideographic space of the code mode.
inline bool IsSpaceCode(int codeMode, int code) {
    return code == 0x20 || code == (codeMode == 0 ? 0x8140 : 0x3000);
}
inline bool IsIdeographicSpaceCode(int codeMode, int code) {
    return code == (codeMode == 0 ? 0x8140 : 0x3000);
}

}  // namespace velmora
