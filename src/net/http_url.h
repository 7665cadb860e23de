// CUrl: a URL that a script names, split into its parts by curl's own URL
// parser, so that what we check is what curl will request. Only http and
// https are fetched; a URL without a scheme is plain http.
//
// NAT64: on an IPv6-only network (no IPv4 address of our own, or only a
// link-local one) a global IPv4 literal is reached through the well-known
// NAT64 prefix 64:ff9b::/96.
#pragma once

#include <string>

namespace velmora {

class CUrl {
public:
    // Parses text; true on failure (not a URL curl can parse). Spaces and
    // bytes above 0x7F are percent-encoded on the way.
    bool Parse(const std::string& text);

    // Whether the scheme is one the client fetches (http, https).
    bool IsWeb() const { return scheme == "http" || scheme == "https"; }
    // The URL as it is requested (the fragment is never sent).
    const std::string& Text() const { return text; }
    const std::string& Host() const { return host; }
    // The port number, or the scheme's default.
    int Port() const;
    // Path and query, at least "/".
    std::string Target() const;

    std::string scheme, host, port, path, query, fragment, text;
};

// The NAT64 address that stands for host when host is a global IPv4 literal
// ("64:ff9b::5db8:d822" for 93.184.216.34); false for any other host.
// Loopback, private, link-local, shared, documentation and other special
// addresses are never global, and the prefix cannot carry them.
bool Nat64Address(const std::string& host, std::string& address);

// Whether this machine looks IPv6-only: no IPv4 route out, or only a
// link-local (169.254.x.x) address for it. Sends no packet.
bool DetectNat64();

}  // namespace velmora
