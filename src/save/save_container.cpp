/*
 * Packs serializer data into the save container and unpacks it. Encode writes a 12-byte header
 * (magic, kind byte, little-endian version 1002, uncompressed length) followed by a level-9 zlib
 * stream. Decode accepts versions 1000 to 1099 and returns raw data below 1002, inflating the
 * rest; 1000 maps to serializer layout 1 and every other version to 0. Both return true on failure
 * and leave their output untouched then.
 */
#include "save/save_container.h"

#include <zlib.h>

#include <cstring>

namespace velmora {

namespace {

// Magic (3 bytes), kind (1) and version (4); from version 1002 the 4-byte length follows.
constexpr size_t kHeaderSize = 8;
constexpr size_t kCompressedHeaderSize = 12;
// Deflate never expands data by more than this factor, so a recorded length
// beyond it cannot be genuine (and must not size an allocation).
constexpr uint64_t kMaxDeflateRatio = 1032;

// Little-endian whatever the host's byte order: 1002 is written as EA 03 00 00.
void PutU32(uint8_t* p, uint32_t value) {
    p[0] = uint8_t(value);
    p[1] = uint8_t(value >> 8);
    p[2] = uint8_t(value >> 16);
    p[3] = uint8_t(value >> 24);
}

uint32_t GetU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

bool CSaveContainer::Encode(char kind, const CMemory& data, std::vector<uint8_t>& file) {
    if (data.Size() > UINT32_MAX) return true;
    // Sized by deflate's bound: small or incompressible data grows a little.
    uLong bound = compressBound(uLong(data.Size()));
    std::vector<uint8_t> out(kCompressedHeaderSize + bound);
    std::memcpy(out.data(), "BOW", 3);
    out[3] = uint8_t(kind);
    PutU32(out.data() + 4, VERSION_CURRENT);
    PutU32(out.data() + 8, uint32_t(data.Size()));

    z_stream z{};
    // Compression level 9, a 15-bit window with the zlib header, memory level 8.
    if (deflateInit2(&z, 9, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return true;
    z.next_in = const_cast<Bytef*>(data.Data());
    z.avail_in = uInt(data.Size());
    z.next_out = out.data() + kCompressedHeaderSize;
    z.avail_out = uInt(bound);
    int result = deflate(&z, Z_FINISH);
    size_t produced = z.total_out;
    deflateEnd(&z);
    // With out sized by compressBound, one Z_FINISH call must end the stream; any other result
    // fails.
    if (result != Z_STREAM_END) return true;
    out.resize(kCompressedHeaderSize + produced);
    file = std::move(out);
    return false;
}

bool CSaveContainer::Decode(const uint8_t* file, size_t size, SContent& content) {
    if (size < kHeaderSize || std::memcmp(file, "BOW", 3) != 0) return true;
    const uint32_t version = GetU32(file + 4);
    if (version < 1000 || version > 1099) return true;

    SContent out;
    out.kind = char(file[3]);
    out.version = version;
    out.layout = version == 1000 ? 1 : 0;
    if (version < 1002) {
        out.data = CMemory(file + kHeaderSize, size - kHeaderSize);
        content = std::move(out);
        return false;
    }

    if (size < kCompressedHeaderSize) return true;
    const uint32_t length = GetU32(file + 8);
    const size_t compressed = size - kCompressedHeaderSize;
    // Example: 100 compressed bytes allow a recorded length of at most 103264.
    if (length > compressed * kMaxDeflateRatio + 64) return true;
    std::vector<uint8_t> data(length);
    z_stream z{};
    if (inflateInit2(&z, 15) != Z_OK) return true;
    z.next_in = const_cast<Bytef*>(file + kCompressedHeaderSize);
    z.avail_in = uInt(compressed);
    // One spare byte catches data that runs past the recorded length.
    uint8_t spare = 0;
    z.next_out = length ? data.data() : &spare;
    z.avail_out = length ? uInt(length) : 1;
    int result = inflate(&z, Z_FINISH);
    // A full buffer without stream end is either the exact length with the end still unread, or
    // more data; one spare byte tells them apart, since extra data pushes total_out past length.
    if ((result == Z_BUF_ERROR || result == Z_OK) && length && z.avail_out == 0) {
        z.next_out = &spare;
        z.avail_out = 1;
        result = inflate(&z, Z_FINISH);
    }
    const uLong produced = z.total_out;
    inflateEnd(&z);
    // Short output, long output and a broken stream all fail here.
    if (result != Z_STREAM_END || produced != length) return true;
    out.data = CMemory(std::move(data));
    content = std::move(out);
    return false;
}

}  // namespace velmora
