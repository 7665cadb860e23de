/*
 * Wraps boost's SHA-1 and zlib's crc32. Sha1 unpacks boost's five 32-bit words into 20 bytes,
 * HmacSha1 builds the two padded keys and hashes twice through Sha1, and Crc32 feeds zlib in
 * pieces that fit its length type.
 */
#include "core/hash.h"

#include <zlib.h>

#include <boost/uuid/detail/sha1.hpp>

namespace velmora {

CSha1Digest Sha1(const void* data, size_t size) {
    boost::uuids::detail::sha1 sha;
    sha.process_bytes(data, size);
    boost::uuids::detail::sha1::digest_type words;
    sha.get_digest(words);
    CSha1Digest out;
    // Each word goes out most significant byte first, so 0x01020304 becomes 01 02 03 04.
    for (int i = 0; i < 5; ++i) {
        uint32_t w = static_cast<uint32_t>(words[i]);
        out[i * 4 + 0] = static_cast<uint8_t>(w >> 24);
        out[i * 4 + 1] = static_cast<uint8_t>(w >> 16);
        out[i * 4 + 2] = static_cast<uint8_t>(w >> 8);
        out[i * 4 + 3] = static_cast<uint8_t>(w);
    }
    return out;
}

CSha1Digest HmacSha1(std::string_view key, std::string_view message) {
    constexpr size_t kBlock = 64;
    std::string k(key);
    // A key longer than the 64-byte block is replaced by its 20-byte digest before padding.
    if (k.size() > kBlock) {
        CSha1Digest d = Sha1(k);
        k.assign(reinterpret_cast<const char*>(d.data()), d.size());
    }
    // A shorter key is padded with zero bytes up to the block size.
    k.resize(kBlock, '\0');
    std::string inner(kBlock, '\0'), outer(kBlock, '\0');
    for (size_t i = 0; i < kBlock; ++i) {
        inner[i] = static_cast<char>(k[i] ^ 0x36);
        outer[i] = static_cast<char>(k[i] ^ 0x5C);
    }
    inner.append(message);
    CSha1Digest innerDigest = Sha1(inner);
    // The outer hash covers the padded outer key followed by the 20-byte inner digest.
    outer.append(reinterpret_cast<const char*>(innerDigest.data()), innerDigest.size());
    return Sha1(outer);
}

uint32_t Crc32(const void* data, size_t size, uint32_t previous) {
    uLong crc = previous;
    const Bytef* p = static_cast<const Bytef*>(data);
    while (size > 0) {
        // zlib's crc32 takes a uInt length, so large sizes go in chunks of at most 2^30 bytes,
        // each continuing the running value.
        uInt chunk = size > 0x40000000u ? 0x40000000u : static_cast<uInt>(size);
        crc = crc32(crc, p, chunk);
        p += chunk;
        size -= chunk;
    }
    return static_cast<uint32_t>(crc);
}

}  // namespace velmora
