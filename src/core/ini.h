// The ini reader used for system.ini, tag.ini and font description files.
//
// A character state machine: entries start after white space; ';' starts a
// comment line, '[' a section name (to ']'), anything else a key (to '=');
// values run to the end of the line. Backslash escapes the next character in
// section names and keys only. Names compare exactly.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace velmora {

class CIni {
public:
    using CSection = std::map<std::string, std::string>;

    // Multi-byte characters are stepped over with the lead-byte rule of the
    // given charset (system.ini is always read as UTF-8).
    explicit CIni(int charset);

    // Replaces everything parsed before.
    void Parse(std::string_view text);

    bool HasSection(const std::string& section) const;
    // Value, or empty when the section or key is missing.
    std::string GetString(const std::string& section, const std::string& key) const;
    // Value, or the default when the section or key is missing.
    std::string GetString(const std::string& section, const std::string& key, const std::string& def) const;
    // A non-empty value converted by leading sign and digits; empty or missing gives def.
    int GetInteger(const std::string& section, const std::string& key, int def) const;
    bool GetBoolean(const std::string& section, const std::string& key, bool def) const;

    const std::map<std::string, CSection>& Sections() const { return m_sections; }

    // Leading white space, optional sign, decimal digits up to the first other
    // character; no digits give 0. Out-of-range values saturate.
    static int ToInteger(std::string_view text);

private:
    const std::string* Find(const std::string& section, const std::string& key) const;

    int m_charset;
    std::map<std::string, CSection> m_sections;
};

}  // namespace velmora
