// CMimeMultiPart: a multipart/form-data body. Each part is its header text
// and its content; the body is "--" boundary CRLF header CRLF CRLF content
// CRLF per part, closed by "--" boundary "--" CRLF.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velmora {

class CMimeMultiPart {
public:
    // A text field: Content-Disposition: form-data; name="name".
    void AddText(const std::string& name, const std::string& value);
    // A file field: the same header with ; filename="fileName", then any
    // further header lines (each preceded by CRLF).
    void AddFile(const std::string& name, const std::string& fileName, std::string content,
                 const std::string& moreHeaders = std::string());
    // A part with a header of its own.
    void AddPart(std::string header, std::string content);
    bool Empty() const { return m_parts.empty(); }

    // The boundary for a body made at time now (seconds since 1970): its
    // decimal digits, with digits added while any part holds "--" and it,
    // so that no content can end its part early.
    std::string Boundary(int64_t now) const;
    std::string Build(const std::string& boundary) const;

private:
    struct SPart {
        std::string header;
        std::string content;
    };
    std::vector<SPart> m_parts;
};

}  // namespace velmora
