/*
 * Reads pre-rendered font files. CRenderedFontFile turns a character code into an index slot
 * through RftRanges and RftIndexOf, reads that slot's offset and length, and then serves only that
 * glyph's bytes as a CFile, which an image loader decodes. CRenderedFont picks name_size.rft,
 * takes line metrics from rft3 property text, and converts each decoded image into coverage bytes
 * or four-byte pixels returned in an SGlyph. There is one view per font, so each OpenGlyph or
 * SeekGlyph moves it, and the returned pixels point into m_coverage, which the next GetGlyph
 * rewrites. The per-file UTF-8 flags are process-wide.
 */
#include "text/rendered_font.h"

#include <cstring>

#include "core/charset.h"
#include "core/ini.h"
#include "graphics/image_loader.h"

namespace velmora {

namespace {

// The four bytes are little-endian, matching PutU32 in the writer.
uint32_t LoadU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Whether an rft3 file's CHARSET is "UTF-8", remembered per file name.
std::map<std::string, bool>& Utf8Files() {
    // One map is shared by every CRenderedFontFile and is emptied only by ClearRememberedCharsets.
    static std::map<std::string, bool> s_map;
    return s_map;
}

}  // namespace

// v0 differs from v1 only in starting the 0x81 lead range at 0x8141. The rft3 sets add a one-code
// range for code 0, the property slot. Every version other than 0 and 3, including 2, gets v1.
const std::vector<SRftRange>& RftRanges(int version, bool utf8) {
    static const std::vector<SRftRange> v0 = {
        {0x21, 0x7E}, {0xA1, 0xDF}, {0x8141, 0x9FFC}, {0xE040, 0xEAA4}, {0xF040, 0xF9FC}};
    static const std::vector<SRftRange> v1 = {
        {0x21, 0x7E}, {0xA1, 0xDF}, {0x8140, 0x9FFC}, {0xE040, 0xEAA4}, {0xF040, 0xF9FC}};
    static const std::vector<SRftRange> v3u = {
        {0x0000, 0x0000}, {0x21, 0x7E}, {0x80, 0xD7FF}, {0xE000, 0xFFFF}};
    static const std::vector<SRftRange> v3 = {{0x0000, 0x0000}, {0x21, 0x7E},     {0xA1, 0xDF},
                                              {0x8140, 0x9FFC}, {0xE040, 0xEAA4}, {0xF040, 0xF9FC}};
    if (version == 0) return v0;
    if (version == 3) return utf8 ? v3u : v3;
    return v1;
}

// With v1, code 0x41 gives 0x41 - 0x21 = 32. Code 0xA1 gives 94, the count of the first range,
// plus 0. Code 0x80 lies in no range and gives -1.
long RftIndexOf(const std::vector<SRftRange>& ranges, int code) {
    long before = 0;
    for (const SRftRange& r : ranges) {
        if (code >= r.first && code <= r.last) return before + (code - r.first);
        before += r.Count();
    }
    return -1;
}

CRenderedFontFile::CRenderedFontFile(std::shared_ptr<CFileFactory> files) : m_files(std::move(files)) {}

void CRenderedFontFile::ClearRememberedCharsets() {
    Utf8Files().clear();
}

bool CRenderedFontFile::OpenGlyph(const std::string& name, int code) {
    m_open = false;
    // The file is reopened only when none is open or the name differs; otherwise this is just a
    // seek within the open file.
    if (!m_file || name != m_fileName) {
        // The old file is dropped before the new one is tried, so a failed open leaves nothing
        // open and the next call tries again.
        m_file.reset();
        m_fileName.clear();
        m_properties.clear();
        if (!m_files) return true;
        std::shared_ptr<CFile> file = m_files->Create();
        if (!file) return true;
        // Open reports failure as true, so name + ".rft" is tried only when name itself does not
        // open.
        if (file->Open(name) && file->Open(name + ".rft")) return true;
        char sig[4];
        if (file->Read(sig, 4) != 4 || std::memcmp(sig, "rft", 3) != 0 || sig[3] < '0' || sig[3] > '3')
            return true;
        m_version = sig[3] - '0';
        // A version 2 file is read with the version 1 ranges and marked as colour.
        m_color = m_version == 2;
        if (m_version == 2) m_version = 1;
        m_fileSize = file->GetSize();
        m_file = std::move(file);
        m_fileName = name;
        m_utf8 = false;
        if (m_version == 3) {
            auto& utf8Files = Utf8Files();
            auto it = utf8Files.find(name);
            // The property text is the first entry in both range sets.
            if (!SeekGlyph(0)) {
                // m_length here is the length of the code 0 entry set by SeekGlyph. A short read
                // leaves the property text empty.
                m_properties.resize(m_length);
                if (m_length && Read(m_properties.data(), m_length) != m_length) m_properties.clear();
            }
            if (it != utf8Files.end()) {
                m_utf8 = it->second;
            } else {
                // On a cache miss the ini text is parsed; only a CHARSET of exactly "UTF-8"
                // selects the Unicode ranges.
                CIni ini(CHARSET_UTF8);
                ini.Parse(m_properties);
                m_utf8 = ini.GetString("FONT", "CHARSET") == "UTF-8";
                utf8Files.emplace(name, m_utf8);
            }
        }
    }
    // m_utf8 is now settled, so the requested code is looked up in the right ranges.
    return SeekGlyph(code);
}

bool CRenderedFontFile::SeekGlyph(int code) {
    m_open = false;
    if (!m_file) return true;
    const long index = RftIndexOf(RftRanges(m_version, m_utf8), code);
    if (index < 0) return true;
    uint8_t entry[8];
    // Index entries start after the 4-byte signature, so index 32 is read at byte 260.
    if (m_file->Seek(4 + 8 * int64_t(index), 0) || m_file->Read(entry, 8) != 8) return true;
    const uint32_t offset = LoadU32(entry), length = LoadU32(entry + 4);
    // The sum is taken in 64 bits so a large offset cannot wrap past the file-size check; entries
    // over kMaxGlyphBytes are refused too.
    if (length > kMaxGlyphBytes || int64_t(offset) + length > m_fileSize) return true;
    m_start = offset;
    m_length = length;
    m_position = 0;
    m_open = true;
    return false;
}

// Reads are clamped to the glyph's remaining bytes. The underlying file is sought to m_start +
// m_position on each call, so a read does not depend on where that file was left.
size_t CRenderedFontFile::Read(void* buffer, size_t count) {
    if (!m_open || m_position >= m_length) return 0;
    const size_t left = size_t(m_length - m_position);
    if (count > left) count = left;
    if (m_file->Seek(m_start + m_position, 0)) return 0;
    const size_t got = m_file->Read(buffer, count);
    m_position += int64_t(got);
    return got;
}

int CRenderedFontFile::Seek(int64_t offset, int origin) {
    if (!m_open) return -1;
    // Origins 0, 1 and 2 measure from the glyph start, the current position and the glyph end. The
    // target may equal the length but not pass it, and a refused seek keeps the old position.
    const int64_t base = origin == 1 ? m_position : origin == 2 ? int64_t(m_length) : 0;
    const int64_t target = base + offset;
    if (target < 0 || target > int64_t(m_length)) return -1;
    m_position = target;
    return 0;
}

int CRenderedFontFile::Close() {
    m_open = false;
    // Dropping the file and its name makes the next OpenGlyph reopen it from the start.
    m_file.reset();
    m_fileName.clear();
    return 0;
}

// m_files is declared before m_view, so it copies files before the view's initializer moves from
// it; reordering those members would leave m_files empty.
CRenderedFont::CRenderedFont(std::shared_ptr<CImageLoaders> loader, std::shared_ptr<CFileFactory> files)
    : m_loader(std::move(loader)),
      m_files(files),
      m_view(std::make_shared<CRenderedFontFile>(std::move(files))) {}

bool CRenderedFont::Select(const std::string& name, int /*charset*/, int size, bool, bool, bool) {
    // Sizes 1 to 255 are accepted, which is what fits m_size. For example, "gothic" at 24 selects
    // "gothic_24.rft".
    if (size <= 0 || size > 255) return true;
    const std::string fileName = name + "_" + std::to_string(size) + ".rft";
    // Selecting the file already in use changes nothing and succeeds.
    if (fileName == m_fileName) return false;
    // Code 0 has a slot only in the rft3 ranges, so this branch reads the metrics from the rft3
    // property text. Keys that are absent read as 0.
    if (!m_view->OpenGlyph(fileName, 0)) {
        CIni ini(CHARSET_UTF8);
        ini.Parse(m_view->PropertyText());
        m_strikeoutSize = ini.GetInteger("FONT", "STRIKEOUT_SIZE", 0);
        m_strikeoutPosition = ini.GetInteger("FONT", "STRIKEOUT_POSITION", 0);
        m_underlineSize = ini.GetInteger("FONT", "UNDERSCORE_SIZE", 0);
        m_underlinePosition = ini.GetInteger("FONT", "UNDERSCORE_POSITION", 0);
        m_color = ini.GetInteger("FONT", "COLOR_32", 0) != 0;
    } else {
        // Other versions are accepted only if entry 0x41 opens. Their line metrics are cleared,
        // and colour comes from the signature.
        if (m_view->OpenGlyph(fileName, 0x41)) return true;
        ClearLineMetrics();
        m_color = m_view->Color();
    }
    m_fileName = fileName;
    m_size = uint8_t(size);
    return false;
}

bool CRenderedFont::GetGlyph(int code, SGlyph& glyph) {
    // Fails until Select has chosen a file, and whenever there is no loader.
    if (m_fileName.empty() || !m_loader) return true;
    // A code with no entry, or with a zero-length entry, gets a blank glyph only for a space or an
    // ideographic space. For example, at size 25 a space is 13 by 25, while an ideographic space
    // is 25 by 25.
    if (m_view->OpenGlyph(m_fileName, code) || m_view->GetSize() == 0) {
        // Spaces have no entry of their own.
        if (code == 0x20)
            glyph = SGlyph{nullptr, (m_size + 1) / 2, m_size, 0, 0, 0, 0, 0, 0};
        else if (IsIdeographicSpaceCode(m_codeMode, code))
            glyph = SGlyph{nullptr, m_size, m_size, 0, 0, 0, 0, 0, 0};
        else
            return true;
        return false;
    }
    // The loader decodes straight from the view positioned at this glyph; a true result is
    // failure.
    if (m_loader->Load(m_scratch, *m_view)) return true;
    const int w = m_scratch.Width(), h = m_scratch.Height();
    if (w <= 0 || h <= 0) return true;
    // Output is one coverage byte per pixel, or four bytes with alpha for colour fonts.
    const int bpp = m_color ? 4 : 1;
    const int srcBpp = m_scratch.BytesPerPixel();
    const ISurface::PIXEL_BITS bits = m_scratch.PixelBits();
    m_coverage.resize(size_t(w) * h * bpp);
    // The image is the cell: coverage from a grey image (or the alpha of a
    // colour one); colour glyphs are four-byte pixels with their own alpha.
    for (int y = 0; y < h; ++y) {
        const uint8_t* s = m_scratch.Line(y);
        uint8_t* d = m_coverage.data() + size_t(y) * w * bpp;
        for (int x = 0; x < w; ++x, s += srcBpp, d += bpp) {
            if (bpp == 1) {
                // A 24-bit source gives its middle byte and a 32-bit source its fourth byte.
                d[0] = bits == ISurface::PIXEL_BITS_8 ? s[0] : bits == ISurface::PIXEL_BITS_24 ? s[1] : s[3];
            } else if (bits == ISurface::PIXEL_BITS_8) {
                // A grey source in a colour font becomes white pixels with the grey byte as alpha.
                d[0] = d[1] = d[2] = 255;
                d[3] = s[0];
            } else {
                std::memcpy(d, s, 3);
                // The first three bytes are copied unchanged, and 24-bit sources become fully
                // opaque.
                d[3] = bits == ISurface::PIXEL_BITS_24 ? 255 : s[3];
            }
        }
    }
    glyph = SGlyph{m_coverage.data(), w, h, 0, 0, w, h, bpp, w * bpp};
    return false;
}

}  // namespace velmora
