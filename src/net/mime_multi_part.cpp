/*
 * Builds a multipart/form-data body from parts kept in the order they were added. AddText, AddFile
 * and AddPart only append a header and its content to m_parts. Boundary picks a delimiter that no
 * part's header or content contains, so it must be called after the last part is added. Build then
 * joins every part with the boundary it is given.
 */
#include "net/mime_multi_part.h"

namespace velmora {

void CMimeMultiPart::AddText(const std::string& name, const std::string& value) {
    AddPart("Content-Disposition: form-data; name=\"" + name + "\"", value);
}

// The name and file name go into the quoted header exactly as given; moreHeaders, when not empty,
// follows on its own line after a CRLF.
void CMimeMultiPart::AddFile(const std::string& name, const std::string& fileName, std::string content,
                             const std::string& moreHeaders) {
    std::string header =
        "Content-Disposition: form-data; name=\"" + name + "\"; filename=\"" + fileName + "\"";
    if (!moreHeaders.empty()) header += "\r\n" + moreHeaders;
    AddPart(std::move(header), std::move(content));
}

void CMimeMultiPart::AddPart(std::string header, std::string content) {
    m_parts.push_back({std::move(header), std::move(content)});
}

// Starts from the decimal digits of now and appends digits 0, 1, 2 and so on in turn until no part
// contains "--" followed by the boundary. For example, with now 42 and a part holding "--42" and
// "--420", "42" clashes, then "420" clashes, and "4201" is returned.
std::string CMimeMultiPart::Boundary(int64_t now) const {
    std::string boundary = std::to_string(now);
    for (int digit = 0;; digit = (digit + 1) % 10) {
        const std::string delimiter = "--" + boundary;
        bool clash = false;
        for (const SPart& part : m_parts)
            clash = clash || part.header.find(delimiter) != std::string::npos ||
                    part.content.find(delimiter) != std::string::npos;
        if (!clash) return boundary;
        boundary += char('0' + digit);
    }
}

std::string CMimeMultiPart::Build(const std::string& boundary) const {
    // The reserve is exact: the closing "--" boundary "--" CRLF adds six bytes, and each part adds
    // its boundary, header and content plus ten framing bytes ("--", then three CRLFs, one of them
    // doubled).
    size_t size = boundary.size() + 6;
    for (const SPart& part : m_parts) size += boundary.size() + part.header.size() + part.content.size() + 10;
    std::string body;
    body.reserve(size);
    for (const SPart& part : m_parts) {
        body += "--" + boundary + "\r\n";
        body += part.header;
        body += "\r\n\r\n";
        body += part.content;
        body += "\r\n";
    }
    body += "--" + boundary + "--\r\n";
    return body;
}

}  // namespace velmora
