/*
 * Splits a script's URL into its parts with curl's URL API, and decides when an IPv4 literal is
 * reached through the NAT64 prefix. Parse fills CUrl's public fields from a curl URL handle, and
 * Port and Target then read those fields. Nat64Address checks the address against the table of
 * special blocks before formatting it. DetectNat64 looks at the local address the kernel picks for
 * an IPv4 route.
 */
#include "net/http_url.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

#include "net/curl_library.h"

namespace velmora {

namespace {

struct SUrlDeleter {
    void operator()(CURLU* url) const { Curl().curl_url_cleanup(url); }
};

std::string Part(CURLU* url, CURLUPart part) {
    char* value = nullptr;
    // A part curl does not hold, such as a port that was never written, comes back as an empty
    // string.
    if (Curl().curl_url_get(url, part, &value, 0) != CURLUE_OK || !value) return std::string();
    std::string text(value);
    Curl().curl_free(value);
    return text;
}

// Address blocks that are not global (RFC 6890 and its neighbours), as
// first address and prefix length.
struct SBlock {
    uint32_t first;
    int bits;
};
constexpr SBlock kSpecialBlocks[] = {
    {0x00000000, 8},   // "this network"
    {0x0A000000, 8},   // private
    {0x64400000, 10},  // shared address space
    {0x7F000000, 8},   // loopback
    {0xA9FE0000, 16},  // link-local
    {0xAC100000, 12},  // private
    {0xC0000000, 24},  // protocol assignments
    {0xC0000200, 24},  // documentation
    {0xC0A80000, 16},  // private
    {0xC6120000, 15},  // benchmarking
    {0xC6336400, 24},  // documentation
    {0xCB007100, 24},  // documentation
    {0xE0000000, 4},   // multicast
    {0xF0000000, 4},   // reserved, and the broadcast address
};

bool IsGlobal(uint32_t address) {
    for (const SBlock& block : kSpecialBlocks) {
        // A block's bits run from 4 to 24, so the shift stays below 32; for 12 bits the mask is ~0
        // << 20 = 0xFFF00000.
        const uint32_t mask = ~uint32_t(0) << (32 - block.bits);
        if ((address & mask) == block.first) return false;
    }
    return true;
}

}  // namespace

// Resetting first means a failed parse never leaves fields from an earlier URL.
bool CUrl::Parse(const std::string& input) {
    *this = CUrl();
    if (std::string why; LoadCurl(why)) return true;
    std::unique_ptr<CURLU, SUrlDeleter> url(Curl().curl_url());
    if (!url) return true;
    // Without a scheme the URL is plain http (curl's own default would be https).
    const std::string full = input.find("://") == std::string::npos ? "http://" + input : input;
    if (Curl().curl_url_set(url.get(), CURLUPART_URL, full.c_str(),
                            CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE | CURLU_ALLOW_SPACE) != CURLUE_OK)
        return true;
    scheme = Part(url.get(), CURLUPART_SCHEME);
    host = Part(url.get(), CURLUPART_HOST);
    port = Part(url.get(), CURLUPART_PORT);
    path = Part(url.get(), CURLUPART_PATH);
    query = Part(url.get(), CURLUPART_QUERY);
    fragment = Part(url.get(), CURLUPART_FRAGMENT);
    // The fragment is cleared before the whole URL is read back, so text is what curl will
    // request.
    Curl().curl_url_set(url.get(), CURLUPART_FRAGMENT, nullptr, 0);
    text = Part(url.get(), CURLUPART_URL);
    return host.empty() || text.empty();
}

int CUrl::Port() const {
    if (!port.empty()) return std::atoi(port.c_str());
    return scheme == "https" ? 443 : 80;
}

std::string CUrl::Target() const {
    // With an empty path and query "a=1", the target is "/?a=1".
    std::string target = path.empty() || path[0] != '/' ? "/" + path : path;
    if (!query.empty()) target += "?" + query;
    return target;
}

bool Nat64Address(const std::string& host, std::string& address) {
    in_addr parsed{};
    if (inet_pton(AF_INET, host.c_str(), &parsed) != 1) return false;
    const uint32_t value = ntohl(parsed.s_addr);
    if (!IsGlobal(value)) return false;
    char text[32];
    std::snprintf(text, sizeof text, "64:ff9b::%02x%02x:%02x%02x", (value >> 24) & 0xFF, (value >> 16) & 0xFF,
                  (value >> 8) & 0xFF, value & 0xFF);
    address = text;
    return true;
}

bool DetectNat64() {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // When no socket can be made, the machine is taken as IPv6-only.
    if (fd < 0) return true;
    // Connecting a datagram socket only picks the route and our address on it.
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(80);
    inet_pton(AF_INET, "192.0.2.1", &peer.sin_addr);
    sockaddr_in self{};
    socklen_t length = sizeof self;
    const bool found = connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0 &&
                       getsockname(fd, reinterpret_cast<sockaddr*>(&self), &length) == 0 &&
                       self.sin_addr.s_addr != htonl(INADDR_ANY);
    close(fd);
    if (!found) return true;
    // Only the first two octets are compared, so any address in the link-local /16 counts as
    // IPv6-only.
    return (ntohl(self.sin_addr.s_addr) & 0xFFFF0000u) == 0xA9FE0000u;
}

}  // namespace velmora
