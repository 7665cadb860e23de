// Digests and checksums: SHA-1 (archive data keys, HMAC), HMAC-SHA1 and the
// zip CRC-32.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace velmora {

using CSha1Digest = std::array<uint8_t, 20>;

// The digest in the standard (big-endian) byte order.
CSha1Digest Sha1(const void* data, size_t size);
inline CSha1Digest Sha1(std::string_view data) { return Sha1(data.data(), data.size()); }

// RFC 2104 HMAC with SHA-1.
CSha1Digest HmacSha1(std::string_view key, std::string_view message);

// CRC-32 as in zip files; pass the previous value to continue a running sum.
uint32_t Crc32(const void* data, size_t size, uint32_t previous = 0);

}  // namespace velmora
