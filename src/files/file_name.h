// A path split at its last separator, with the lead-byte rule of its charset
// (so a Shift_JIS trail byte 0x5C is not taken for '\').
#pragma once

#include <string>

namespace velmora {

class CFileName {
public:
    CFileName(const std::string& path, char separator, int charset);

    // Text before the last separator; empty when there is none.
    const std::string& GetDirectory() const { return m_directory; }
    // The directory followed by the separator; empty when there is none.
    const std::string& GetDirectoryWithSeparator() const { return m_directoryWithSeparator; }
    // Text after the last separator up to its last '.'.
    const std::string& GetBaseName() const { return m_baseName; }
    // Text after that '.'; empty when there is none.
    const std::string& GetExtension() const { return m_extension; }
    // Directory, separator and base name.
    const std::string& GetPathWithoutExtension() const { return m_pathWithoutExtension; }

private:
    std::string m_directory;
    std::string m_directoryWithSeparator;
    std::string m_baseName;
    std::string m_extension;
    std::string m_pathWithoutExtension;
};

}  // namespace velmora
