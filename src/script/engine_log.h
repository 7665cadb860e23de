// The engine log of debug mode: lines filtered by the debug level, offered
// to a filter (Lua's log filter) and written to standard error or to the file
// that -log names. Debug mode 2 collects the text for the debugger link.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

namespace velmora {

class CEngineLog {
public:
    // Returns true to drop the line.
    using CFilter = std::function<bool(const std::string& line)>;

    CEngineLog() = default;
    CEngineLog(const CEngineLog&) = delete;
    CEngineLog& operator=(const CEngineLog&) = delete;
    ~CEngineLog();

    int Mode() const { return m_mode; }
    int Level() const { return m_level; }
    void SetMode(int mode) { m_mode = mode; }
    void SetLevel(int level) { m_level = level; }

    // Debug mode 1 writes here instead of standard error; returns true on failure.
    bool OpenFile(const std::string& path);
    void SetFilter(CFilter filter) { m_filter = std::move(filter); }

    // Whether a line of this level would be written.
    bool Enabled(int level) const { return m_mode != 0 && m_level >= level; }
    // Whether a line of this level would be written to standard error.
    bool WritesToStandardError(int level) const { return Enabled(level) && m_mode != 2 && !m_file; }
    // indent: the depth of the call stack (two spaces each, at most
    // kMaxIndent levels). text is UTF-8; past kMaxLineBytes it is cut (at a
    // character's start) and a note says how many bytes were left out, so
    // that one huge value can neither flood the log nor hold the game while
    // it is written.
    void Write(int level, int indent, const std::string& text);
    static constexpr int kMaxIndent = 32;
    static constexpr size_t kMaxLineBytes = 10240;

    // Debug mode 2: what waits for the debugger link.
    std::string TakeBuffer();

private:
    int m_mode = 0;
    int m_level = 0;
    std::FILE* m_file = nullptr;
    CFilter m_filter;
    std::string m_buffer;
};

}  // namespace velmora
