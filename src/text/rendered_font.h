// Pre-rendered fonts: a ".rft" file holds one image per character code of
// fixed code ranges, behind an index of (offset, length) pairs.
//
//   "rft0".."rft3"  4-byte signature
//   index           u32 offset, u32 length per code, ranges in order
//   glyph data      each glyph one PNG, JPEG or PSD image of a whole cell
//
// rft3 stores its property text (an ini text, section FONT) as the entry of
// code 0; its CHARSET "UTF-8" selects the Unicode ranges.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "files/file.h"
#include "graphics/surface.h"
#include "text/font.h"

namespace velmora {

class CImageLoaders;

struct SRftRange {
    int first;
    int last;
    int Count() const { return last - first + 1; }
};

// The code ranges of a file version (0-3); utf8 only matters for rft3.
const std::vector<SRftRange>& RftRanges(int version, bool utf8);
// The index entry of code within the ranges, or -1 when no range holds it.
long RftIndexOf(const std::vector<SRftRange>& ranges, int code);

// A read-only view of one glyph's bytes inside a ".rft" file.
class CRenderedFontFile : public CFile {
public:
    explicit CRenderedFontFile(std::shared_ptr<CFileFactory> files);

    // Opens the file (name, or name + ".rft") and positions the view at the
    // glyph of code. True on failure: no file, a bad signature, a code
    // outside the ranges or an entry that does not fit the file.
    bool OpenGlyph(const std::string& name, int code);
    // The glyph of another code in the file already open.
    bool SeekGlyph(int code);
    // The file's version (0, 1 or 3; version 2 reads as 1 with colour).
    int Version() const { return m_version; }
    bool Color() const { return m_color; }

    size_t Read(void* buffer, size_t count) override;
    int Seek(int64_t offset, int origin) override;
    int64_t Tell() const override { return m_position; }
    int64_t GetSize() const override { return m_open ? int64_t(m_length) : -1; }
    int Close() override;

    // The property text of an rft3 file (empty for other versions).
    const std::string& PropertyText() const { return m_properties; }
    // The charsets of rft3 files are remembered by file name; this forgets
    // them, so each file's properties are read again.
    static void ClearRememberedCharsets();

    // Largest glyph entry accepted; a cell image is far smaller.
    static constexpr uint32_t kMaxGlyphBytes = 16u << 20;

private:
    std::shared_ptr<CFileFactory> m_files;
    std::shared_ptr<CFile> m_file;
    std::string m_fileName;
    int64_t m_fileSize = 0;
    int m_version = 0;
    bool m_color = false;
    bool m_utf8 = false;
    std::string m_properties;
    bool m_open = false;
    uint32_t m_start = 0;
    uint32_t m_length = 0;
    int64_t m_position = 0;
};

class CRenderedFont : public CFont {
public:
    CRenderedFont(std::shared_ptr<CImageLoaders> loader, std::shared_ptr<CFileFactory> files);

    // Opens name + "_" + size + ".rft".
    bool Select(const std::string& name, int charset, int size, bool bold, bool italic,
                bool monochrome) override;
    bool GetGlyph(int code, SGlyph& glyph) override;

    bool Color() const { return m_color; }
    const std::string& FileName() const { return m_fileName; }

private:
    std::shared_ptr<CImageLoaders> m_loader;
    std::shared_ptr<CFileFactory> m_files;
    std::string m_fileName;
    bool m_color = false;
    std::shared_ptr<CRenderedFontFile> m_view;
    CSurface m_scratch;
    std::vector<uint8_t> m_coverage;
};

}  // namespace velmora
