/*
 * Writes leveled log lines, indented two spaces per step, to an opened file or else to stderr, or
 * collects them in a buffer when the mode is 2. TakeBuffer hands that buffer over and empties it.
 * Text that is too long is cut at a character boundary.
 */
#include "script/engine_log.h"

#include <algorithm>

namespace velmora {

CEngineLog::~CEngineLog() {
    if (m_file) std::fclose(m_file);
}

bool CEngineLog::OpenFile(const std::string& path) {
    if (m_file) std::fclose(m_file);
    m_file = std::fopen(path.c_str(), "wb");
    return m_file == nullptr;
}

void CEngineLog::Write(int level, int indent, const std::string& text) {
    if (!Enabled(level)) return;
    // Deep call stacks would make every line mostly spaces.
    indent = std::clamp(indent, 0, kMaxIndent);
    std::string line(static_cast<size_t>(indent) * 2, ' ');
    if (text.size() <= kMaxLineBytes) {
        line += text;
    } else {
        size_t keep = kMaxLineBytes;
        while (keep > 0 && (static_cast<unsigned char>(text[keep]) & 0xC0) == 0x80) --keep;
        line.append(text, 0, keep);
        line += "…(" + std::to_string(text.size() - keep) + " バイト省略)";
    }
    if (m_filter && m_filter(line)) return;
    line += '\n';
    if (m_mode == 2) {
        m_buffer += line;
        return;
    }
    std::FILE* out = m_file ? m_file : stderr;
    std::fwrite(line.data(), 1, line.size(), out);
    std::fflush(out);
}

std::string CEngineLog::TakeBuffer() {
    std::string out;
    out.swap(m_buffer);
    return out;
}

}  // namespace velmora
