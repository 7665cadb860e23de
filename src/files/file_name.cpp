/*
 * Splits a path into directory, base name and extension, stepping by the charset's character
 * lengths so that only single-byte separators and dots count. With '\', "bg\room.01.png" gives
 * directory "bg", base name "room.01" and extension "png"; ".rc" gives an empty base name and
 * extension "rc".
 */
#include "files/file_name.h"

#include "core/charset.h"

namespace velmora {

CFileName::CFileName(const std::string& path, char separator, int charset) {
    size_t lastSeparator = std::string::npos;
    for (size_t i = 0; i < path.size();) {
        size_t n = CharLengthAt(charset, path, i);
        if (n == 1 && path[i] == separator) lastSeparator = i;
        i += n;
    }
    size_t nameStart = 0;
    if (lastSeparator != std::string::npos) {
        m_directory = path.substr(0, lastSeparator);
        m_directoryWithSeparator = path.substr(0, lastSeparator + 1);
        nameStart = lastSeparator + 1;
    }
    size_t lastDot = std::string::npos;
    // The dot search starts after the separator, so a dot in a folder name is ignored.
    for (size_t i = nameStart; i < path.size();) {
        size_t n = CharLengthAt(charset, path, i);
        if (n == 1 && path[i] == '.') lastDot = i;
        i += n;
    }
    if (lastDot == std::string::npos) {
        m_baseName = path.substr(nameStart);
    } else {
        m_baseName = path.substr(nameStart, lastDot - nameStart);
        m_extension = path.substr(lastDot + 1);
    }
    m_pathWithoutExtension = m_directoryWithSeparator + m_baseName;
}

}  // namespace velmora
